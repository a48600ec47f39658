#include "number/detail/leading_digits.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "number/detail/big_integer.h"
#include "number/detail/build_options.h"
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
constexpr int decimal_estimate(int binary) {
  return static_cast<int>((std::int64_t{binary + 63} * 1292913986) >> 32);
}

// The decimal exponents the digit generation asks for, 17 - decimal_estimate,
// from the largest double (1.8e308) to the smallest subnormal (4.9e-324).
constexpr int kMinPower = 17 - decimal_estimate(kMaxBinary);  // -290
constexpr int kMaxPower = 17 - decimal_estimate(kMinBinary);  // 341
constexpr int kLastExactPower = 55;                           // 5^55 < 2^128 < 5^56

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
constexpr int product_shift(int binary) {
  return -(binary + binary_exponent(17 - decimal_estimate(binary))) - 64;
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
    int e = decimal_estimate(binary);
    bool lower = e == 0 ? n >= 0 : floor_log2_of_ten_power(e) < n;
    bool upper = n <= floor_log2_of_ten_power(e + 1);
    int t = product_shift(binary);
    if (!lower || !upper || t < kMinShift || t > kMaxShift) return false;
  }
  return true;
}
static_assert(kMinPower == -290 && kMaxPower == 341);
static_assert(estimates_and_shifts_hold(),
              "the decimal estimate or the product's shift is not what the digits rely on");

}  // namespace

bool scaled_is_integer(std::uint64_t mantissa, int exponent, int k) {
  if (k >= 0) return false;
  int j = -k;
  // mantissa * 2^(exponent - j) / 5^j: the 5^j must divide the mantissa,
  // and the power of two left must not be negative.
  if (j > 27) return false;  // 5^28 > 2^64
  return mantissa % kPowersOfFive.of[j] == 0 && exponent - j + std::countr_zero(mantissa) >= 0;
}

// Why it is exact: with M the 64-bit normalized mantissa and P = M * power,
// the computed x' = P * 2^-s (s = 64 + t, from 131 to 134) differs from
// x = value * 10^k by M * |delta| * 2^-s < 2^(64 - s), and x' >= x when the
// power is rounded up. So floor(x') = floor(x) unless x' lies less than
// 2^(64 - s) above an integer that x does not reach: that needs bits 64 to
// s - 1 of P to be zero, and x not to be that integer itself.
bool leading_digits_fast(double value, LeadingDigits& out) {
  BinaryValue decoded = decode<double>(std::bit_cast<std::uint64_t>(value));
  int shift = std::countl_zero(decoded.significand);
  std::uint64_t mantissa = decoded.significand << shift;
  int binary = decoded.exponent - shift;  // value = mantissa * 2^binary

  int estimate = decimal_estimate(binary);
  int k = 17 - estimate;  // value * 10^k lies in [10^17, 10^19)
  const Uint128& power = kPowerTable.powers[k - kMinPower];

  Uint128 low_product = multiply(mantissa, power.low);
  Uint128 high_product = multiply(mantissa, power.high);
  std::uint64_t middle = high_product.low + low_product.high;
  std::uint64_t top = high_product.high + (middle < low_product.high ? 1 : 0);
  // P = top:middle:low_product.low; x' = P * 2^-(64 + t), and t >= 64, so
  // floor(x') = top >> (t - 64) and bits 64 to s - 1 of P are `middle` and
  // the low t - 64 bits of `top`.
  int top_shift = product_shift(binary) - 64;
  std::uint64_t integer = top >> top_shift;
  bool undecided = middle == 0 && (top & ((std::uint64_t{1} << top_shift) - 1)) == 0;
  if (undecided && (k < 0 || k > kLastExactPower) && !scaled_is_integer(mantissa, binary, k)) {
    return false;
  }
  if (integer >= kPowersOfTen.of[18]) {
    integer /= 10;  // floor(floor(x) / 10) = floor(x / 10)
    ++estimate;
  }
  out = {integer, estimate};
  return true;
}

namespace {

// The exact expansion of a double has at most 767 significant digits, so a
// request for that many never rounds. A few more bytes hold "d.", "e-324".
constexpr int kMaxExactDigits = 767;
constexpr std::size_t kExactTextCapacity = kMaxExactDigits + 16;

// Reads the decimal exponent that std::to_chars put after 'e'.
int parse_exponent(const char* text, const char* end) {
  bool negative = *text == '-';
  ++text;  // the sign is always there
  int exponent = 0;
  for (; text < end; ++text)
    exponent = exponent * 10 + (*text - '0');
  return negative ? -exponent : exponent;
}

}  // namespace

// Rounded to 20 digits, the first 18 equal the truncated ones unless the
// rounding carried into the 18th digit, which leaves "00" in places 19 and
// 20. Only then is the expansion requested with as many digits as it can
// have, which is exact.
LeadingDigits leading_digits_exact(double value) {
  char text[kExactTextCapacity];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 19);
  // text: d '.' 19 digits 'e' sign exponent; significant digit i (from 1)
  // is text[i] for i >= 2.
  int exponent = parse_exponent(text + 22, result.ptr);
  if (text[19] == '0' && text[20] == '0') {
    // Upper bound on the number of significant digits of the exact value
    // m * 2^e (m odd): the integer digits, plus -e fractional digits when
    // e < 0. A carry may have raised `exponent` by one; the bound only grows.
    BinaryValue decoded = decode<double>(std::bit_cast<std::uint64_t>(value));
    int binary = decoded.exponent + std::countr_zero(decoded.significand);
    int bound = exponent + 1 + (binary < 0 ? -binary : 0);
    if (bound > 20) {
      if (bound > kMaxExactDigits) bound = kMaxExactDigits;
      result =
          std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, bound - 1);
      const char* e = static_cast<const char*>(
          std::memchr(text, 'e', static_cast<std::size_t>(result.ptr - text)));
      exponent = parse_exponent(e + 1, result.ptr);
    }
  }
  std::uint64_t digits = static_cast<std::uint64_t>(text[0] - '0');
  for (int i = 2; i < 19; ++i)
    digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
  return {digits, exponent};
}

LeadingDigits leading_digits(double value) {
  LeadingDigits digits{};
  if (kForceSlowPaths || !leading_digits_fast(value, digits)) digits = leading_digits_exact(value);
  return digits;
}

}  // namespace physlaw::number::detail
