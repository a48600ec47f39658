#pragma once

#include <cstdint>

namespace physlaw::number {

// Exact conversion of a decimal number, as the scanner collected it, to the
// nearest float or double, with exact half-way cases going to the neighbour
// nearer zero. Used by scan_float and scan_double; no allocation.

// Significant digits kept. The exact midpoint between two neighbouring
// doubles has at most 768 significant digits, so any number with more digits
// than this is told from every midpoint by the kept digits and a "more
// non-zero digits follow" flag alone.
inline constexpr int kKeptDigits = 800;

// The value is (-1 if negative) * 0.digits... as the integer formed by
// digits[0 .. count) times 10^exponent, plus, when `truncated` is set, a
// positive amount smaller than one unit of the last kept digit.
struct DecimalNumber {
  // ASCII, the first one non-zero; no trailing zeros unless `truncated`.
  char digits[kKeptDigits];
  int count;  // 0 means the value is zero
  bool truncated;
  bool negative;
  std::int64_t exponent;  // saturated far beyond any finite result
};

float decimal_to_float(const DecimalNumber& number);
double decimal_to_double(const DecimalNumber& number);

// The fast case on its own: value * 10^exponent for 1 <= value < 2^64 and
// |exponent| small (at most 27), converted exactly with 64- and 128-bit
// integers, half-way cases toward zero. Returns false, leaving `out`
// unchanged, when the exponent is outside that range; the caller then uses
// the conversions above. small_decimal_to_double(9007199254740993, 0) gives
// 9007199254740992.
bool small_decimal_to_float(std::uint64_t value, std::int64_t exponent, float& out);
bool small_decimal_to_double(std::uint64_t value, std::int64_t exponent, double& out);

}  // namespace physlaw::number
