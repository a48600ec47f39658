#pragma once

#include <cstdint>

namespace physlaw::number::detail {

// The first 18 significant decimal digits of a positive finite double,
// truncated: what both notations are rounded from.
struct LeadingDigits {
  std::uint64_t digits;  // floor(value * 10^(17 - exponent)), in [10^17, 10^18)
  int exponent;          // floor(log10(value)): the power of the leading digit
};

// The leading digits of `value` (positive, finite, non-zero), exactly:
//   leading_digits(1.0)    -> {100000000000000000, 0}
//   leading_digits(0.1)    -> {100000000000000005, -1}   (0.1000000000000000055...)
//   leading_digits(1e23)   -> {999999999999999916, 22}   (99999999999999991611392)
//   leading_digits(2^-1074) -> {494065645841246544, -324}
// By leading_digits_fast, or by leading_digits_exact for the values it leaves
// undecided (for every value when built with PHYSLAW_FORCE_SLOW_PATHS).
LeadingDigits leading_digits(double value);

// The fast way: floor(value * 10^k) from one 64 x 128-bit product with a
// compile-time table of 128-bit powers of ten. Returns false, leaving `out`
// unchanged, for a product that the table's rounding leaves undecided (an
// inexact power, a product within the rounding error above an integer, and
// value * 10^k not that integer itself, as scaled_is_integer tells).
bool leading_digits_fast(double value, LeadingDigits& out);

// The slow way, for every positive finite value: from the correctly rounded
// decimal text of std::to_chars, expanded in full where a rounding to 20
// digits could have carried into the 18th.
LeadingDigits leading_digits_exact(double value);

// True when mantissa * 2^exponent * 10^k is an integer, asked by the fast way
// for k < 0 (values of 10^18 and more): scaled_is_integer(5^27 * 2, 26, -27)
// (that is 2^27) -> true, scaled_is_integer(3, 0, -1) -> false. For k >= 0 it
// returns false: there the fast way asks only for k beyond the exact powers
// (values below 10^-38), where value * 10^k < 10^19 is never an integer
// (that would need 5^k < 10^19).
bool scaled_is_integer(std::uint64_t mantissa, int exponent, int k);

}  // namespace physlaw::number::detail
