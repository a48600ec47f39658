#include "stream/text_sink.h"

#include <cstring>

#include "contract/contract.h"

namespace physlaw::stream {

namespace {

// Empties the full buffer of `sink` through its drain. A buffer of no bytes
// would never take one, and a drain that leaves the buffer full would make
// the next write run past it: both are broken contracts.
void make_room(TextSink& sink) noexcept {
  flush_sink(sink);
  PHYSLAW_ASSERT(sink.length < sink.capacity);
}

}  // namespace

void flush_sink(TextSink& sink) noexcept {
  if (sink.length > 0) sink.drain(sink);
}

void put_bytes(TextSink& sink, std::span<const char> bytes) noexcept {
  const char* from = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    if (sink.length == sink.capacity) make_room(sink);
    std::size_t room = sink.capacity - sink.length;
    std::size_t chunk = size < room ? size : room;
    std::memcpy(sink.data + sink.length, from, chunk);
    sink.length += chunk;
    from += chunk;
    size -= chunk;
  }
}

void put_byte(TextSink& sink, char byte) noexcept {
  if (sink.length == sink.capacity) make_room(sink);
  sink.data[sink.length++] = byte;
}

void put_text(TextSink& sink, const char* text) noexcept {
  put_bytes(sink, {text, std::strlen(text)});
}

void put_decimal(TextSink& sink, std::int32_t value) noexcept {
  // 10 digits and a sign cover every 32-bit value.
  char digits[11];
  char* start = digits + sizeof digits;
  std::uint32_t magnitude =
      value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10U);
    magnitude /= 10U;
  } while (magnitude != 0);
  if (value < 0) *--start = '-';
  put_bytes(sink, {start, static_cast<std::size_t>(digits + sizeof digits - start)});
}

}  // namespace physlaw::stream
