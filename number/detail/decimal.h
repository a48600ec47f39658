#pragma once

#include <cstdint>

namespace physlaw::number::detail {

// A decimal number as the grammar (detail/decimal_parse.h) reads it from a
// text, in the terms the conversion (detail/binary_conversion.h) works in.

// Significant digits in the significand: 10^19 - 1 < 2^64.
inline constexpr int kSignificandDigits = 19;

// The value is (-1 if negative) * (significand + t) * 10^exponent, where
// t = 0 unless `truncated`, and 0 < t < 1 when it is set: the digits that
// followed the significand's, at least one of them not '0'.
//   "-12.50e+3"  -> significand 1250, exponent 1, negative
//   "0.000"      -> significand 0 (zero: no significant digit)
//   "12345678901234567890.5" -> significand 1234567890123456789,
//                   exponent 1, truncated
//   "1.0000000000000000000000" -> significand 1000000000000000000 (the
//                   first 19 digits), exponent -18, not truncated: the four
//                   digits after them are zeros
// The mantissa's digits as the text has them, leading zeros included, lie
// in the spans [integer_begin, integer_end) and [fraction_begin,
// fraction_end) of `digits` (the
// digits after the point; fraction_begin is integer_end + 1 when the text
// has a point, and integer_end when it has none), for the exact way of the
// conversion. The significand holds the first 19 significant digits of
// them, and `exponent` is the power of ten of the last of those. A gathered
// number (number/decimal_reading.h) keeps only the digits that can change
// its value; `cut_non_zero` is set when non-zero digits past those were
// dropped.
struct DigitSpans {
  const unsigned char* integer_begin;
  const unsigned char* integer_end;
  const unsigned char* fraction_begin;
  const unsigned char* fraction_end;
};

struct Decimal {
  std::uint64_t significand;
  std::int64_t exponent;  // saturated far beyond any finite result
  bool negative;
  bool truncated;     // non-zero digits follow the significand's
  bool cut_non_zero;  // non-zero digits follow the last digit of the spans
  DigitSpans digits;  // passed on by value, so that a reader keeps the number in registers
};

// True when the text had a mantissa digit, zeros included.
[[nodiscard]] inline bool has_digits(const DigitSpans& digits) noexcept {
  return digits.integer_end != digits.integer_begin || digits.fraction_end != digits.fraction_begin;
}

// True when the text had a point.
[[nodiscard]] inline bool has_point(const DigitSpans& digits) noexcept {
  return digits.fraction_begin != digits.integer_end;
}

}  // namespace physlaw::number::detail
