#pragma once

#include "number/detail/big_integer.h"
#include "number/detail/uint128.h"

namespace physlaw::number::detail {

// The 128-bit powers of ten of the number engine, generated at compile
// time and checked there: 10^k = (power + delta) * 2^binary_exponent(k)
// with power in [2^127, 2^128). For 0 <= k <= kLastExactPower, 5^k fits in
// 128 bits and delta = 0; for every other k the power is rounded up, so
// -1 < delta < 0. The notation multiplies a double's mantissa by them to
// find its digits, the reading a decimal significand to find its bits.

// The range: the notation asks for 10^-290 (the digits of the largest
// double) to 10^341 (those of the smallest subnormal); the reading for
// 10^-342 (below it, a significand of 19 digits rounds to zero) to 10^308
// (above it, any non-zero significand overflows).
inline constexpr int kMinPowerOfTen = -342;
inline constexpr int kMaxPowerOfTen = 341;
inline constexpr int kLastExactPower = 55;  // 5^55 < 2^128 < 5^56
// The powers whose low half is zero: exactly 10^0 to 10^27 (5^27 < 2^64 <
// 5^28), as the table's construction checks; the reading takes a product
// with one of them for exact.
inline constexpr int kLastLowZeroPower = 27;

// floor(log2(10^k)) - 127, from a fixed-point log2(10); the table's
// construction checks it for every k in the table.
[[nodiscard]] constexpr int binary_exponent(int k) noexcept {
  return ((k * 1741647) >> 19) - 127;
}

struct PowerTable {
  Uint128 powers[kMaxPowerOfTen - kMinPowerOfTen + 1];
  bool valid;  // every entry normalized, exact or rounded up as said, its low half zero as said,
               // exponents as binary_exponent() says
};

namespace powers_of_ten_construction {

// 1088 bits hold 5^341 and 2^960, the largest numbers the construction meets.
using TableNumber = BigInteger<34>;

// The top 128 bits of `n`, rounded up when bits below them are set; `exact`
// tells whether none are.
constexpr Uint128 top_bits(const TableNumber& n, bool& exact) noexcept {
  int length = bit_length(n);
  Uint128 power{bits_from(n, length - 64), bits_from(n, length - 128)};
  exact = low_bits_zero(n, length - 128);
  if (!exact && ++power.low == 0) ++power.high;  // never carries out: checked below
  return power;
}

constexpr PowerTable make_power_table() noexcept {
  PowerTable table{};
  table.valid = true;
  // 10^k = 5^k * 2^k for k >= 0.
  TableNumber five_power = big_from<34>(1);
  for (int k = 0; k <= kMaxPowerOfTen; ++k) {
    bool exact = false;
    Uint128 power = top_bits(five_power, exact);
    int exponent = k + bit_length(five_power) - 128;
    table.valid = table.valid && exact == (k <= kLastExactPower) &&
                  exponent == binary_exponent(k) && (power.high >> 63) == 1 &&
                  (power.low == 0) == (k <= kLastLowZeroPower);
    table.powers[k - kMinPowerOfTen] = power;
    multiply_add(five_power, 5, 0);
  }
  // 10^-j = (2^960 / 5^j) * 2^(-960 - j); floor(2^960 / 5^j) keeps over 160
  // significant bits for every j here (5^342 < 2^795), and its top bits are
  // never exact, so rounding them up rounds the true quotient up.
  TableNumber quotient = big_from<34>(1);
  shift_left(quotient, 960);
  for (int j = 1; j <= -kMinPowerOfTen; ++j) {
    divide_small(quotient, 5);
    bool exact = true;
    Uint128 power = top_bits(quotient, exact);
    int exponent = bit_length(quotient) - 128 - 960 - j;
    table.valid = table.valid && !exact && exponent == binary_exponent(-j) &&
                  (power.high >> 63) == 1 && bit_length(quotient) > 160 && power.low != 0;
    table.powers[-j - kMinPowerOfTen] = power;
  }
  table.valid = table.valid && !five_power.overflow && !quotient.overflow;
  return table;
}

}  // namespace powers_of_ten_construction

inline constexpr PowerTable kPowerTable = powers_of_ten_construction::make_power_table();
static_assert(kPowerTable.valid, "the table of powers of ten is not what its users rely on");

// The table's entry for 10^k, kMinPowerOfTen <= k <= kMaxPowerOfTen:
// power_of_ten(0) -> {2^63, 0}.
[[nodiscard]] inline const Uint128& power_of_ten(int k) noexcept {
  return kPowerTable.powers[k - kMinPowerOfTen];
}

}  // namespace physlaw::number::detail
