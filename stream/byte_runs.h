#pragma once

#include <cstdint>
#include <cstring>

#include "stream/byte_source.h"

// Runs of bytes of one class, taken a window at a time: the building blocks
// of the reading rules (stream/scan.h) and of the real-number grammar
// (number/). Every function here takes the same bytes, in the same order, as
// a peek_byte/take_byte loop over the source would.

namespace physlaw::stream {

// Byte classes for the run loops below: one table lookup per byte, so the
// loops do not branch on the byte's value (white space of mixed kinds, or
// random bytes, would defeat the branch predictor).
inline constexpr unsigned char kWhite = 1;  // the six white-space bytes
inline constexpr unsigned char kOther = 2;  // every other byte: part of a word
inline constexpr unsigned char kDigit = 4;  // '0' to '9'
inline constexpr unsigned char kZero = 8;   // '0'

struct ByteClasses {
  unsigned char of[256];
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses classes{};
  for (int byte = 0; byte < 256; ++byte) {
    bool white = byte == ' ' || (byte >= '\t' && byte <= '\r');  // as is_white_space
    unsigned char bits = white ? kWhite : kOther;
    if (byte >= '0' && byte <= '9') bits |= kDigit;
    if (byte == '0') bits |= kZero;
    classes.of[byte] = bits;
  }
  return classes;
}

inline constexpr ByteClasses kClasses = make_byte_classes();

// Eight bytes at a time, as one 64-bit word (any byte order).
inline constexpr std::uint64_t kEachByte = 0x0101010101010101U;

inline std::uint64_t load_word(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// True when all eight bytes are '0' to '9': each byte's high half is 3, and
// adding 6 leaves it 3. A carry out of a byte comes only from a byte of 0xFA
// or more, which already fails the first test, so no carry can hide a
// non-digit.
inline bool all_digits(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0xF0 * kEachByte;
  return ((word & kHigh) | (((word + 6 * kEachByte) & kHigh) >> 4)) == 0x33 * kEachByte;
}

// True when all eight bytes belong to the classes in `mask`.
template <unsigned char kMask>
bool all_of_class(const unsigned char* bytes) {
  if constexpr (kMask == kDigit) {
    return all_digits(load_word(bytes));
  } else if constexpr (kMask == kZero) {
    return load_word(bytes) == '0' * kEachByte;
  } else {
    unsigned all = kClasses.of[bytes[0]] & kClasses.of[bytes[1]] & kClasses.of[bytes[2]] &
                   kClasses.of[bytes[3]] & kClasses.of[bytes[4]] & kClasses.of[bytes[5]] &
                   kClasses.of[bytes[6]] & kClasses.of[bytes[7]];
    return (all & kMask) != 0;
  }
}

// The end of the run of bytes of class `kMask` that starts at `from`: the
// first byte in [from, end) of another class, or `end`.
template <unsigned char kMask>
const unsigned char* run_end(const unsigned char* from, const unsigned char* end) {
  while (end - from >= 8 && all_of_class<kMask>(from)) {
    from += 8;
  }
  while (from != end && (kClasses.of[*from] & kMask) != 0) {
    ++from;
  }
  return from;
}

// Takes every byte of class `kMask` up to the first other byte or the end of
// the input, across refills, and hands each window's part of the run, as
// [from, to), to `part` (the first part may be empty). The same bytes are
// taken, in the same order, as a peek_byte/take_byte loop would take them.
template <unsigned char kMask, class Part>
void take_run(ByteSource& source, Part&& part) {
  while (peek_byte(source) >= 0) {
    const unsigned char* from = source.next;
    const unsigned char* to = run_end<kMask>(from, source.end);
    source.next = to;
    part(from, to);
    if (to != source.end) return;
  }
}

// Takes the bytes of a run without looking at them further.
template <unsigned char kMask>
void skip_run(ByteSource& source) {
  take_run<kMask>(source, [](const unsigned char*, const unsigned char*) {});
}

// True when a digit in [from, to) (all digits) is not '0'.
inline bool any_non_zero(const unsigned char* from, const unsigned char* to) {
  std::uint64_t bits = 0;
  for (; to - from >= 8; from += 8) {
    bits |= load_word(from) ^ ('0' * kEachByte);
  }
  for (; from != to; ++from) {
    bits |= static_cast<unsigned>(*from ^ '0');
  }
  return bits != 0;
}

// True for '0' to '9'.
inline bool is_digit_byte(unsigned char byte) {
  return (kClasses.of[byte] & kDigit) != 0;
}

}  // namespace physlaw::stream
