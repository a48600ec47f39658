#pragma once

#include <cstdint>

namespace physlaw::number {

// A decimal number as the grammar (number/decimal_grammar.h) collects it from
// a text and the conversion (number/decimal_conversion.h) turns it into a
// float or a double.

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

}  // namespace physlaw::number
