#pragma once

#include <cstdint>

#include "number/detail/uint128.h"

namespace physlaw::number::detail {

// The first 18 significant decimal digits of a positive finite double,
// truncated: what both notations are rounded from.
struct LeadingDigits {
  std::uint64_t digits;  // floor(value * 10^(17 - exponent)), in [10^17, 10^18)
  int exponent;          // floor(log10(value)): the power of the leading digit
};

// The leading digits of `value` (positive, finite, non-zero), exactly, from
// one 64 x 128-bit product with a compile-time table of 128-bit powers of
// ten; no allocation:
//   leading_digits(1.0)    -> {100000000000000000, 0}
//   leading_digits(0.1)    -> {100000000000000005, -1}   (0.1000000000000000055...)
//   leading_digits(1e23)   -> {999999999999999916, 22}   (99999999999999991611392)
//   leading_digits(2^-1074) -> {494065645841246544, -324}
[[nodiscard]] LeadingDigits leading_digits(double value) noexcept;

// The pieces of the product, for the test that checks the table over every
// binary exponent. A positive finite double is M * 2^binary with M in
// [2^63, 2^64); leading_digits multiplies M by power_of_ten(k), the top 128
// bits of 10^k (in [2^127, 2^128), rounded up unless 0 <= k <= 55, where
// they are exact), for k = 17 - decimal_estimate(binary), and takes the
// 192-bit product's bits from 64 + product_shift(binary) up as the digits
// (power_of_ten is the table of detail/powers_of_ten.h):
//   decimal_estimate(-63) -> 0 (M * 2^-63 lies in [1, 2)); product_shift(-63) -> 70.
[[nodiscard]] int decimal_estimate(int binary) noexcept;
[[nodiscard]] int product_shift(int binary) noexcept;

}  // namespace physlaw::number::detail
