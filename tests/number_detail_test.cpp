// The number engine's arithmetic and tables, piece by piece: the 128-bit
// arithmetic, the decoder of IEEE bits, the big integer, the notation's
// leading digits and the power table under them (checked over every binary
// exponent and entry by entry). The conversion of decimal texts, which
// stands on them, is tested in real_conversion_test.cpp; the grammar in
// decimal_grammar_test.cpp.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "number/detail/big_integer.h"
#include "number/detail/ieee.h"
#include "number/detail/leading_digits.h"
#include "number/detail/powers.h"
#include "number/detail/powers_of_ten.h"
#include "number/detail/uint128.h"
#include "support/notation_reference.h"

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

}  // namespace
