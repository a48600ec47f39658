#pragma once

// The in-memory byte source of the tests: bytes handed out a few at a time,
// so that every conversion meets refill boundaries at every position, and an
// end of input that can come and go, as at a console.

#include <cstddef>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "stream/byte_source.h"

namespace physlaw::support {

// A ByteSource over `bytes` (which the caller keeps alive) that hands out at
// most `chunk` bytes per refill, or with kLineChunks one line (up to and
// including its line break) per refill, or with kWholeChunk all the rest at
// once. At each offset listed in `pauses` (ascending) the refill reports the
// end of the input once and then goes on, as a console does after the
// end-of-input key.
class ChunkedSource {
 public:
  static constexpr std::size_t kWholeChunk = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kLineChunks = 0;

  explicit ChunkedSource(std::string_view bytes, std::size_t chunk = kWholeChunk,
                         std::vector<std::size_t> pauses = {});
  ChunkedSource(const ChunkedSource&) = delete;
  ChunkedSource& operator=(const ChunkedSource&) = delete;

  stream::ByteSource& source() { return source_; }
  // How many times the reader asked for more.
  int refills() const { return refills_; }
  // How many bytes the reader has taken.
  std::size_t taken() const {
    return offset_ - static_cast<std::size_t>(source_.end - source_.next);
  }
  // Called at the start of every refill.
  std::function<void()> on_refill;

 private:
  static bool refill(stream::ByteSource& source);

  std::string_view bytes_;
  std::size_t chunk_;
  std::vector<std::size_t> pauses_;
  std::size_t next_pause_ = 0;
  std::size_t offset_ = 0;  // bytes handed out
  int refills_ = 0;
  stream::ByteSource source_;
};

// Everything `source` still holds, taken, as one read call sees it.
std::string rest_of(stream::ByteSource& source);

}  // namespace physlaw::support
