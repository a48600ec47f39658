#pragma once

#include <cstdint>
#include <span>

#include "number/decimal_reading.h"
#include "stream/byte_source.h"
#include "stream/white_space.h"

namespace physlaw::stream {

// The reading rules of the program, as scanf-like conversions over a
// ByteSource. White space is exactly 0x09 to 0x0D and 0x20; the zero byte and bytes 0x80 to 0xFF
// are ordinary bytes. Every conversion behaves as if it read one byte at a time with one byte of
// lookahead (it takes whole windows at once where it can): the byte that ends a conversion is not
// taken. A conversion that fails (no match, or the end of the input) returns false, leaves its
// target unchanged and leaves the failing byte next in line. None of them allocates; memory does
// not grow with the length of the input.

// Takes every white-space byte up to the next other byte or the end.
void skip_white_space(ByteSource& source) noexcept;

// "%Ns" with N = out.size() - 1 (out.size() at least 1, asserted): skips white space,
// then takes bytes up to the next white space or the end, at most N of them,
// into `out`, followed by a terminating zero. Fails at the end of input.
// "  abc def" -> "abc", with " def" left.
[[nodiscard]] bool scan_word(ByteSource& source, std::span<char> out) noexcept;

// Takes the bytes up to the next white space or the end: the rest of a word
// that was longer than its width.
void discard_rest_of_word(ByteSource& source) noexcept;

// "%d": skips white space, takes an optional '+' or '-' and then every decimal
// digit, accumulating modulo 2^32: "2147483648" -> -2147483648,
// "4294967297" -> 1. Without a digit it fails; a sign already taken is lost.
[[nodiscard]] bool scan_integer(ByteSource& source, std::int32_t& out) noexcept;

// " %c": skips white space and takes the next byte, whatever it is.
[[nodiscard]] bool scan_symbol(ByteSource& source, signed char& out) noexcept;

// "%f" into a float and "%lf" into a double: skips white space, then takes
// the text of a real number by the grammar of number/decimal_reading.h (an
// optional sign, digits with an optional point and more digits and, after at
// least one digit, an optional exponent; "1e" reads as 1). Without a
// mantissa digit it fails, and what it took is lost; "inf" and "nan" are not
// numbers. The value is the nearest one of the type; an exact half-way case
// goes to the neighbour nearer zero ("16777217" -> 16777216.0f,
// "9007199254740995" -> 9007199254740994.0); too large becomes infinity, too
// small a subnormal or zero. Exact for texts of any length, in time linear in
// the length; a number that ends inside the source's window is read straight
// from it and taken at once. No allocation. On failure `out` is unchanged.
// Inline, so that a number that ends inside the window costs one call, into
// the number reading; the rest of the way is out of line.
template <class Float>
[[nodiscard]] bool scan_real(ByteSource& source, Float& out) noexcept;
[[nodiscard]] inline bool scan_float(ByteSource& source, float& out) noexcept {
  return scan_real(source, out);
}
[[nodiscard]] inline bool scan_double(ByteSource& source, double& out) noexcept {
  return scan_real(source, out);
}

// The ways of scan_float and scan_double that leave the window, out of
// line: when `number_started` is clear, the white space of the windows after
// this one and then the number; when it is set, the number at source.next
// that the window does not end, gathered from it and the windows after it.
[[nodiscard]] bool scan_real_past_window(ByteSource& source, float& out,
                                         bool number_started) noexcept;
[[nodiscard]] bool scan_real_past_window(ByteSource& source, double& out,
                                         bool number_started) noexcept;

// White space, then the number, read straight from the window, in one pass,
// when both end inside it (or with the last window), its bytes taken once,
// at the end. White space is skipped on a local copy of the window's start,
// which a byte read through the window could otherwise alias.
template <class Float>
[[nodiscard, gnu::always_inline]] inline bool scan_real(ByteSource& source, Float& out) noexcept {
  const unsigned char* next = source.next;
  const unsigned char* const end = source.end;
  while (next != end && is_white_space(*next))
    ++next;
  if (next == end) {
    source.next = next;
    return scan_real_past_window(source, out, false);
  }
  number::ReadResult read;
  if constexpr (sizeof(Float) == sizeof(float)) {
    read = number::read_float(next, end, source.last, out);
  } else {
    read = number::read_double(next, end, source.last, out);
  }
  if (read.status == number::ReadStatus::kEndedInside) [[unlikely]] {
    source.next = next;
    return scan_real_past_window(source, out, true);
  }
  source.next = read.end;
  return read.status == number::ReadStatus::kNumber;
}

}  // namespace physlaw::stream
