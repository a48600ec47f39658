#include "number/detail/leading_digits.h"

#include <bit>

#include "number/detail/ieee.h"
#include "number/detail/powers.h"
#include "number/detail/powers_of_ten.h"
#include "number/detail/uint128.h"

namespace physlaw::number::detail {

namespace {

// The binary exponents of the normalized 64-bit mantissas: a double is
// mantissa * 2^binary with mantissa in [2^63, 2^64), from the smallest
// subnormal (2^-1074 = 2^63 * 2^-1137) to the largest finite value.
constexpr int kMinBinary = -1074 - 63;
constexpr int kMaxBinary = 1023 - 63;

// floor(log10(2^(binary + 63))), the decimal exponent of the value or one
// less, from a fixed-point log10(2); checked below for every binary exponent.
constexpr int decimal_estimate_of(int binary) noexcept {
  return static_cast<int>((std::int64_t{binary + 63} * 1292913986) >> 32);
}

// The decimal exponents the digit generation asks for, 17 - decimal_estimate,
// from the largest double (1.8e308) to the smallest subnormal (4.9e-324):
// all in the table of powers of ten.
static_assert(17 - decimal_estimate_of(kMaxBinary) == -290 &&
              17 - decimal_estimate_of(kMinBinary) == 341);
static_assert(-290 >= kMinPowerOfTen && 341 <= kMaxPowerOfTen);

// The shift of the product: with M the 64-bit mantissa and P = M * power
// (192 bits), x' = P * 2^-(64 + t) for t = -(binary + binary_exponent(k)) - 64.
constexpr int product_shift_of(int binary) noexcept {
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

constexpr int floor_log2_of_ten_power(int e) noexcept {
  return e >= 0 ? binary_exponent(e) + 127 : -(binary_exponent(-e) + 127) - 1;
}

constexpr bool estimates_and_shifts_hold() noexcept {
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
static_assert(estimates_and_shifts_hold(),
              "the decimal estimate or the product's shift is not what the digits rely on");

}  // namespace

int decimal_estimate(int binary) noexcept {
  return decimal_estimate_of(binary);
}

int product_shift(int binary) noexcept {
  return product_shift_of(binary);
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
  const Uint128& power = power_of_ten(k);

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
