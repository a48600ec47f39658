#pragma once

#include "number/digits.h"
#include "stream/byte_source.h"
#include "stream/white_space.h"

// Runs of bytes of one class, taken a window at a time: the building blocks
// of the reading rules (stream/scan.h). Every function here takes the same
// bytes, in the same order, as a peek_byte/take_byte loop over the source
// would.

namespace physlaw::stream {

// Byte classes for the run loops below: one table lookup per byte, so the
// loops do not branch on the byte's value (white space of mixed kinds, or
// random bytes, would defeat the branch predictor).
inline constexpr unsigned char kWhite = 1;  // the six white-space bytes
inline constexpr unsigned char kOther = 2;  // every other byte: part of a word
// A digit (number::is_digit): not in the table, as its runs end where
// number::digit_run_end says, eight bytes at a time.
inline constexpr unsigned char kDigit = 4;

struct ByteClasses {
  unsigned char of[256];
};

constexpr ByteClasses make_byte_classes() noexcept {
  ByteClasses classes{};
  for (int byte = 0; byte < 256; ++byte) {
    classes.of[byte] = is_white_space(byte) ? kWhite : kOther;
  }
  return classes;
}

inline constexpr ByteClasses kClasses = make_byte_classes();

// True when all eight bytes belong to the classes in `kMask`.
template <unsigned char kMask>
bool all_of_class(const unsigned char* bytes) noexcept {
  unsigned all = kClasses.of[bytes[0]] & kClasses.of[bytes[1]] & kClasses.of[bytes[2]] &
                 kClasses.of[bytes[3]] & kClasses.of[bytes[4]] & kClasses.of[bytes[5]] &
                 kClasses.of[bytes[6]] & kClasses.of[bytes[7]];
  return (all & kMask) != 0;
}

// The end of the run of bytes of class `kMask` that starts at `from`: the
// first byte in [from, end) of another class, or `end`. A run of digits
// ends where number::digit_run_end says, as the reals' digit runs do.
template <unsigned char kMask>
const unsigned char* run_end(const unsigned char* from, const unsigned char* end) noexcept {
  if constexpr (kMask == kDigit) {
    return number::digit_run_end(from, end);
  } else {
    while (end - from >= 8 && all_of_class<kMask>(from)) {
      from += 8;
    }
    while (from != end && (kClasses.of[*from] & kMask) != 0) {
      ++from;
    }
    return from;
  }
}

// Takes every byte of class `kMask` up to the first other byte or the end of
// the input, across refills, and hands each window's part of the run, as
// [from, to), to `part` (the first part may be empty). The same bytes are
// taken, in the same order, as a peek_byte/take_byte loop would take them.
template <unsigned char kMask, class Part>
void take_run(ByteSource& source, Part&& part) noexcept {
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
void skip_run(ByteSource& source) noexcept {
  take_run<kMask>(source, [](const unsigned char*, const unsigned char*) {});
}

}  // namespace physlaw::stream
