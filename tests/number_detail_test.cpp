// The number engine's detail layer, piece by piece: the 128-bit arithmetic,
// the decoder of IEEE bits, the big integer, the notation's leading digits
// (fast way, exact way and the integer test between them) and the two ways
// of the conversion. The fast and the slow ways are checked against each
// other and against exact references, so that a fault in a slow way shows
// even though the fast way hides it from every result.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "number/decimal_conversion.h"
#include "number/detail/big_integer.h"
#include "number/detail/exact_conversion.h"
#include "number/detail/fast_conversion.h"
#include "number/detail/ieee.h"
#include "number/detail/leading_digits.h"
#include "number/detail/uint128.h"
#include "number/real_reader.h"
#include "stream/byte_source.h"

namespace {

using physlaw::number::DecimalNumber;
using physlaw::number::kValueDigits;
namespace detail = physlaw::number::detail;

std::string hex_bits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

// ---------------------------------------------------------------------------
// 128-bit arithmetic

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(Uint128, MultiplyAndDivideCases) {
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

  struct Quotient {
    detail::Uint128 n;
    std::uint64_t divisor, quotient, remainder;
  };
  const Quotient quotients[] = {
      {{1, 0}, 3, 0x5555555555555555, 1},
      {{0, 100}, 7, 14, 2},
      {{0, kMax64}, 1, kMax64, 0},
      {{kMax64 - 1, kMax64}, kMax64, kMax64, kMax64 - 1},  // the largest quotient
      {{0x8000000000000000, 0}, 0x8000000000000001, 0xFFFFFFFFFFFFFFFE, 2},
      {{3, 0x4B6D0D5D1D8A6A20}, 1220703125, 0xB978A972B, 0x1621D19},
  };
  for (const Quotient& q : quotients) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << q.n.high << ":" << q.n.low << " / " << q.divisor);
    std::uint64_t remainder = 0;
    EXPECT_EQ(detail::divide(q.n, q.divisor, remainder), q.quotient);
    EXPECT_EQ(remainder, q.remainder);
  }
}

#if defined(__SIZEOF_INT128__)
// Against the compiler's own 128-bit type: with PHYSLAW_PORTABLE_INT128 the
// functions use their portable code, and this compares it with __int128.
TEST(Uint128, RandomOperandsAgreeWithTheCompilersType) {
  __extension__ typedef unsigned __int128 Wide;
  std::mt19937_64 random(1128);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t a = random() >> (random() % 64);
    std::uint64_t b = random() >> (random() % 64);
    Wide product = static_cast<Wide>(a) * b;
    detail::Uint128 got = detail::multiply(a, b);
    ASSERT_EQ(got.high, static_cast<std::uint64_t>(product >> 64)) << a << " * " << b;
    ASSERT_EQ(got.low, static_cast<std::uint64_t>(product)) << a << " * " << b;

    std::uint64_t divisor = (random() >> (random() % 64)) | 1;
    detail::Uint128 n{random() % divisor, random()};
    Wide dividend = (static_cast<Wide>(n.high) << 64) | n.low;
    std::uint64_t remainder = 0;
    ASSERT_EQ(detail::divide(n, divisor, remainder), static_cast<std::uint64_t>(dividend / divisor))
        << n.high << ":" << n.low << " / " << divisor;
    ASSERT_EQ(remainder, static_cast<std::uint64_t>(dividend % divisor));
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
  EXPECT_TRUE(detail::big_equal(n, m));  // 2^20 * 5^20 = 10^20
  EXPECT_EQ(detail::bit_length(detail::big_from<8>(std::uint64_t{1} << 32)), 33);
  EXPECT_EQ(detail::bit_length(detail::big_from<8>(0)), 0);
  Number two_70 = detail::big_from<8>(1);
  detail::shift_left(two_70, 70);
  EXPECT_EQ(detail::bits_from(two_70, 10), std::uint64_t{1} << 60);
  EXPECT_FALSE(detail::low_bits_zero(detail::big_from<8>(3), 1));
  EXPECT_TRUE(detail::low_bits_zero(two_70, 70));
  EXPECT_FALSE(detail::low_bits_zero(two_70, 71));

  // Past the capacity: overflow, and an overflowed number equals nothing.
  detail::BigInteger<2> small = detail::big_from<2>(kMax64);
  detail::multiply_add(small, 2, 0);
  EXPECT_TRUE(small.overflow);
  EXPECT_FALSE(detail::big_equal(small, small));
  detail::BigInteger<2> shifted = detail::big_from<2>(1);
  detail::shift_left(shifted, 64);
  EXPECT_TRUE(shifted.overflow);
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
    EXPECT_TRUE(
        leading_digits_are(detail::leading_digits_exact(c.value), expected, c.value, "exact"));
    detail::LeadingDigits fast{};
    ASSERT_TRUE(detail::leading_digits_fast(c.value, fast)) << hex_bits(c.value);
    EXPECT_TRUE(leading_digits_are(fast, expected, c.value, "fast"));
  }
}

// The exact way, alone, over random values, over integers of 21 to 25
// digits and over short binary fractions: those are where a rounding to 20
// digits can carry into the 18th while the exact value has too few digits to
// show it at any longer precision, so each kind must meet the full
// expansion.
TEST(LeadingDigits, ExactWayMatchesTheReference) {
  std::mt19937_64 random(20261222);
  int carries = 0;
  int failures = 0;
  auto check = [&](double value) {
    if (twenty_digits_carry(value)) ++carries;
    if (!leading_digits_are(detail::leading_digits_exact(value), reference_leading_digits(value),
                            value, "exact")) {
      ADD_FAILURE() << "seed 20261222: exact way of " << hex_bits(value);
      ++failures;
    }
  };
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    double value = std::bit_cast<double>(random() >> 1);  // positive
    if (std::isfinite(value) && value != 0) check(value);
    // An integer from 10^20 to 10^25, and m * 2^-q for q up to 12.
    std::uint64_t mantissa = (random() >> 11) | (std::uint64_t{1} << 52);
    check(std::ldexp(static_cast<double>(mantissa), 15 + static_cast<int>(random() % 31)));
    check(std::ldexp(static_cast<double>(mantissa), -static_cast<int>(random() % 13)));
  }
  EXPECT_GT(carries, 500) << "too few values where the 20-digit rounding carries";
}

// The fast way agrees with the exact one wherever it answers, and leaves
// none of these undecided.
TEST(LeadingDigits, FastWayAgreesWithTheExactWay) {
  std::mt19937_64 random(1812);
  int undecided = 0;
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 10; ++i) {
    double value = std::bit_cast<double>(random() >> 1);
    if (i % 3 == 1) {
      value = static_cast<double>(random() % 32768) / (static_cast<double>(random() % 32768) + 1.0);
    }
    if (i % 3 == 2) value = static_cast<float>(value);
    if (!std::isfinite(value) || value == 0) continue;
    detail::LeadingDigits fast{};
    if (!detail::leading_digits_fast(value, fast)) {
      ++undecided;
      continue;
    }
    if (!leading_digits_are(fast, detail::leading_digits_exact(value), value, "fast")) {
      ADD_FAILURE() << "seed 1812, draw " << i;
      ++failures;
    }
  }
  EXPECT_EQ(undecided, 0);
}

// The exact decimal digits of mantissa * 2^exponent * 10^k, independent of
// the code: the digits of mantissa * 2^exponent (times 5^-exponent for a
// negative exponent, with that many places after the point), then the point
// moved by k. True when no non-zero digit is left after the point.
bool is_integer_reference(std::uint64_t mantissa, int exponent, int k) {
  std::vector<int> digits;  // least significant first
  for (std::uint64_t rest = mantissa; rest != 0; rest /= 10)
    digits.push_back(static_cast<int>(rest % 10));
  auto multiply = [&](int factor) {
    int carry = 0;
    for (int& digit : digits) {
      int product = digit * factor + carry;
      digit = product % 10;
      carry = product / 10;
    }
    for (; carry != 0; carry /= 10)
      digits.push_back(carry % 10);
  };
  for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i)
    multiply(exponent < 0 ? 5 : 2);
  int fraction = (exponent < 0 ? -exponent : 0) - k;  // places after the point
  for (int i = 0; i < fraction && i < static_cast<int>(digits.size()); ++i) {
    if (digits[static_cast<std::size_t>(i)] != 0) return false;
  }
  return true;
}

TEST(LeadingDigits, ScaledIsIntegerMatchesExactArithmetic) {
  constexpr std::uint64_t kFive27 = 7450580596923828125ULL;
  struct Case {
    std::uint64_t mantissa;
    int exponent;
    int k;
    bool expected;
  };
  const Case cases[] = {
      {2 * kFive27, 26, -27, true},   // 10^27 * 10^-27
      {2 * kFive27, 25, -27, false},  // 10^27 / 2 * 10^-27
      {kFive27, 27, -27, true},       // the largest power of five that fits
      {kFive27 - 2, 27, -27, false},
      {3, 0, -1, false},
      {10, 0, -1, true},
      {5, 1, -1, true},
      {5, 0, -1, false},  // 0.5
      {std::uint64_t{1} << 63, 0, -1, false},
      {std::uint64_t{5} << 60, 0, -2, false},  // 2^58 / 5
      {std::uint64_t{25} << 58, 0, -2, true},
      {1, 100, -28, false},  // 5^28 cannot divide a 64-bit mantissa
      {1000, 0, 0, false},   // k >= 0 is never asked
      {1000, 0, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mantissa << " * 2^" << c.exponent << " * 10^" << c.k);
    EXPECT_EQ(detail::scaled_is_integer(c.mantissa, c.exponent, c.k), c.expected);
    if (c.k < 0) {
      EXPECT_EQ(is_integer_reference(c.mantissa, c.exponent, c.k), c.expected);
    }
  }
  // Random multiples of powers of five and ten, normalized as the fast way
  // hands them over, and random mantissas.
  std::mt19937_64 random(27);
  int integers = 0;
  for (int i = 0; i < 20000; ++i) {
    int j = 1 + static_cast<int>(random() % 27);
    std::uint64_t factor = 1;
    for (int p = 0; p < j; ++p)
      factor *= 5;
    std::uint64_t mantissa = random();
    if (i % 2 == 0) mantissa = factor * (1 + random() % (kMax64 / factor));
    int exponent = static_cast<int>(random() % 80) - 40;
    bool expected = is_integer_reference(mantissa, exponent, -j);
    integers += expected ? 1 : 0;
    ASSERT_EQ(detail::scaled_is_integer(mantissa, exponent, -j), expected)
        << mantissa << " * 2^" << exponent << " * 10^-" << j;
  }
  EXPECT_GT(integers, 1000);
}

// ---------------------------------------------------------------------------
// The conversion's two ways

DecimalNumber read(const std::string& text) {
  physlaw::stream::ByteSource source = physlaw::stream::memory_source(text.data(), text.size());
  DecimalNumber number;
  EXPECT_TRUE(physlaw::number::read_decimal(source, number)) << text;
  return number;
}

TEST(Conversion, FastWayCases) {
  double value = 0;
  EXPECT_TRUE(detail::convert_fast(read("0.5"), value));
  EXPECT_EQ(value, 0.5);
  EXPECT_TRUE(detail::convert_fast(read("-0"), value));
  EXPECT_TRUE(std::signbit(value));
  EXPECT_TRUE(detail::convert_fast(read("9007199254740993"), value));
  EXPECT_EQ(value, 0x1p53);
  value = 1.5;
  EXPECT_FALSE(detail::convert_fast(read("1e28"), value));
  EXPECT_FALSE(detail::convert_fast(read("1e-28"), value));
  // 20 digits whose first 19 do not decide: 9007199254740993 is a tie.
  EXPECT_FALSE(detail::convert_fast(read("90071992547409930001e-4"), value));
  EXPECT_EQ(value, 1.5) << "a refusal leaves the target";
  float single = 0;
  EXPECT_TRUE(detail::convert_fast(read("16777217"), single));
  EXPECT_EQ(single, 0x1p24f);
  EXPECT_EQ(detail::round_binary<float>((1U << 25) + 2, 0, false), 0x1p25f);
  EXPECT_EQ(detail::round_binary<float>((1U << 25) + 2, 0, true), 0x1.000002p25f);
}

// Random numbers of up to 40 digits with powers of ten around the fast
// range: wherever the fast way answers, the exact way gives the same bits.
TEST(Conversion, FastWayAgreesWithTheExactWay) {
  std::mt19937_64 random(4040);
  int answered = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string text = i % 2 == 0 ? "-" : "";
    int count = 1 + static_cast<int>(random() % (i % 4 == 0 ? 40 : 19));
    text += static_cast<char>('1' + random() % 9);
    for (int d = 1; d < count; ++d)
      text += static_cast<char>('0' + random() % 10);
    if (i % 5 == 0) text.append(static_cast<std::size_t>(random() % 25), '0');
    // Appended piece by piece: for "literal" + std::string&&, GCC 12 at -O3
    // warns of an overlapping copy that cannot happen (-Wrestrict).
    text += 'e';
    text += std::to_string(static_cast<int>(random() % 80) - 50);
    DecimalNumber number = read(text);
    double as_double = 0;
    float as_float = 0;
    if (detail::convert_fast(number, as_double)) {
      ++answered;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(as_double),
                std::bit_cast<std::uint64_t>(detail::convert_exact_double(number)))
          << text;
    }
    if (detail::convert_fast(number, as_float)) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(as_float),
                std::bit_cast<std::uint32_t>(detail::convert_exact_float(number)))
          << text;
    }
  }
  EXPECT_GT(answered, 30000);
}

}  // namespace
