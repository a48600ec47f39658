#pragma once

#include <cstdint>

namespace physlaw::number {

// The conversion stage of the reading: a decimal number, as the grammar
// (read_decimal in number/real_reader.h) collected it, to the nearest float
// or double, exact half-way cases going to the neighbour nearer zero. No
// allocation.

// Significant digits whose value the grammar accumulates as it reads them:
// 10^19 - 1 < 2^64.
inline constexpr int kValueDigits = 19;

// Significant digits kept. The exact midpoint between two neighbouring
// doubles has at most 768 significant digits, so any number with more digits
// than this is told from every midpoint by the kept digits and a "more
// non-zero digits follow" flag alone.
inline constexpr int kKeptDigits = 800;

// The value is (-1 if negative) * D * 10^exponent, where D is the integer of
// the `count` significant digits kept, plus, when `truncated` is set, a
// positive amount smaller than 10^exponent (one unit of the last kept digit).
//   "2.516400"  -> leading 2516400, count 7, exponent -6
//   "-0.05e3"   -> leading 5, count 1, exponent 1, negative
//   "0"         -> count 0
struct DecimalNumber {
  // The value of the first min(count, kValueDigits) significant digits.
  std::uint64_t leading;
  int count;              // at most kKeptDigits; 0 means the value is zero
  std::int64_t exponent;  // saturated far beyond any finite result
  bool truncated;         // the grammar sets it only when count is kKeptDigits
  bool negative;
  // The kept digits past the first kValueDigits, in ASCII: digits[0 ..
  // count - kValueDigits), set only when count is more than kValueDigits.
  char digits[kKeptDigits - kValueDigits];
};

// The nearest value of the type; too large becomes infinity, too small a
// subnormal or zero:
//   decimal_to_double(9007199254740993 * 10^0) -> 9007199254740992 (a tie)
//   decimal_to_float(16777217 * 10^0)          -> 16777216 (a tie)
//   decimal_to_float(16777217 * 10^0, truncated) -> 16777218
//   decimal_to_double(1 * 10^400) -> infinity; decimal_to_double(-1 * 10^-400) -> -0.0
[[nodiscard]] float decimal_to_float(const DecimalNumber& number) noexcept;
[[nodiscard]] double decimal_to_double(const DecimalNumber& number) noexcept;

}  // namespace physlaw::number
