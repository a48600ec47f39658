#pragma once

#include <cstdint>
#include <span>

#include "stream/byte_source.h"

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
[[nodiscard]] bool scan_float(ByteSource& source, float& out) noexcept;
[[nodiscard]] bool scan_double(ByteSource& source, double& out) noexcept;

}  // namespace physlaw::stream
