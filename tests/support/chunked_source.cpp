/*
 * Serves a fixed run of bytes through a ByteSource, in pieces whose ends the test chooses. The
 * window starts empty, so the first peek already goes to refill, which moves it along the bytes or
 * reports an end. It points straight into the caller's bytes.
 */
#include "support/chunked_source.h"

#include <string>
#include <utility>

namespace physlaw::support {

ChunkedSource::ChunkedSource(std::string_view bytes, std::size_t chunk,
                             std::vector<std::size_t> pauses)
    : bytes_(bytes), chunk_(chunk), pauses_(std::move(pauses)) {
  const auto* start = reinterpret_cast<const unsigned char*>(bytes_.data());
  source_ = stream::ByteSource{start, start, &ChunkedSource::refill, this, false};
}

bool ChunkedSource::refill(stream::ByteSource& source) {
  auto& self = *static_cast<ChunkedSource*>(source.context);
  ++self.refills_;
  if (self.on_refill) self.on_refill();
  if (self.next_pause_ < self.pauses_.size() && self.pauses_[self.next_pause_] == self.offset_) {
    ++self.next_pause_;
    return false;
  }
  if (self.offset_ == self.bytes_.size()) return false;
  std::size_t stop = self.bytes_.size();
  // A piece must end exactly at the next pause, since the test above looks for an equal offset.
  // With chunk 2 and a pause at 3, the pieces end at 2, 3 and 5.
  if (self.next_pause_ < self.pauses_.size()) stop = self.pauses_[self.next_pause_];
  if (self.chunk_ == kLineChunks) {
    // kLineChunks is 0, so as a plain size it would hand out empty pieces.
    std::size_t line_end = self.bytes_.find('\n', self.offset_);
    if (line_end != std::string_view::npos && line_end + 1 < stop) stop = line_end + 1;
  } else if (stop - self.offset_ > self.chunk_) {
    stop = self.offset_ + self.chunk_;
  }
  const auto* start = reinterpret_cast<const unsigned char*>(self.bytes_.data());
  source.next = start + self.offset_;
  source.end = start + stop;
  self.offset_ = stop;
  return true;
}

std::string rest_of(stream::ByteSource& source) {
  std::string rest;
  for (int byte = stream::peek_byte(source); byte >= 0; byte = stream::peek_byte(source)) {
    rest += static_cast<char>(byte);
    stream::take_byte(source);
  }
  return rest;
}

}  // namespace physlaw::support
