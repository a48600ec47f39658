#include "number/detail/leading_digits.h"

#include <bit>

#include "number/detail/big_integer.h"
#include "number/detail/ieee.h"
#include "number/detail/powers.h"
#include "number/detail/uint128.h"

namespace physlaw::number::detail {

namespace {

// ---------------------------------------------------------------------------
// The table: 10^k = (power + delta) * 2^binary_exponent(k) with power in
// [2^127, 2^128). For 0 <= k <= kLastExactPower, 5^k fits in 128 bits and
// delta = 0; for every other k the power is rounded up, so -1 < delta < 0.

// The binary exponents of the normalized 64-bit mantissas: a double is
// mantissa * 2^binary with mantissa in [2^63, 2^64), from the smallest
// subnormal (2^-1074 = 2^63 * 2^-1137) to the largest finite value.
constexpr int kMinBinary = -1074 - 63;
constexpr int kMaxBinary = 1023 - 63;

// floor(log10(2^(binary + 63))), the decimal exponent of the value or one
// less, from a fixed-point log10(2); checked below for every binary exponent.
constexpr int decimal_estimate_of(int binary) {
  return static_cast<int>((std::int64_t{binary + 63} * 1292913986) >> 32);
}

// The decimal exponents the digit generation asks for, 17 - decimal_estimate,
// from the largest double (1.8e308) to the smallest subnormal (4.9e-324).
constexpr int kMinPower = 17 - decimal_estimate_of(kMaxBinary);  // -290
constexpr int kMaxPower = 17 - decimal_estimate_of(kMinBinary);  // 341
constexpr int kLastExactPower = 55;                              // 5^55 < 2^128 < 5^56

// floor(log2(10^k)) - 127, from a fixed-point log2(10); the table's
// construction checks it for every k in the table.
constexpr int binary_exponent(int k) {
  return ((k * 1741647) >> 19) - 127;
}

// 1088 bits hold 5^341 and 2^960, the largest numbers the construction meets.
using TableNumber = BigInteger<34>;

// The top 128 bits of `n`, rounded up when bits below them are set; `exact`
// tells whether none are.
constexpr Uint128 top_bits(const TableNumber& n, bool& exact) {
  int length = bit_length(n);
  Uint128 power{bits_from(n, length - 64), bits_from(n, length - 128)};
  exact = low_bits_zero(n, length - 128);
  if (!exact && ++power.low == 0) ++power.high;  // never carries out: checked below
  return power;
}

struct PowerTable {
  Uint128 powers[kMaxPower - kMinPower + 1];
  bool valid;  // every entry normalized, exponents as binary_exponent() says
};

constexpr PowerTable make_power_table() {
  PowerTable table{};
  table.valid = true;
  // 10^k = 5^k * 2^k for k >= 0.
  TableNumber five_power = big_from<34>(1);
  for (int k = 0; k <= kMaxPower; ++k) {
    bool exact = false;
    Uint128 power = top_bits(five_power, exact);
    int exponent = k + bit_length(five_power) - 128;
    table.valid = table.valid && exact == (k <= kLastExactPower) &&
                  exponent == binary_exponent(k) && (power.high >> 63) == 1;
    table.powers[k - kMinPower] = power;
    multiply_add(five_power, 5, 0);
  }
  // 10^-j = (2^960 / 5^j) * 2^(-960 - j); floor(2^960 / 5^j) keeps over 128
  // significant bits for every j here, and its top bits are never exact.
  TableNumber quotient = big_from<34>(1);
  shift_left(quotient, 960);
  for (int j = 1; j <= -kMinPower; ++j) {
    divide_small(quotient, 5);
    bool exact = true;
    Uint128 power = top_bits(quotient, exact);
    int exponent = bit_length(quotient) - 128 - 960 - j;
    table.valid = table.valid && !exact && exponent == binary_exponent(-j) &&
                  (power.high >> 63) == 1 && bit_length(quotient) > 160;
    table.powers[-j - kMinPower] = power;
  }
  table.valid = table.valid && !five_power.overflow && !quotient.overflow;
  return table;
}

constexpr PowerTable kPowerTable = make_power_table();
static_assert(kPowerTable.valid, "the table of powers of ten is not what the digits rely on");

// The shift of the product: with M the 64-bit mantissa and P = M * power
// (192 bits), x' = P * 2^-(64 + t) for t = -(binary + binary_exponent(k)) - 64.
constexpr int product_shift_of(int binary) {
  return -(binary + binary_exponent(17 - decimal_estimate_of(binary))) - 64;
}

// For every binary exponent: the estimate is floor(log10(2^(binary + 63)))
// (checked against binary_exponent, which the table checked: for e != 0,
// 10^e <= 2^n < 10^(e + 1) exactly when floor(log2(10^e)) < n <=
// floor(log2(10^(e + 1))), since those logarithms are not integers, and
// floor(log2(10^-e)) = -floor(log2(10^e)) - 1); and the product's shift lies
// in [67, 70], so the integer part of x' always sits in `top` alone.
constexpr int kMinShift = 67;
constexpr int kMaxShift = 70;

constexpr int floor_log2_of_ten_power(int e) {
  return e >= 0 ? binary_exponent(e) + 127 : -(binary_exponent(-e) + 127) - 1;
}

constexpr bool estimates_and_shifts_hold() {
  for (int binary = kMinBinary; binary <= kMaxBinary; ++binary) {
    int n = binary + 63;
    int e = decimal_estimate_of(binary);
    bool lower = e == 0 ? n >= 0 : floor_log2_of_ten_power(e) < n;
    bool upper = n <= floor_log2_of_ten_power(e + 1);
    int t = product_shift_of(binary);
    if (!lower || !upper || t < kMinShift || t > kMaxShift) return false;
  }
  return true;
}
static_assert(kMinPower == -290 && kMaxPower == 341);
static_assert(estimates_and_shifts_hold(),
              "the decimal estimate or the product's shift is not what the digits rely on");

}  // namespace

int decimal_estimate(int binary) noexcept {
  return decimal_estimate_of(binary);
}

int product_shift(int binary) noexcept {
  return product_shift_of(binary);
}

Uint128 power_of_ten(int k) noexcept {
  return kPowerTable.powers[k - kMinPower];
}

// Why it is exact: with M the 64-bit normalized mantissa and P = M * power,
// the computed x' = P * 2^-s (s = 64 + t, from 131 to 134) differs from
// x = value * 10^k by M * delta * 2^-s < 2^(64 - s) <= 2^-67 (delta, below 1,
// is what the power was rounded up by; 0 for the exact powers), and
// x' >= x. So floor(x') = floor(x) unless x lies less than 2^-67 below an
// integer, which no double does: for 0 <= k <= 55 x' = x; for -20 <= k < 0
// the value is an integer (at least 10^18) and x a multiple of 10^k, never
// that close below an integer; and for every other k the test
// PowerTable.LeavesNoProductUndecidedThatIsNotAnInteger finds, for every
// binary exponent, every mantissa with x' within 2^-67 above an integer and
// checks that x is that integer.
LeadingDigits leading_digits(double value) noexcept {
  BinaryValue decoded = decode<double>(std::bit_cast<std::uint64_t>(value));
  int shift = std::countl_zero(decoded.significand);
  std::uint64_t mantissa = decoded.significand << shift;
  int binary = decoded.exponent - shift;  // value = mantissa * 2^binary

  int estimate = decimal_estimate_of(binary);
  int k = 17 - estimate;  // value * 10^k lies in [10^17, 10^19)
  const Uint128& power = kPowerTable.powers[k - kMinPower];

  Uint128 low_product = multiply(mantissa, power.low);
  Uint128 high_product = multiply(mantissa, power.high);
  std::uint64_t middle = high_product.low + low_product.high;
  std::uint64_t top = high_product.high + (middle < low_product.high ? 1 : 0);
  // P = top:middle:low_product.low and x' = P * 2^-(64 + t) with t >= 64, so
  // floor(x') = top >> (t - 64).
  std::uint64_t integer = top >> (product_shift_of(binary) - 64);
  if (integer >= kPowersOfTen.of[18]) {
    integer /= 10;  // floor(floor(x) / 10) = floor(x / 10)
    ++estimate;
  }
  return {integer, estimate};
}

}  // namespace physlaw::number::detail
