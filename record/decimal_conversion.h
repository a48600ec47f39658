#pragma once

#include <cstdint>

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
