#pragma once

#include <cstddef>

#include "contract/contract.h"

namespace physlaw::stream {

// A source of input bytes: a window [next, end) over bytes not yet taken, and
// a refill that provides the next window when it is used up. The reading
// rules (stream/scan.h) work on any source: standard
// input, a record file in text mode, or bytes in memory.
// Every member starts empty, so that a struct holding a source can be
// constant-initialized (all zero) before the source is set up.
struct ByteSource {
  const unsigned char* next = nullptr;
  const unsigned char* end = nullptr;
  // Makes at least one new byte available in [next, end) and returns true, or
  // returns false at the end of the input (for now: a console may deliver
  // more later).
  bool (*refill)(ByteSource&) = nullptr;
  void* context = nullptr;  // for the refill
  // Set once the current read call has met the end of the input, so that the
  // rest of that call sees the end too without asking the refill again.
  bool ended = false;
  // Set when the window holds all the rest of the input, as it does for
  // bytes in memory: the refill could only report the end, so a reader may
  // take the end of the window for the end of the input without asking.
  bool last = false;
};

// Marks the start of a read call (one formatted read, as one scanf call would
// be): an end of input met by an earlier call no longer counts.
inline void begin_read_call(ByteSource& source) noexcept {
  source.ended = false;
}

// The next byte (0 to 255) without taking it, or -1 at the end of the input.
[[nodiscard]] inline int peek_byte(ByteSource& source) noexcept {
  if (source.next != source.end) return *source.next;
  if (source.ended || !source.refill(source)) {
    source.ended = true;
    return -1;
  }
  return *source.next;
}

// Takes the byte that peek_byte has just returned (precondition: not -1).
inline void take_byte(ByteSource& source) noexcept {
  PHYSLAW_ASSERT(source.next != source.end);
  ++source.next;
}

// The refill of a source whose window is all its input: the end at once.
inline bool no_more_bytes(ByteSource&) noexcept {
  return false;
}

// A source over `size` bytes in memory that the caller keeps alive, in one
// window that is the last. Inline: a reader of one number in memory sets it
// up in a few instructions.
[[nodiscard]] inline ByteSource memory_source(const void* bytes, std::size_t size) noexcept {
  const auto* begin = static_cast<const unsigned char*>(bytes);
  return ByteSource{begin, begin + size, no_more_bytes, nullptr, false, true};
}

}  // namespace physlaw::stream
