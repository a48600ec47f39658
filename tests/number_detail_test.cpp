// The number engine's detail layer, piece by piece: the 128-bit arithmetic,
// the decoder of IEEE bits, the big integer, the notation's leading digits
// and the power table under them (checked over every binary exponent and
// entry by entry), and the conversion's three ways: the exact quotient, the
// product with the power table and the digit comparison, each on directed
// cases and all of them against the exact reference, the product and the
// digit comparison also against each other, so that a fault in either shows
// even where the other hides it from the result.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "number/detail/big_integer.h"
#include "number/detail/binary_conversion.h"
#include "number/detail/decimal.h"
#include "number/detail/decimal_parse.h"
#include "number/detail/digit_comparison.h"
#include "number/detail/ieee.h"
#include "number/detail/leading_digits.h"
#include "number/detail/powers.h"
#include "number/detail/powers_of_ten.h"
#include "number/detail/uint128.h"
#include "support/notation_reference.h"
#include "support/reading_reference.h"

namespace {

namespace detail = physlaw::number::detail;
using physlaw::support::hex_bits;

// ---------------------------------------------------------------------------
// 128-bit arithmetic

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(Uint128, MultiplyCases) {
  struct Product {
    std::uint64_t a, b;
    detail::Uint128 expected;
  };
  const Product products[] = {
      {0, kMax64, {0, 0}},
      {1, kMax64, {0, kMax64}},
      {std::uint64_t{1} << 63, 6, {3, 0}},
      {kMax64, kMax64, {kMax64 - 1, 1}},
      {0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFE00000001}},
      {0x100000000, 0x100000000, {1, 0}},
      {0x123456789ABCDEF0, 0x0FEDCBA987654321, {0x121FA00AD77D742, 0x2236D88FE5618CF0}},
  };
  for (const Product& p : products) {
    SCOPED_TRACE(testing::Message() << std::hex << p.a << " * " << p.b);
    EXPECT_EQ(detail::multiply(p.a, p.b), p.expected);
  }
  static_assert(detail::multiply(kMax64, kMax64) == detail::Uint128{kMax64 - 1, 1});
}

#if defined(__SIZEOF_INT128__)
// Against the compiler's own 128-bit type: with PHYSLAW_PORTABLE_INT128 the
// functions use their portable code, and this compares it with __int128.
TEST(Uint128, RandomOperandsAgreeWithTheCompilersType) {
  __extension__ typedef unsigned __int128 Wide;
  SCOPED_TRACE(detail::kNativeInt128 ? "the native code" : "the portable code");
  std::mt19937_64 random(1128);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t a = random() >> (random() % 64);
    std::uint64_t b = random() >> (random() % 64);
    Wide product = static_cast<Wide>(a) * b;
    detail::Uint128 got = detail::multiply(a, b);
    ASSERT_EQ(got.high, static_cast<std::uint64_t>(product >> 64)) << a << " * " << b;
    ASSERT_EQ(got.low, static_cast<std::uint64_t>(product)) << a << " * " << b;
  }
}
#endif

// ---------------------------------------------------------------------------
// IEEE bits

TEST(Ieee, DecodeCases) {
  struct Case {
    std::uint64_t bits;
    std::uint64_t significand;
    int exponent;
  };
  const Case doubles[] = {
      {0x3FF0000000000000, std::uint64_t{1} << 52, -52},          // 1.0
      {0xBFF0000000000000, std::uint64_t{1} << 52, -52},          // -1.0: sign ignored
      {0x0000000000000001, 1, -1074},                             // smallest subnormal
      {0x000FFFFFFFFFFFFF, (std::uint64_t{1} << 52) - 1, -1074},  // largest subnormal
      {0x0010000000000000, std::uint64_t{1} << 52, -1074},        // smallest normal
      {0x7FEFFFFFFFFFFFFF, (std::uint64_t{1} << 53) - 1, 971},    // largest finite
      {0x7FF0000000000000, std::uint64_t{1} << 52, 972},          // infinity: 2^1024
      {0x0000000000000000, 0, -1074},                             // zero
  };
  for (const Case& c : doubles) {
    detail::BinaryValue value = detail::decode<double>(c.bits);
    EXPECT_EQ(value.significand, c.significand) << std::hex << c.bits;
    EXPECT_EQ(value.exponent, c.exponent) << std::hex << c.bits;
  }
  const Case floats[] = {
      {0x3F000000, 1U << 23, -24},        // 0.5
      {0x00000001, 1, -149},              // smallest subnormal
      {0x7F7FFFFF, (1U << 24) - 1, 104},  // largest finite
      {0x7F800000, 1U << 23, 105},        // infinity: 2^128
  };
  for (const Case& c : floats) {
    detail::BinaryValue value = detail::decode<float>(static_cast<std::uint32_t>(c.bits));
    EXPECT_EQ(value.significand, c.significand) << std::hex << c.bits;
    EXPECT_EQ(value.exponent, c.exponent) << std::hex << c.bits;
  }
  EXPECT_TRUE(detail::is_special<double>(0x7FF0000000000000));
  EXPECT_TRUE(detail::is_special<double>(0xFFF8000000000000));
  EXPECT_FALSE(detail::is_special<double>(0x7FEFFFFFFFFFFFFF));
  EXPECT_TRUE(detail::is_special<float>(0xFF800000U));
  EXPECT_FALSE(detail::is_special<float>(0x7F7FFFFFU));
}

// ---------------------------------------------------------------------------
// Big integer

// The decimal digits of n, by repeated division (for small tests).
template <std::size_t kLimbs>
std::string decimal_text(detail::BigInteger<kLimbs> n) {
  std::string text;
  while (n.size > 0)
    text.insert(text.begin(), static_cast<char>('0' + detail::divide_small(n, 10)));
  return text.empty() ? "0" : text;
}

TEST(BigInteger, OperationsGiveExactValues) {
  using Number = detail::BigInteger<8>;
  Number n = detail::big_from<8>(1);
  detail::multiply_power(n, 5, 27);
  EXPECT_EQ(decimal_text(n), "7450580596923828125");
  detail::multiply_power(n, 10, 20);
  EXPECT_EQ(decimal_text(n), "745058059692382812500000000000000000000");
  Number m = detail::big_from<8>(7450580596923828125ULL);
  detail::shift_left(m, 20);
  detail::multiply_power(m, 5, 20);
  EXPECT_EQ(detail::big_compare(n, m), 0);  // 2^20 * 5^20 = 10^20
  EXPECT_EQ(detail::big_compare(n, detail::big_from<8>(1)), 1);
  EXPECT_EQ(detail::big_compare(detail::big_from<8>(1), n), -1);
  Number one_more = n;
  detail::multiply_add(one_more, 1, 1);
  EXPECT_EQ(detail::big_compare(n, one_more), -1);  // the same size, the lowest limb apart
  EXPECT_EQ(detail::big_compare(one_more, n), 1);
  EXPECT_EQ(detail::bit_length(detail::big_from<8>(std::uint64_t{1} << 32)), 33);
  EXPECT_EQ(detail::bit_length(detail::big_from<8>(0)), 0);
  Number two_70 = detail::big_from<8>(1);
  detail::shift_left(two_70, 70);
  EXPECT_EQ(detail::bits_from(two_70, 10), std::uint64_t{1} << 60);
  EXPECT_FALSE(detail::low_bits_zero(detail::big_from<8>(3), 1));
  EXPECT_TRUE(detail::low_bits_zero(two_70, 70));
  EXPECT_FALSE(detail::low_bits_zero(two_70, 71));

  // The examples of the contracts.
  Number product = detail::big_from<8>(0xFFFFFFFF);
  detail::multiply_add(product, 0xFFFFFFFF, 5);
  EXPECT_EQ(product.size, 2);
  EXPECT_EQ(product.limbs[0], 6U);
  EXPECT_EQ(product.limbs[1], 0xFFFFFFFEU);
  Number quotient = detail::big_from<8>((std::uint64_t{1} << 32) + 7);
  EXPECT_EQ(detail::divide_small(quotient, 10), 3U);
  EXPECT_EQ(decimal_text(quotient), "429496730");
  Number three = detail::big_from<8>(3);
  detail::shift_left(three, 40);
  EXPECT_EQ(three.limbs[0], 0U);
  EXPECT_EQ(three.limbs[1], 0x300U);
  EXPECT_TRUE(detail::bit_at(detail::big_from<8>(5), 2));
  EXPECT_FALSE(detail::bit_at(detail::big_from<8>(5), 1));
  EXPECT_EQ(detail::exponent_field<double>(0xBFF0000000000000), 1023);

  // Past the capacity: overflow, and it stays.
  detail::BigInteger<2> small = detail::big_from<2>(kMax64);
  detail::multiply_add(small, 2, 0);
  EXPECT_TRUE(small.overflow);
  detail::BigInteger<2> shifted = detail::big_from<2>(1);
  detail::shift_left(shifted, 64);
  EXPECT_TRUE(shifted.overflow);
  detail::shift_left(shifted, 1);
  EXPECT_TRUE(shifted.overflow) << "an overflowed number stays so";
  detail::BigInteger<2> power = detail::big_from<2>(1);
  detail::multiply_power(power, 10, 30);
  EXPECT_TRUE(power.overflow);
  detail::BigInteger<2> zero = detail::big_from<2>(0);
  detail::shift_left(zero, 40);
  EXPECT_EQ(zero.size, 0);
  EXPECT_FALSE(zero.overflow);
  // Bits below 0 and past the capacity are zero, even when every limb is full.
  detail::BigInteger<2> ones = detail::big_from<2>(kMax64);
  EXPECT_FALSE(detail::bit_at(ones, -1));
  EXPECT_TRUE(detail::bit_at(ones, 63));
  EXPECT_FALSE(detail::bit_at(ones, 64));
  EXPECT_EQ(detail::bits_from(ones, 32), kMax64 >> 32);
}

// ---------------------------------------------------------------------------
// The notation's leading digits

// The reference: the first 18 significant digits of the exact expansion
// (std::to_chars with 800 digits, more than any double has), truncated.
detail::LeadingDigits reference_leading_digits(double value) {
  char text[900];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 800);
  detail::LeadingDigits digits{static_cast<std::uint64_t>(text[0] - '0'), 0};
  for (int i = 2; i < 19; ++i)
    digits.digits = digits.digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
  std::from_chars(text + 804, result.ptr, digits.exponent);
  if (text[803] == '-') digits.exponent = -digits.exponent;
  return digits;
}

// True when rounding `value` to 20 significant digits carries into the 18th:
// the case in which the exact way must expand in full.
bool twenty_digits_carry(double value) {
  char text[32];
  std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 19);
  return text[19] == '0' && text[20] == '0' &&
         reference_leading_digits(value).digits % 10 != static_cast<std::uint64_t>(text[18] - '0');
}

::testing::AssertionResult leading_digits_are(detail::LeadingDigits got,
                                              detail::LeadingDigits expected, double value,
                                              const char* way) {
  if (got.digits == expected.digits && got.exponent == expected.exponent) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << way << " of " << hex_bits(value) << ": " << got.digits << "e" << got.exponent
         << ", expected " << expected.digits << "e" << expected.exponent;
}

TEST(LeadingDigits, DirectedCases) {
  struct Case {
    double value;
    std::uint64_t digits;
    int exponent;
  };
  const Case cases[] = {
      {1.0, 100000000000000000, 0},
      {0.1, 100000000000000005, -1},
      {1e23, 999999999999999916, 22},
      {0x1p-1074, 494065645841246544, -324},
      {0x1.fffffffffffffp+1023, 179769313486231570, 308},
      {0x1p-1022, 222507385850720138, -308},
      {32767.0, 327670000000000000, 4},
      {0x1.ffffef39085f5p-1, 999999500000000041, -1},
  };
  for (const Case& c : cases) {
    detail::LeadingDigits expected{c.digits, c.exponent};
    EXPECT_TRUE(leading_digits_are(reference_leading_digits(c.value), expected, c.value, "ref"));
    EXPECT_TRUE(leading_digits_are(detail::leading_digits(c.value), expected, c.value, "digits"));
  }
}

// Over random bit patterns, fill_random's quotients and floats, integers of
// 21 to 25 digits and short binary fractions: the last two are where a
// rounding to 20 digits can carry into the 18th digit while the value has
// few digits, a trap for any way that rounds first.
TEST(LeadingDigits, MatchTheReference) {
  std::mt19937_64 random(20261222);
  int carries = 0;
  int failures = 0;
  auto check = [&](double value) {
    if (!std::isfinite(value) || value == 0) return;
    if (twenty_digits_carry(value)) ++carries;
    if (!leading_digits_are(detail::leading_digits(value), reference_leading_digits(value), value,
                            "leading digits")) {
      ADD_FAILURE() << "seed 20261222";
      ++failures;
    }
  };
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    double value = std::bit_cast<double>(random() >> 1);  // positive
    check(value);
    check(static_cast<float>(value));
    check(static_cast<double>(random() % 32768) / (static_cast<double>(random() % 32768) + 1.0));
    std::uint64_t mantissa = (random() >> 11) | (std::uint64_t{1} << 52);
    check(std::ldexp(static_cast<double>(mantissa), 15 + static_cast<int>(random() % 31)));
    check(std::ldexp(static_cast<double>(mantissa), -static_cast<int>(random() % 13)));
  }
  EXPECT_GT(carries, 500) << "too few values where the 20-digit rounding carries";
}

// ---------------------------------------------------------------------------
// The power table decides every case. For each binary exponent the fast way
// is undecided for a mantissa M when the 192-bit product P = M * power has
// bits 64 to s - 1 all zero (s = 64 + product_shift): P mod 2^s < 2^64.
// Only a product that is then not an integer could come out wrong (for an
// integer x, floor(x') = x since x <= x' < x + 1). For the exact powers
// (0 <= k <= 55) nothing is undecided; for -20 <= k <= -1 the value is an
// integer times 10^-j with j <= 20, whose fraction is a multiple of 10^-j
// and so never within 2^-67 of an integer unless it is 0. For every other k
// the test below finds every undecided mantissa of every binary exponent,
// by a Euclid-like search for the multiples of the power that fall in a
// residue interval, and checks that each one is an integer product: so the
// exact way is a net that no double reaches, and the table needs no more
// bits.

// A 256-bit unsigned number for the search (the products reach 2^246).
struct U256 {
  std::uint64_t w[4];  // least significant first
};

U256 u256(std::uint64_t value) {
  return {{value, 0, 0, 0}};
}

U256 u256(detail::Uint128 value) {
  return {{value.low, value.high, 0, 0}};
}

bool less(const U256& a, const U256& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  }
  return false;
}

bool is_zero(const U256& a) {
  return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0;
}

U256 add(const U256& a, const U256& b) {
  U256 sum{};
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t part = a.w[i] + carry;
    carry = part < carry ? 1 : 0;
    sum.w[i] = part + b.w[i];
    carry += sum.w[i] < part ? 1 : 0;
  }
  return sum;
}

U256 sub(const U256& a, const U256& b) {  // a >= b
  U256 difference{};
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t part = a.w[i] - b.w[i];
    std::uint64_t next = a.w[i] < b.w[i] ? 1 : 0;
    difference.w[i] = part - borrow;
    next += part < borrow ? 1 : 0;
    borrow = next;
  }
  return difference;
}

U256 mul(const U256& a, const U256& b) {  // modulo 2^256
  U256 product{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; i + j < 4; ++j) {
      detail::Uint128 part = detail::multiply(a.w[i], b.w[j]);
      U256 term{};
      term.w[i + j] = part.low;
      if (i + j + 1 < 4) term.w[i + j + 1] = part.high;
      product = add(product, term);
    }
  }
  return product;
}

int bit_length(const U256& a) {
  for (int i = 3; i >= 0; --i) {
    if (a.w[i] != 0) return 64 * i + static_cast<int>(std::bit_width(a.w[i]));
  }
  return 0;
}

// a / b and a % b (b > 0), one quotient bit at a time.
void divide(const U256& a, const U256& b, U256& quotient, U256& remainder) {
  quotient = u256(0);
  remainder = u256(0);
  for (int bit = bit_length(a) - 1; bit >= 0; --bit) {
    remainder = add(remainder, remainder);
    remainder.w[0] |= (a.w[bit / 64] >> (bit % 64)) & 1U;
    if (!less(remainder, b)) {
      remainder = sub(remainder, b);
      quotient.w[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
}

U256 quotient_of(const U256& a, const U256& b) {
  U256 q{}, r{};
  divide(a, b, q, r);
  return q;
}

U256 remainder_of(const U256& a, const U256& b) {
  U256 q{}, r{};
  divide(a, b, q, r);
  return r;
}

// The smallest x >= 0 with low <= (a * x mod m) <= high, for
// 0 <= low <= high < m; false when there is none. If a multiple of a lies in
// [low, high] the answer is direct; otherwise x * a = low .. high + m * y for
// the smallest y with (m * y mod a) in the interval [-high, -low] mod a,
// which is the same question for (m mod a, a): Euclid's recursion.
bool first_in_interval(U256 a, const U256& m, const U256& low, const U256& high, U256& x) {
  if (less(high, low)) return false;
  if (is_zero(low)) {
    x = u256(0);
    return true;
  }
  a = remainder_of(a, m);
  if (is_zero(a)) return false;
  const U256 a_less_one = sub(a, u256(1));
  x = quotient_of(add(low, a_less_one), a);
  if (!less(high, mul(a, x))) return true;
  U256 y{};
  U256 low_mod = remainder_of(low, a);
  U256 high_mod = remainder_of(high, a);
  U256 next_low = remainder_of(sub(a, high_mod), a);
  U256 next_high = remainder_of(sub(a, low_mod), a);
  if (!first_in_interval(remainder_of(m, a), a, next_low, next_high, y)) return false;
  U256 my = mul(m, y);
  x = quotient_of(add(add(low, my), a_less_one), a);
  return !less(add(high, my), mul(a, x));
}

// The smallest m in [first, last] with (a * m mod n) < limit, n a power of
// two above a and limit; false when there is none.
bool first_undecided(const U256& a, const U256& n, const U256& limit, std::uint64_t first,
                     std::uint64_t last, std::uint64_t& m) {
  // (a * (first + i) mod n) < limit  <=>  (a * i mod n) in [n - c, n - c + limit) mod n.
  U256 c = remainder_of(mul(a, u256(first)), n);
  U256 low = remainder_of(sub(n, c), n);
  U256 high = sub(add(low, limit), u256(1));
  bool found = false;
  U256 best{};
  auto consider = [&](const U256& from, const U256& to) {
    U256 i{};
    if (first_in_interval(a, n, from, to, i) && (!found || less(i, best))) {
      best = i;
      found = true;
    }
  };
  if (less(high, n)) {
    consider(low, high);
  } else {
    consider(low, sub(n, u256(1)));
    consider(u256(0), sub(high, n));
  }
  if (!found || best.w[1] != 0 || best.w[2] != 0 || best.w[3] != 0 || best.w[0] > last - first) {
    return false;
  }
  m = first + best.w[0];
  return true;
}

TEST(PowerTable, IntervalSearchAgreesWithBruteForce) {
  std::mt19937_64 random(300);
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t n = 2 + random() % 300;
    std::uint64_t a = random() % n;
    std::uint64_t limit = 1 + random() % n;
    std::uint64_t first = random() % 50;
    std::uint64_t last = first + random() % 100;
    std::uint64_t expected = 0;
    bool exists = false;
    for (std::uint64_t m = first; m <= last && !exists; ++m) {
      if (a * m % n < limit) {
        expected = m;
        exists = true;
      }
    }
    std::uint64_t m = 0;
    ASSERT_EQ(first_undecided(u256(a), u256(n), u256(limit), first, last, m), exists)
        << a << " * m mod " << n << " < " << limit << ", m in [" << first << ", " << last << "]";
    if (exists) {
      ASSERT_EQ(m, expected);
    }
  }
}

TEST(PowerTable, LeavesNoProductUndecidedThatIsNotAnInteger) {
  struct Group {
    int binary;                 // of the normalized 64-bit mantissa M = m * 2^shift
    int shift;                  // 11 for normal doubles
    std::uint64_t first, last;  // the range of m
  };
  std::vector<Group> groups;
  for (int q = -1074; q <= 971; ++q)  // normal doubles m * 2^q, m in [2^52, 2^53)
    groups.push_back({q - 11, 11, std::uint64_t{1} << 52, (std::uint64_t{1} << 53) - 1});
  for (int bits = 1; bits <= 52; ++bits) {  // subnormal m * 2^-1074, m of `bits` bits
    int shift = 64 - bits;
    groups.push_back(
        {-1074 - shift, shift, std::uint64_t{1} << (bits - 1), (std::uint64_t{1} << bits) - 1});
  }
  int found = 0;     // undecided mantissas the search finds
  int integers = 0;  // integer products counted apart
  for (const Group& group : groups) {
    int k = 17 - detail::decimal_estimate(group.binary);
    if ((k >= 0 && k <= 55) || (k >= -20 && k < 0)) continue;
    int s = 64 + detail::product_shift(group.binary);
    U256 power = u256(detail::power_of_ten(k));
    // P mod 2^s < 2^64 with M = m * 2^shift: m * power mod 2^(s - shift) < 2^(64 - shift).
    U256 n{};
    n.w[(s - group.shift) / 64] = std::uint64_t{1} << ((s - group.shift) % 64);
    U256 a = remainder_of(power, n);
    U256 limit = u256(std::uint64_t{1} << (64 - group.shift));
    std::uint64_t m = group.first;
    while (m <= group.last && first_undecided(a, n, limit, m, group.last, m)) {
      double value = std::ldexp(static_cast<double>(m), group.binary + group.shift);
      // value * 10^k = m * 2^(binary + shift) * 5^k * 2^k: an integer when
      // the powers of five and two left over divide out.
      int twos = group.binary + group.shift + k + std::countr_zero(m);
      bool integer = twos >= 0 && (k >= 0 || (-k <= 27 && m % detail::kPowersOfFive.of[-k] == 0));
      EXPECT_TRUE(integer) << "undecided, not an integer: " << hex_bits(value) << ", k " << k;
      EXPECT_TRUE(leading_digits_are(detail::leading_digits(value), reference_leading_digits(value),
                                     value, "leading digits"));
      ++found;
      ++m;
    }
    // Every integer product is undecided (x' lies less than 2^-67 above
    // it), so the search must have found each one: count them apart, as the
    // multiples of 5^-k with enough twos (only k >= -27 has any).
    if (k < 0 && -k <= 27) {
      std::uint64_t five = detail::kPowersOfFive.of[-k];
      for (std::uint64_t multiple = (group.first + five - 1) / five * five; multiple <= group.last;
           multiple += five) {
        if (group.binary + group.shift + k + std::countr_zero(multiple) >= 0) ++integers;
      }
    }
  }
  EXPECT_EQ(found, integers);
  EXPECT_GT(integers, 10);
}

// ---------------------------------------------------------------------------
// Every entry of the power table against 10^k computed here: with
// 10^k = T * 2^binary_exponent(k), the entry P is T itself for the exact
// powers (0 <= k <= 55) and the next integer up, P - 1 < T < P, for every
// other k; its top bit is set.

using TestNumber = detail::BigInteger<40>;  // 1280 bits: 5^342 * 2^128 fits

TestNumber big_of(const detail::Uint128& value) {
  TestNumber n = detail::big_from<40>(value.high);
  detail::shift_left(n, 32);
  detail::multiply_add(n, 1, static_cast<std::uint32_t>(value.low >> 32));
  detail::shift_left(n, 32);
  detail::multiply_add(n, 1, static_cast<std::uint32_t>(value.low));
  return n;
}

// -1, 0 or 1 as a is less than, equal to or greater than b.
int compare_big(const TestNumber& a, const TestNumber& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

TEST(PowerTable, EveryEntryIsTheTruePowerRoundedUp) {
  for (int k = detail::kMinPowerOfTen; k <= detail::kMaxPowerOfTen; ++k) {
    SCOPED_TRACE(testing::Message() << "10^" << k);
    const detail::Uint128 power = detail::power_of_ten(k);
    ASSERT_EQ(power.high >> 63, 1U);
    detail::Uint128 less_one = power;
    if (less_one.low-- == 0) --less_one.high;
    TestNumber upper = big_of(power);
    TestNumber lower = big_of(less_one);
    // T * 2^-shift_t against P * 2^-shift_p, each scaled to whole numbers.
    const int binary = detail::binary_exponent(k);
    TestNumber truth = detail::big_from<40>(1);
    if (k >= 0) {
      detail::multiply_power(truth, 5, k);
      const int twos = k - binary;  // T = 5^k * 2^(k - binary)
      if (twos >= 0) {
        detail::shift_left(truth, twos);
      } else {
        detail::shift_left(upper, -twos);
        detail::shift_left(lower, -twos);
      }
    } else {
      // T = 2^(k - binary) / 5^-k: P * 5^-k against 2^(k - binary).
      detail::multiply_power(upper, 5, -k);
      detail::multiply_power(lower, 5, -k);
      detail::shift_left(truth, k - binary);
    }
    ASSERT_FALSE(upper.overflow || lower.overflow || truth.overflow);
    const bool exact = k >= 0 && k <= detail::kLastExactPower;
    EXPECT_EQ(compare_big(upper, truth), exact ? 0 : 1);
    EXPECT_EQ(compare_big(lower, truth), -1);
  }
  EXPECT_EQ(detail::power_of_ten(0), (detail::Uint128{std::uint64_t{1} << 63, 0}));
}

// ---------------------------------------------------------------------------
// The conversion: the exact quotient

// Where the type holds the significand and the power of ten exactly, and
// only there (on a processor whose division rounds twice, doubles with a
// negative exponent never).
TEST(ExactQuotient, HoldsWhereTheTypeIsExact) {
  // The values are written as literals, each the nearest of its type to
  // the exact quotient.
  struct Case {
    std::uint64_t significand;
    std::int64_t exponent;
    bool exact;
    double value;  // when exact
  };
  constexpr std::uint64_t k2To53 = std::uint64_t{1} << 53;
  const Case doubles[] = {
      {25164, -4, true, 2.5164},
      {3, 1, false, 0},
      {3, 0, true, 3.0},
      {k2To53, 0, true, 0x1p53},
      {k2To53 + 1, 0, true, 0x1p53},                    // a tie: toward zero
      {k2To53 + 3, 0, true, 0x1.0000000000001p53},      // a tie: toward zero
      {k2To53 + 6, 0, true, 0x1.0000000000003p53},      // exact
      {2 * k2To53 + 1, 0, true, 0x1p54},                // below the half-way point
      {2 * k2To53 + 3, 0, true, 0x1.0000000000001p54},  // above it
      {~std::uint64_t{0}, 0, true, 0x1p64},             // rounds up to the next power of two
      {k2To53 + 1, -1, false, 0},
      {k2To53, -1, true, 900719925474099.2},
      {k2To53 - 1, -22, true, 9007199254740991e-22},
      {1, -22, true, 1e-22},
      {1, -23, false, 0},
      {0, 0, true, 0.0},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(testing::Message() << c.significand << "e" << c.exponent);
    double value = 1.5;
    const bool exact = c.exact && (c.exponent == 0 || detail::kDivisionRoundsOnce<double>);
    EXPECT_EQ(detail::exact_quotient(c.significand, c.exponent, value), exact);
    EXPECT_EQ(hex_bits(value), hex_bits(exact ? c.value : 1.5));
  }
  struct FloatCase {
    std::uint64_t significand;
    std::int64_t exponent;
    bool exact;
    float value;  // when exact
  };
  constexpr std::uint64_t k2To24 = std::uint64_t{1} << 24;
  const FloatCase floats[] = {
      {k2To24, 0, true, 0x1p24f},
      {k2To24 + 1, 0, true, 0x1p24f},
      {k2To24 + 3, 0, true, 0x1.000002p24f},
      {k2To24 + 1, -1, false, 0},
      {k2To24, -10, true, 0.0016777216f},
      {7, -10, true, 7e-10f},
      {7, -11, false, 0},
      {7, 1, false, 0},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(testing::Message() << c.significand << "e" << c.exponent << " (float)");
    float value = 1.5f;
    const bool exact = c.exact && (c.exponent == 0 || detail::kDivisionRoundsOnce<float>);
    EXPECT_EQ(detail::exact_quotient(c.significand, c.exponent, value), exact);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
              std::bit_cast<std::uint32_t>(exact ? c.value : 1.5f));
  }
}

// ---------------------------------------------------------------------------
// The conversion: the product

using detail::Product;

template <class Float>
struct ProductCase {
  Product product;
  typename detail::FloatTraits<Float>::Bits bits;  // of the value rounded toward zero
  std::uint64_t significand;
  int exponent;
  bool truncated;
};

template <class Float>
void expect_product_cases(const std::vector<ProductCase<Float>>& cases) {
  for (const ProductCase<Float>& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.significand << "e" << c.exponent << (c.truncated ? " truncated" : ""));
    typename detail::FloatTraits<Float>::Bits bits = 0x5A5A5A5A;
    const Product product =
        detail::product_conversion<Float>(c.significand, c.exponent, c.truncated, bits);
    EXPECT_EQ(static_cast<int>(product), static_cast<int>(c.product))
        << "0 down, 1 up, 2 undecided";
    EXPECT_EQ(bits, c.bits) << std::hex << bits;
  }
}

constexpr Product kDown = Product::kDown;
constexpr Product kUp = Product::kUp;
constexpr Product kUndecided = Product::kUndecided;

// Exact ties go toward zero (with the exponent 0, a positive one, and a
// negative one whose significand 5^-exponent divides); just above and below
// them the product decides; a truncated significand decides where its whole
// interval lies on one side of a half-way point and not where the interval
// holds one; subnormals, half the smallest subnormal, the largest finite
// value and overflow.
TEST(Product, DoubleCases) {
  expect_product_cases<double>({
      // Exact ties: 2^53 + 1 between 2^53 and 2^53 + 2, 2^53 + 3, then
      // 18014398509481990 = 2^54 + 6 between 2^54 + 4 and 2^54 + 8, and 1e23
      // between 99999999999999991611392 and 100000000000000008388608.
      {kDown, 0x4340000000000000, 9007199254740993, 0, false},
      {kDown, 0x4340000000000001, 9007199254740995, 0, false},
      {kDown, 0x4350000000000001, 1801439850948199, 1, false},
      {kDown, 0x44B52D02C7E14AF6, 1, 23, false},
      {kDown, 0x4340000000000000, 90071992547409930, -1, false},
      {kDown, 0x4340000000000000, 900719925474099300, -2, false},
      {kDown, 0x4340000000000000, 9007199254740993000, -3, false},
      {kDown, 0x4330000000000000, 45035996273704965, -1, false},  // 2^52 + 1/2
      // Next to them.
      {kUp, 0x4340000000000000, 90071992547409931, -1, false},
      {kDown, 0x4340000000000000, 90071992547409929, -1, false},
      {kUp, 0x4340000000000000, 9007199254740993001, -3, false},
      {kDown, 0x4340000000000000, 9007199254740992999, -3, false},
      {kUp, 0x4350000000000001, 18014398509481991, 0, false},
      {kDown, 0x4341C37937E08000, 1, 16, false},  // exact
      {kDown, 0x3FF0000000000000, 1, 0, false},
      // 2^63 + 1025, above the midpoint 2^63 + 1024 by less than the
      // product's 128 bits show of it in their top word.
      {kUp, 0x43E0000000000000, 9223372036854776833U, 0, false},
      {kUp, 0x3FB9999999999999, 1, -1, false},  // 0.1
      // Truncated: 1 + 2^-53 = 1.00000000000000011102230246251565... lies
      // inside (1.000000000000000111, 1.000000000000000112), and above and
      // below the other two intervals; so does 2^53 + 1 at the lower end of
      // (9007199254740993, 9007199254740994), which the product leaves.
      {kUndecided, 0x3FF0000000000000, 1000000000000000111, -18, true},
      {kDown, 0x3FF0000000000000, 1000000000000000100, -18, true},
      {kUp, 0x3FF0000000000000, 1000000000000000120, -18, true},
      {kUndecided, 0x4340000000000000, 9007199254740993, 0, true},
      // A significand of 64 bits, which the reach takes whole: 9.5 + 2^-50 =
      // 9.50000000000000088817841970012523... inside the interval.
      {kUndecided, 0x4023000000000000, 9500000000000000888U, -18, true},
      {kDown, 0x4023000000000000, 9500000000000000880U, -18, true},
      // The same with 9.5 + 3 * 2^-50 = 9.50000000000000266453525910037569...
      // in the upper half of the interval.
      {kUndecided, 0x4023000000000001, 9500000000000002664U, -18, true},
      // Subnormals: 2^-1075 = 2.4703282292062327208...e-324 is half the
      // smallest; 5e-324 lies just above the smallest, 7.5e-324 above the
      // midpoint 1.5 * 2^-1074 = 7.41e-324.
      {kDown, 0, 1, -324, false},
      {kUp, 0, 25, -325, false},
      {kUp, 0, 2470328229206233, -339, false},
      {kDown, 0, 2470328229206232, -339, false},
      {kUndecided, 0, 2470328229206232720, -342, true},
      {kUp, 0, 4940656458412465441, -342, false},
      {kDown, 1, 5, -324, false},
      {kUp, 1, 75, -325, false},
      {kDown, 0x000FFFFFFFFFFFFF, 22250738585072011, -324, false},  // the largest subnormal
      {kDown, 0x0010000000000000, 22250738585072014, -324, false},  // the smallest normal
      {kDown, 2, 9999999999999999999U, -342, false},                // the least exponent
      // The largest finite value, 1.7976931348623157081e308, the midpoint
      // above it, 1.7976931348623158079e308, and 2^1024 =
      // 1.7976931348623159077e308.
      {kUp, 0x7FEFFFFFFFFFFFFE, 17976931348623157, 292, false},
      {kDown, 0x7FEFFFFFFFFFFFFF, 17976931348623158, 292, false},
      {kUp, 0x7FEFFFFFFFFFFFFF, 17976931348623159, 292, false},
      // Just past 2^1024: the high power alone puts the product below it, with
      // the round bit set, so the largest finite value rounds up to infinity.
      {kUp, 0x7FEFFFFFFFFFFFFF, 17976931348623159078U, 289, false},
      // Past 2^1024 by more than half its unit: the round bit is set.
      {kDown, 0x7FF0000000000000, 17976931348623162, 292, false},
      {kDown, 0x7FF0000000000000, 2, 308, false},
      {kDown, 0x7FF0000000000000, 9999999999999999999U, 308, true},
  });
}

TEST(Product, FloatCases) {
  expect_product_cases<float>({
      // Exact ties: 2^24 + 1 between 2^24 and 2^24 + 2, 2^24 + 3, and
      // 33554450 = 2^25 + 18 between 2^25 + 16 and 2^25 + 20.
      {kDown, 0x4B800000, 16777217, 0, false},
      {kDown, 0x4B800001, 16777219, 0, false},
      {kDown, 0x4C000004, 3355445, 1, false},
      {kDown, 0x4B800000, 167772170, -1, false},
      {kDown, 0x4B800000, 1677721700000000000, -11, false},
      // 128 + 2^-17 = 16777217 * 2^-17, between 128 and 128 + 2^-16, with
      // the most negative exponent a tie can have in 64 bits.
      {kDown, 0x43000000, 12800000762939453125U, -17, false},
      {kUp, 0x4B800000, 167772171, -1, false},
      {kDown, 0x4B800000, 167772169, -1, false},
      {kUp, 0x4B800000, 1677721700000000001, -11, false},
      {kDown, 0x5A000000, 9007199254740993, 0, false},
      // Truncated: 1 + 2^-24 = 1.000000059604644775390625.
      {kUndecided, 0x3F800000, 1000000059604644775, -18, true},
      {kDown, 0x3F800000, 1000000059604644775, -18, false},
      {kUp, 0x3F800000, 1000000059604644776, -18, false},
      {kUndecided, 0x4B800000, 16777217, 0, true},
      // Subnormals: 2^-150 = 7.006e-46 is half the smallest, 2^-149 =
      // 1.4013e-45.
      {kUp, 0, 1, -45, false},
      {kDown, 0, 7, -46, false},
      {kUp, 0, 14, -46, false},
      {kDown, 1, 15, -46, false},
      // The largest finite value 3.40282347e38, the midpoint above it
      // 3.40282357e38.
      {kDown, 0x7F7FFFFF, 34028235, 31, false},
      {kUp, 0x7F7FFFFF, 34028236, 31, false},
      {kDown, 0x7F800000, 340282396, 30, false},  // past 2^128 with the round bit set
      {kDown, 0x7F800000, 4, 38, false},
  });
}

// ---------------------------------------------------------------------------
// The conversion: the digit comparison

template <class Float>
struct MidpointCase {
  typename detail::FloatTraits<Float>::Bits expected;
  std::string text;
  typename detail::FloatTraits<Float>::Bits candidate;
  bool cut_non_zero;
};

template <class Float>
void expect_midpoint_cases(const std::vector<MidpointCase<Float>>& cases) {
  for (const MidpointCase<Float>& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text.substr(0, 60) << "...\" (" << c.text.size()
                                    << " bytes)" << (c.cut_non_zero ? ", cut non-zero" : ""));
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
    detail::Decimal number{};
    const detail::ParseResult parsed = detail::parse_decimal(bytes, bytes + c.text.size(), number);
    ASSERT_EQ(parsed.end, bytes + c.text.size());
    EXPECT_EQ(detail::compare_with_midpoint<Float>(number.digits, number.exponent, c.cut_non_zero,
                                                   c.candidate),
              c.expected);
  }
}

// The text with its last digit one lower: "25" -> "24" ("20" -> "19" ...).
std::string one_lower(std::string text) {
  std::size_t at = text.find_last_of("123456789");
  text[at] = static_cast<char>(text[at] - 1);
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '0') text[i] = '9';
  }
  return text;
}

// On both sides of a half-way point and exactly on it, with and without
// non-zero digits cut past the text; the exact midpoints are those of the
// reference (odd * 2^q written out in full): 2^-1075 has 751 significant
// digits, (2^54 - 1) * 2^970 (above the largest double) 309.
TEST(DigitComparison, DoubleCases) {
  using physlaw::support::exact_decimal;
  const std::string half_smallest = exact_decimal(1, -1075);
  const std::string three_halves = exact_decimal(3, -1075);
  const std::string above_largest = exact_decimal((std::uint64_t{1} << 54) - 1, 970);
  const std::string far_zeros(100, '0');
  expect_midpoint_cases<double>({
      {0x4340000000000000, "9007199254740993", 0x4340000000000000, false},
      {0x4340000000000001, "9007199254740993", 0x4340000000000000, true},
      {0x4340000000000001, "9007199254740993.0000001", 0x4340000000000000, false},
      {0x4340000000000000, "9007199254740992.9999999", 0x4340000000000000, false},
      {0x4340000000000000, "900719925474099300000e-5", 0x4340000000000000, false},
      {0x4340000000000000, "0.9007199254740993e16", 0x4340000000000000, false},
      {0x4350000000000001, "1801439850948199e1", 0x4350000000000001, false},
      {0x4350000000000002, "1801439850948199000000000000000000001e-19", 0x4350000000000001, false},
      {0x44B52D02C7E14AF6, "1e23", 0x44B52D02C7E14AF6, false},
      // An integer part longer than the kept digits, decided past them.
      {0x4340000000000000, std::string("9007199254740993") + std::string(880, '0') + "e-880",
       0x4340000000000000, false},
      {0x4340000000000001, std::string("9007199254740993") + std::string(880, '0') + "1e-881",
       0x4340000000000000, false},
      {0x44B52D02C7E14AF7, "1e23", 0x44B52D02C7E14AF6, true},
      {0x44B52D02C7E14AF7, "1.00000000000000000000001e23", 0x44B52D02C7E14AF6, false},
      {0x44B52D02C7E14AF6, "0.99999999999999999999999e23", 0x44B52D02C7E14AF6, false},
      // Half the smallest subnormal: on it, past it by a digit after the
      // kept ones or by the cut, below it.
      {0, half_smallest, 0, false},
      {1, half_smallest, 0, true},
      {1, half_smallest + "1", 0, false},
      {0, half_smallest + far_zeros, 0, false},
      {1, half_smallest + far_zeros + "1", 0, false},
      {1, half_smallest + far_zeros, 0, true},
      {0, one_lower(half_smallest) + std::string(200, '9'), 0, false},
      {1, three_halves, 1, false},
      {2, three_halves + "000001", 1, false},
      {1, one_lower(three_halves) + "9", 1, false},
      // The midpoint above the largest finite value: on it (the largest
      // value), past it (infinity's bits), below it.
      {0x7FEFFFFFFFFFFFFF, above_largest, 0x7FEFFFFFFFFFFFFF, false},
      {0x7FF0000000000000, above_largest, 0x7FEFFFFFFFFFFFFF, true},
      {0x7FF0000000000000, above_largest + "." + std::string(600, '0') + "1", 0x7FEFFFFFFFFFFFFF,
       false},
      {0x7FEFFFFFFFFFFFFF, above_largest + "." + std::string(600, '0'), 0x7FEFFFFFFFFFFFFF, false},
      {0x7FEFFFFFFFFFFFFF, one_lower(above_largest) + "." + std::string(900, '9'),
       0x7FEFFFFFFFFFFFFF, false},
      {0x7FEFFFFFFFFFFFFF, std::string("0.") + above_largest + "e309", 0x7FEFFFFFFFFFFFFF, false},
      {0x7FF0000000000000, std::string("0.") + above_largest + "1e309", 0x7FEFFFFFFFFFFFFF, false},
  });
}

TEST(DigitComparison, FloatCases) {
  using physlaw::support::exact_decimal;
  const std::string half_smallest = exact_decimal(1, -150);
  const std::string above_largest = exact_decimal((std::uint64_t{1} << 25) - 1, 103);
  expect_midpoint_cases<float>({
      {0x4B800000, "16777217", 0x4B800000, false},
      {0x4B800001, "16777217", 0x4B800000, true},
      {0x4B800001, "16777217.00000000000000000000001", 0x4B800000, false},
      {0x4B800000, "16777216.99999999999999999999999", 0x4B800000, false},
      {0x4C000004, "3355445e1", 0x4C000004, false},
      {0x4C000005, "3355445.0000000000000000000000000000001e1", 0x4C000004, false},
      {0x3F800000, "1.000000059604644775390625", 0x3F800000, false},
      {0x3F800001, "1.000000059604644775390625", 0x3F800000, true},
      {0x3F800000, std::string("1.000000059604644775390624") + std::string(850, '9'), 0x3F800000,
       false},
      {0x3F800001, std::string("1.000000059604644775390625") + std::string(850, '0') + "1",
       0x3F800000, false},
      {0, half_smallest, 0, false},
      {1, half_smallest + "1", 0, false},
      {1, half_smallest + std::string(800, '0'), 0, true},
      {0, one_lower(half_smallest) + std::string(900, '9'), 0, false},
      {0x7F7FFFFF, above_largest, 0x7F7FFFFF, false},
      {0x7F800000, above_largest + ".1", 0x7F7FFFFF, false},
      {0x7F800000, above_largest, 0x7F7FFFFF, true},
      {0x7F7FFFFF, one_lower(above_largest) + "." + std::string(850, '9'), 0x7F7FFFFF, false},
  });
}

// ---------------------------------------------------------------------------
// The conversion as a whole

// The decimal of a text, as the grammar reads it.
detail::Decimal decimal_of(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  detail::Decimal number{};
  static_cast<void>(detail::parse_decimal(bytes, bytes + text.size(), number));
  return number;
}

// Directed cases of to_nearest, through every way: zeros and their signs,
// saturated exponents and the ends of the product's range, ties, truncated
// significands, and quotients that a division to 64 bits and then to 53
// rounds one unit off (the x87 unit of 32-bit x86).
TEST(ToNearest, DirectedCases) {
  struct Case {
    double as_double;
    float as_float;
    std::string text;
  };
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0x1.000001p24, 0x1p24f, "16777217"},
      {-0x1.000001p24, -0x1p24f, "-16777217"},
      {0x1p53, 0x1p53f, "9007199254740993"},
      {0x1.0000000000001p53, 0x1p53f, "9007199254740995"},
      {0x1.0000000000001p63, 0x1p63f, "9223372036854776833"},
      {1e308, kFloatInfinity, "1e308"},
      {0x1.3000000000001p3, 9.5f, "9.5000000000000008882"},
      {0x1.3p3, 9.5f, "9.5000000000000008881"},
      {0x1.3000000000002p3, 9.5f, "9.5000000000000026646"},
      {0x1.3000000000001p3, 9.5f, "9.5000000000000026645"},
      {0x1.0000000000001p53, 0x1p53f, "9007199254740993.00000000000000000001"},
      {-0x1.0000000000001p53, -0x1p53f, "-9007199254740993000000000000000000001e-21"},
      {0x1p53, 0x1p53f, "90071992547409930e-1"},
      {9007199254740994.0, 0x1p53f, "90071992547409931e-1"},
      {0x1.000001p24, 0x1.000002p24f, "16777217.000000000000000000001"},
      {0x1p-1, 0x1p-1f, "5e-1"},
      {-0x1.bd6162ae864cfp-28, -0x1.bd6162p-28f, "-6481138e-15"},
      {0x1.2467f711b486fp-47, 0x1.2467f8p-47f, "81159e-19"},
      {0x1.6c2dc9ccc509fp+9, 0x1.6c2dcap+9f, "7283577209436516e-13"},
      {0.0, 0.0f, "0"},
      {-0.0, -0.0f, "-0"},
      {-0.0, -0.0f, "-0.00000000000"},
      {0.0, 0.0f, "0.000000000000000000000000"},
      {0.0, 0.0f, "0e400"},
      {kInfinity, kFloatInfinity, "1e1099511627776"},
      {-kInfinity, -kFloatInfinity, "-1e99999999999999999999"},
      {0.0, 0.0f, "1e-1099511627776"},
      {-0.0, -0.0f, "-1.5e-99999999999999999999"},
      {0x1.78287f49c4a1dp129, kFloatInfinity, "1e39"},
      {0x1.244ce242c5561p-153, 0.0f, "1e-46"},
      {0.0, 0.0f, "9999999999999999999e-343"},
      {0x0.0000000000002p-1022, 0.0f, "99999999999999999999e-343"},
      {kInfinity, kFloatInfinity, "1e309"},
      {0x1.fffffffffffffp1023, kFloatInfinity, "1.7976931348623158e308"},
      {kInfinity, kFloatInfinity, "1.7976931348623159e308"},
      {kInfinity, kFloatInfinity, "1.7976931348623162e308"},
      {3.40282396e38, kFloatInfinity, "3.40282396e38"},
      {1.4e-45, 0x1p-149f, "1.4e-45"},
      {3.4028235e38, 0x1.fffffep127f, "3.4028235e38"},
      {3.4028236e38, kFloatInfinity, "3.4028236e38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
    const detail::Decimal number = decimal_of(c.text);
    EXPECT_EQ(hex_bits(detail::to_nearest<double>(number)), hex_bits(c.as_double));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(detail::to_nearest<float>(number)),
              std::bit_cast<std::uint32_t>(c.as_float));
  }
}

// The agreement of the ways on one text: to_nearest gives the exact
// reference's bits; and where the product decides, the digit comparison
// given the product's lower neighbour gives the same bits.
template <class Float>
testing::AssertionResult ways_agree(const std::string& text, int& decided) {
  using Bits = typename detail::FloatTraits<Float>::Bits;
  using Format = detail::BinaryFormat<Float>;
  const detail::Decimal number = decimal_of(text);
  const Float expected = physlaw::support::reference_reading<Float>(text);
  const Float got = detail::to_nearest<Float>(number);
  if (std::bit_cast<Bits>(got) != std::bit_cast<Bits>(expected)) {
    return testing::AssertionFailure() << "to_nearest " << hex_bits(static_cast<double>(got))
                                       << ", reference " << hex_bits(static_cast<double>(expected));
  }
  if (number.significand == 0 || number.exponent < Format::kMinExponent ||
      number.exponent > Format::kMaxExponent) {
    return testing::AssertionSuccess();
  }
  Bits below = 0;
  const detail::Product product = detail::product_conversion<Float>(
      number.significand, static_cast<int>(number.exponent), number.truncated, below);
  constexpr Bits kInfinity = std::bit_cast<Bits>(std::numeric_limits<Float>::infinity());
  if (product == detail::Product::kUndecided || below == kInfinity) {
    return testing::AssertionSuccess();
  }
  ++decided;
  const Bits by_product = below + (product == detail::Product::kUp ? 1 : 0);
  const Bits magnitude = std::bit_cast<Bits>(std::fabs(expected));
  if (by_product != magnitude) {
    return testing::AssertionFailure()
           << "the product decides " << std::hex << by_product << ", reference " << magnitude;
  }
  const Bits by_digits =
      detail::compare_with_midpoint<Float>(number.digits, number.exponent, false, below);
  if (by_digits != by_product) {
    return testing::AssertionFailure() << "the digit comparison gives " << std::hex << by_digits
                                       << ", the product " << by_product;
  }
  return testing::AssertionSuccess();
}

// The digits of the midpoint above a random finite double or float, as
// odd * 2^q written out, for texts next to it.
template <class Float>
std::string random_midpoint(std::mt19937_64& random) {
  using Bits = typename detail::FloatTraits<Float>::Bits;
  // The bits of a positive value: all but the sign bit drawn.
  constexpr int kDropped = 65 - 8 * static_cast<int>(sizeof(Bits));
  Float upper = 0;
  do {
    upper = std::bit_cast<Float>(static_cast<Bits>(random() >> kDropped));
  } while (!std::isfinite(upper) || upper == 0);
  std::uint64_t odd = 0;
  int q = 0;
  physlaw::support::midpoint_below(upper, odd, q);
  return physlaw::support::exact_decimal(odd, q);
}

// Random (significand, exponent) pairs over the whole range and beyond it,
// and the first 19 digits of random midpoints and the numbers next to them.
template <class Float>
void expect_random_pairs_agree(std::uint64_t seed) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  using Format = detail::BinaryFormat<Float>;
  std::mt19937_64 random(seed);
  int decided = 0;
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    std::string text;
    if (i % 2 == 0) {
      const std::uint64_t significand = random() >> (random() % 64);
      const int span = Format::kMaxExponent - Format::kMinExponent + 40;
      const int exponent = Format::kMinExponent - 20 + static_cast<int>(random() % span);
      text = std::string(i % 4 == 0 ? "-" : "") + std::to_string(significand) + "e" +
             std::to_string(exponent);
    } else {
      std::string digits = random_midpoint<Float>(random);
      const auto keep = static_cast<std::size_t>(1 + random() % 19);
      const std::size_t point = digits.find('.');
      if (point != std::string::npos) digits.erase(point, 1);
      const std::size_t first = digits.find_first_not_of('0');
      // The digits from the first significant one, and the exponent that
      // keeps their value.
      const auto integer_digits =
          static_cast<std::int64_t>(point == std::string::npos ? digits.size() : point);
      std::string kept = digits.substr(first, keep);
      std::int64_t exponent = integer_digits - static_cast<std::int64_t>(first + kept.size());
      if (i % 3 == 1) kept = std::to_string(std::stoull(kept) + 1);
      text = kept + "e" + std::to_string(exponent);
    }
    const testing::AssertionResult agree = ways_agree<Float>(text, decided);
    if (!agree) {
      ADD_FAILURE() << text << ": " << agree.message();
      ++failures;
    }
  }
  EXPECT_GT(decided, 10000);
}

TEST(Agreement, RandomPairsDouble) {
  expect_random_pairs_agree<double>(530);
}

TEST(Agreement, RandomPairsFloat) {
  expect_random_pairs_agree<float>(240);
}

// Random texts of 20 to 900 digits: random digits, and random midpoints cut
// anywhere, then kept as they are, one lower in their last digit, or with
// zeros or a last non-zero digit appended.
template <class Float>
void expect_long_texts_agree(std::uint64_t seed) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 random(seed);
  int decided = 0;
  int failures = 0;
  for (int i = 0; i < 1500 && failures < 10; ++i) {
    std::string text;
    const auto length = static_cast<std::size_t>(20 + random() % 881);
    if (i % 3 == 0) {
      text += static_cast<char>('1' + random() % 9);
      for (std::size_t d = 1; d < length; ++d)
        text += static_cast<char>('0' + random() % 10);
      const int span = std::is_same_v<Float, float> ? 90 : 700;
      text += 'e';
      text +=
          std::to_string(static_cast<int>(random() % span) - span / 2 - static_cast<int>(length));
    } else {
      const std::string midpoint = random_midpoint<Float>(random);
      text = midpoint.substr(0, std::max<std::size_t>(length, midpoint.find('.') + 1));
      if (text.back() == '.') text.pop_back();
      switch (random() % 4) {
        case 0:
          break;
        case 1:
          if (text.find_first_of("123456789") != std::string::npos) text = one_lower(text);
          break;
        case 2:
          text += text.find('.') == std::string::npos ? ".000" : "000";
          break;
        default:
          text += text.find('.') == std::string::npos ? ".0001" : "0001";
          break;
      }
    }
    const testing::AssertionResult agree = ways_agree<Float>(text, decided);
    if (!agree) {
      ADD_FAILURE() << text.substr(0, 80) << "... (" << text.size()
                    << " bytes): " << agree.message();
      ++failures;
    }
  }
  EXPECT_GT(decided, 300);
}

TEST(Agreement, LongTextsDouble) {
  expect_long_texts_agree<double>(900);
}

TEST(Agreement, LongTextsFloat) {
  expect_long_texts_agree<float>(20);
}

}  // namespace
