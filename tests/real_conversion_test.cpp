// The conversion of decimal texts to the nearest float and double (ties
// toward zero), stage by stage and as a whole. First on the decimal that
// the grammar gives: the exact quotient, the product with the power table,
// the digit comparison, and to_nearest through every way, the ways against
// each other and against the exact reference. Then the whole reading of
// reals through the streams (scan_float, scan_double), from memory and in
// pieces: exact ties and the texts next to them, randomized texts against
// the exact reference, shortest round trips, long input and far exponents,
// both sides of the short-number path. The grammar itself is tested in
// decimal_grammar_test.cpp, the arithmetic and tables under the conversion
// in number_detail_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "number/detail/binary_conversion.h"
#include "number/detail/decimal.h"
#include "number/detail/decimal_parse.h"
#include "number/detail/digit_comparison.h"
#include "number/detail/ieee.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "support/chunked_source.h"
#include "support/float_bits.h"
#include "support/notation_reference.h"
#include "support/reading_reference.h"

namespace {

using physlaw::number::detail::kKeptDigits;
using physlaw::stream::begin_read_call;
using physlaw::stream::ByteSource;
using physlaw::stream::memory_source;
using physlaw::stream::scan_double;
using physlaw::stream::scan_float;
using physlaw::support::ChunkedSource;
using physlaw::support::Decimal;
using physlaw::support::exact_decimal;
using physlaw::support::is_midpoint_below;
using physlaw::support::midpoint_below;
using physlaw::support::parse_decimal;

namespace detail = physlaw::number::detail;
using physlaw::support::bits_of;
using physlaw::support::hex;
using physlaw::support::hex_bits;
using physlaw::support::shortened;

// ---------------------------------------------------------------------------
// The conversion's stages, on the decimal the grammar gives: the exact
// quotient, the product with the power table, the digit comparison.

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
    EXPECT_EQ(bits_of(value), bits_of(exact ? c.value : 1.5f));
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
    if (c.product == Product::kUndecided) {
      EXPECT_EQ(static_cast<int>(product), static_cast<int>(Product::kUndecided));
      EXPECT_EQ(bits, c.bits) << std::hex << bits;  // the lower neighbour, for the comparison
    } else {
      // Decided: the bits and the step up give the nearest value, whichever
      // of them holds the rounding (the first pass rounds the bits itself).
      ASSERT_NE(static_cast<int>(product), static_cast<int>(Product::kUndecided));
      const auto nearest = bits + static_cast<decltype(bits)>(product);
      EXPECT_EQ(nearest, c.bits + static_cast<decltype(bits)>(c.product)) << std::hex << nearest;
    }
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
    EXPECT_EQ(bits_of(detail::to_nearest<float>(number)), bits_of(c.as_float));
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

// ---------------------------------------------------------------------------
// The whole reading of reals, through the streams

template <class Float>
struct FloatKind;

template <>
struct FloatKind<float> {
  using Bits = std::uint32_t;
  static constexpr const char* kName = "float";
  static constexpr float kSentinel = physlaw::support::kFloatSentinel;
  static bool scan(ByteSource& source, float& out) { return scan_float(source, out); }
};

template <>
struct FloatKind<double> {
  using Bits = std::uint64_t;
  static constexpr const char* kName = "double";
  static constexpr double kSentinel = physlaw::support::kDoubleSentinel;
  static bool scan(ByteSource& source, double& out) { return scan_double(source, out); }
};

// Reads `text` followed by `after` with scan_float or scan_double, over memory
// (chunk 0) or `chunk` bytes per refill, and checks that the read succeeds,
// takes exactly `text` and gives `expected` bit for bit.
template <class Float>
testing::AssertionResult reads_as(std::string_view text, Float expected, std::size_t chunk = 0,
                                  std::string_view after = "") {
  using Kind = FloatKind<Float>;
  std::string input(text);
  input += after;
  ChunkedSource chunked(input, chunk);
  ByteSource memory = memory_source(input.data(), input.size());
  ByteSource& source = chunk != 0 ? chunked.source() : memory;
  begin_read_call(source);
  Float value = Kind::kSentinel;
  if (!Kind::scan(source, value)) {
    return testing::AssertionFailure()
           << Kind::kName << " read of \"" << shortened(text) << "\" failed";
  }
  std::string rest = physlaw::support::rest_of(source);
  if (rest != after) {
    return testing::AssertionFailure()
           << Kind::kName << " read of \"" << shortened(text) << "\" left \"" << shortened(rest)
           << "\", expected \"" << after << "\"";
  }
  if (bits_of(value) != bits_of(expected)) {
    return testing::AssertionFailure()
           << Kind::kName << " \"" << shortened(text) << "\" read as " << hex(value)
           << ", expected " << hex(expected) << (chunk != 0 ? " (chunked source)" : "");
  }
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The exact reference (tests/support), on values it must know

TEST(ExactDecimal, KnownExpansions) {
  EXPECT_EQ(exact_decimal(1, -1), "0.5");
  EXPECT_EQ(exact_decimal(3, -2), "0.75");
  EXPECT_EQ(exact_decimal(1, -4), "0.0625");
  EXPECT_EQ(exact_decimal(3, 2), "12");
  EXPECT_EQ(exact_decimal(16777217, 0), "16777217");
  EXPECT_EQ(exact_decimal(1, 64), "18446744073709551616");
  EXPECT_EQ(exact_decimal(1, -1075).size(), 1077U);
  EXPECT_EQ(exact_decimal(1, -1075).substr(0, 330), "0." + std::string(323, '0') + "24703");
}

// The expected reading of `text`; counts the exact ties in `ties`.
template <class Float>
Float reference_value(std::string_view text, int& ties) {
  bool tie = false;
  Float value = physlaw::support::reference_reading<Float>(text, &tie);
  ties += tie ? 1 : 0;
  return value;
}

TEST(ExactDecimal, ShortestTextOfAFloatThatIsATie) {
  // 3e+10 is the midpoint below the float 0x50DF8476 (ties to even takes the
  // even one above), and only of that float.
  bool tie = false;
  EXPECT_EQ(bits_of(physlaw::support::reference_reading<float>("3e+10", &tie)), 0x50DF8475U);
  EXPECT_TRUE(tie);
  EXPECT_TRUE(is_midpoint_below(parse_decimal("3e+10"), std::bit_cast<float>(0x50DF8476U)));
  EXPECT_FALSE(is_midpoint_below(parse_decimal("3e+10"), std::bit_cast<float>(0x50DF8475U)));
  const Decimal parsed = parse_decimal("-0.00120e+2");
  EXPECT_TRUE(parsed.negative);
  EXPECT_EQ(parsed.digits, "12");
  EXPECT_EQ(parsed.exponent, -2);
}

// ---------------------------------------------------------------------------
// Exact half-way texts

// `text` with `extra` digits appended to its fraction (before any exponent).
std::string with_more_fraction(std::string_view text, std::string_view extra) {
  std::size_t marker = text.find_first_of("eE");
  if (marker == std::string_view::npos) marker = text.size();
  std::string out(text.substr(0, marker));
  if (out.find('.') == std::string::npos) out += '.';
  out += extra;
  out += text.substr(marker);
  return out;
}

// "123456" -> "1.23456e5", for an integer text.
std::string as_scientific(std::string_view integer) {
  return std::string(integer.substr(0, 1)) + "." + std::string(integer.substr(1)) + "e" +
         std::to_string(integer.size() - 1);
}

template <class Float>
struct TieCase {
  std::string text;
  Float toward_zero;  // the expected reading
  Float away;         // the other neighbour, read for texts just above the tie
};

const std::uint64_t kDoubleMaxTie = (std::uint64_t{1} << 54) - 1;  // times 2^970
const std::string kDoubleMaxTieText = exact_decimal(kDoubleMaxTie, 970);
const std::string kFloatMaxTieText = exact_decimal((1U << 25) - 1, 103);

const std::vector<TieCase<double>> kDoubleTies = {
    {"9007199254740993", 0x1p53, 0x1.0000000000001p53},
    {"9007199254740995", 0x1.0000000000001p53, 0x1.0000000000002p53},
    {"-9007199254740993", -0x1p53, -0x1.0000000000001p53},
    {"-9007199254740995", -0x1.0000000000001p53, -0x1.0000000000002p53},
    {"+9007199254740993", 0x1p53, 0x1.0000000000001p53},
    {"9007199254740993.000000000000", 0x1p53, 0x1.0000000000001p53},
    {"9.007199254740993e15", 0x1p53, 0x1.0000000000001p53},
    {"9007199254740993e0", 0x1p53, 0x1.0000000000001p53},
    {"0.0000009007199254740993e+22", 0x1p53, 0x1.0000000000001p53},
    {"90071992547409930000E-4", 0x1p53, 0x1.0000000000001p53},
    {"00009007199254740993.", 0x1p53, 0x1.0000000000001p53},
    {".9007199254740995e16", 0x1.0000000000001p53, 0x1.0000000000002p53},
    // 10^23 = 5^23 * 2^23, and 5^23 has 54 bits: a tie whose lower neighbour
    // is even.
    {"1e23", 0x1.52d02c7e14af6p76, 0x1.52d02c7e14af7p76},
    {"100000000000000000000000", 0x1.52d02c7e14af6p76, 0x1.52d02c7e14af7p76},
    {"-1E+23", -0x1.52d02c7e14af6p76, -0x1.52d02c7e14af7p76},
    // Among the subnormals.
    {exact_decimal(1, -1075), 0.0, 0x1p-1074},
    {"-" + exact_decimal(1, -1075), -0.0, -0x1p-1074},
    {exact_decimal(3, -1075), 0x1p-1074, 0x1p-1073},
    {"-" + exact_decimal(3, -1075), -0x1p-1074, -0x1p-1073},
    {exact_decimal(7, -1075), 0x1.8p-1073, 0x1p-1072},
    {exact_decimal(3, -1075) + "000", 0x1p-1074, 0x1p-1073},
    {exact_decimal((std::uint64_t{1} << 53) - 1, -1075), 0x0.fffffffffffffp-1022, 0x1p-1022},
    // Largest finite value against the overflow threshold.
    {kDoubleMaxTieText, 0x1.fffffffffffffp1023, std::numeric_limits<double>::infinity()},
    {"-" + kDoubleMaxTieText, -0x1.fffffffffffffp1023, -std::numeric_limits<double>::infinity()},
    {kDoubleMaxTieText + ".000000", 0x1.fffffffffffffp1023,
     std::numeric_limits<double>::infinity()},
    {as_scientific(kDoubleMaxTieText), 0x1.fffffffffffffp1023,
     std::numeric_limits<double>::infinity()},
    // Across powers of two, and large.
    {exact_decimal(kDoubleMaxTie, -54), 0x1.fffffffffffffp-1, 0x1p0},
    {exact_decimal((std::uint64_t{1} << 53) + 3, -53), 0x1.0000000000001p0, 0x1.0000000000002p0},
    {exact_decimal((std::uint64_t{1} << 53) + 3, 47), 0x1.0000000000001p100, 0x1.0000000000002p100},
};

const std::vector<TieCase<float>> kFloatTies = {
    {"16777217", 0x1p24f, 0x1.000002p24f},
    {"16777219", 0x1.000002p24f, 0x1.000004p24f},
    {"-16777217", -0x1p24f, -0x1.000002p24f},
    {"-16777219", -0x1.000002p24f, -0x1.000004p24f},
    {"+16777217", 0x1p24f, 0x1.000002p24f},
    {"1.6777217e7", 0x1p24f, 0x1.000002p24f},
    {"16777217.000000000000", 0x1p24f, 0x1.000002p24f},
    {"167772170000000000000e-13", 0x1p24f, 0x1.000002p24f},
    {"0.16777217E+8", 0x1p24f, 0x1.000002p24f},
    {"0016777217.", 0x1p24f, 0x1.000002p24f},
    {"1677721.9e1", 0x1.000002p24f, 0x1.000004p24f},
    // Among the subnormals.
    {exact_decimal(1, -150), 0.0f, 0x1p-149f},
    {"-" + exact_decimal(1, -150), -0.0f, -0x1p-149f},
    {exact_decimal(3, -150), 0x1p-149f, 0x1p-148f},
    {exact_decimal(7, -150), 0x1.8p-148f, 0x1p-147f},
    {exact_decimal((1U << 24) - 1, -150), 0x1.fffffcp-127f, 0x1p-126f},
    // Largest finite value against the overflow threshold.
    {kFloatMaxTieText, 0x1.fffffep127f, std::numeric_limits<float>::infinity()},
    {"-" + kFloatMaxTieText, -0x1.fffffep127f, -std::numeric_limits<float>::infinity()},
    {as_scientific(kFloatMaxTieText), 0x1.fffffep127f, std::numeric_limits<float>::infinity()},
    // Across powers of two, and large.
    {exact_decimal((1U << 25) - 1, -25), 0x1.fffffep-1f, 0x1p0f},
    {exact_decimal((1U << 24) + 3, -24), 0x1.000002p0f, 0x1.000004p0f},
    {exact_decimal((1U << 24) + 3, 76), 0x1.000002p100f, 0x1.000004p100f},
};

template <class Float>
void check_ties(const std::vector<TieCase<Float>>& ties) {
  const std::string kFarZeros(1000, '0');
  const std::string kNearOne = std::string(29, '0') + "1";
  for (const TieCase<Float>& tie : ties) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      EXPECT_TRUE(reads_as(tie.text, tie.toward_zero, chunk));
      // Zeros past the digits that are kept still leave an exact tie.
      EXPECT_TRUE(reads_as(with_more_fraction(tie.text, kFarZeros), tie.toward_zero, chunk));
      // Just above the tie, near or far: away from zero.
      EXPECT_TRUE(reads_as(with_more_fraction(tie.text, kNearOne), tie.away, chunk));
      EXPECT_TRUE(reads_as(with_more_fraction(tie.text, kFarZeros + "1"), tie.away, chunk));
    }
  }
}

TEST(HalfWay, DoubleTiesGoTowardZero) {
  check_ties(kDoubleTies);
}

TEST(HalfWay, FloatTiesGoTowardZero) {
  check_ties(kFloatTies);
}

// The reference agrees with the table, so the randomized checks below rest on
// a tested tie rule.
TEST(HalfWay, ReferenceAgreesWithTheTables) {
  // from_chars rounds a tie up exactly when the lower neighbour is odd; only
  // then does the reference have to move it.
  int ties = 0;
  int odd_lower = 0;
  for (const auto& tie : kDoubleTies) {
    EXPECT_EQ(bits_of(reference_value<double>(tie.text, ties)), bits_of(tie.toward_zero))
        << shortened(tie.text);
    odd_lower += static_cast<int>(bits_of(std::fabs(tie.toward_zero)) % 2);
  }
  for (const auto& tie : kFloatTies) {
    EXPECT_EQ(bits_of(reference_value<float>(tie.text, ties)), bits_of(tie.toward_zero))
        << shortened(tie.text);
    odd_lower += static_cast<int>(bits_of(std::fabs(tie.toward_zero)) % 2);
  }
  EXPECT_EQ(ties, odd_lower);
  EXPECT_GT(odd_lower, 20);
}

// Regression: the non-zero tail past the kept digits was once passed on as
// one more digit at the kept digits' scale, so a number of more than
// kKeptDigits digits read as ten times its value ("0.333...", ten thousand
// digits, read as 3.33...).
TEST(DecimalConversion, TruncatedTailKeepsTheScale) {
  const std::string tenth = "0.1" + std::string(kKeptDigits, '0') + "1";
  EXPECT_TRUE(reads_as(tenth, 0x1.999999999999ap-4));
  EXPECT_TRUE(reads_as(tenth, 0x1.99999ap-4f));
  const std::string third = "0." + std::string(kKeptDigits + 1, '3');
  EXPECT_TRUE(reads_as(third, 0x1.5555555555555p-2));
  EXPECT_TRUE(reads_as(third, 0x1.555556p-2f));
  // More than 800 significant digits and a non-zero digit past them
  // ("16777217.000...0001" was read as 167772176.0f).
  const std::string zeros(800, '0');
  EXPECT_TRUE(reads_as("16777217." + zeros.substr(8) + "1", 16777218.0f));
  // The same digit first in a window of eight dropped digits.
  EXPECT_TRUE(reads_as("16777217." + zeros.substr(8) + "10000000", 16777218.0f));
  EXPECT_TRUE(reads_as("16777217." + zeros.substr(8) + "00000000" + "10000000", 16777218.0f));
  EXPECT_TRUE(reads_as("1." + zeros.substr(1) + "1", 1.0f));
  EXPECT_TRUE(reads_as("0.5" + zeros + "1", 0.5f));
  EXPECT_TRUE(reads_as("7" + zeros.substr(1) + "3e-800", 7.0f));
}

// ---------------------------------------------------------------------------
// Randomized checks

constexpr std::uint64_t kSeed = 0x5eed2024;

using Rng = std::mt19937_64;

int pick(Rng& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

bool chance(Rng& rng, int one_in) {
  return pick(rng, 1, one_in) == 1;
}

// Writes digits * 10^exponent (digits: first one non-zero) in one of many
// shapes with the same exact value: plain with the point anywhere, leading
// point, trailing point, leading and trailing zeros, scientific, an exponent
// with and without sign or with leading zeros, and a random sign.
std::string write_shape(Rng& rng, bool negative, const std::string& digits, std::int64_t exponent) {
  std::string text;
  if (negative) {
    text = "-";
  } else if (chance(rng, 3)) {
    text = "+";
  }
  const auto count = static_cast<std::int64_t>(digits.size());
  auto write_exponent = [&](std::int64_t value) {
    text += chance(rng, 2) ? 'e' : 'E';
    if (value < 0) {
      text += '-';
    } else if (chance(rng, 2)) {
      text += '+';
    }
    if (chance(rng, 8)) text += std::string(static_cast<std::size_t>(pick(rng, 1, 3)), '0');
    text += std::to_string(value < 0 ? -value : value);
  };
  int shape = pick(rng, 0, 3);
  if (shape == 0 && (exponent > 400 || exponent < -1200)) shape = 1;
  switch (shape) {
    case 0: {  // plain, no exponent
      if (chance(rng, 4)) text += std::string(static_cast<std::size_t>(pick(rng, 1, 4)), '0');
      std::int64_t point = count + exponent;  // digits before the point
      if (point >= count) {
        text += digits + std::string(static_cast<std::size_t>(point - count), '0');
        if (chance(rng, 3))
          text += "." + std::string(static_cast<std::size_t>(pick(rng, 0, 3)), '0');
      } else if (point <= 0) {
        if (chance(rng, 2)) text += '0';
        text += "." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        if (chance(rng, 4)) text += std::string(static_cast<std::size_t>(pick(rng, 1, 3)), '0');
      } else {
        text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                digits.substr(static_cast<std::size_t>(point));
        if (chance(rng, 4)) text += std::string(static_cast<std::size_t>(pick(rng, 1, 3)), '0');
      }
      break;
    }
    case 1: {  // scientific: d.ddd e x
      text += digits.substr(0, 1);
      if (count > 1 || chance(rng, 2)) text += "." + digits.substr(1);
      write_exponent(exponent + count - 1);
      break;
    }
    case 2: {  // leading and trailing zeros, the point anywhere, an exponent
      auto leading = static_cast<std::size_t>(chance(rng, 3) ? pick(rng, 1, 5) : 0);
      auto trailing = static_cast<std::size_t>(chance(rng, 3) ? pick(rng, 1, 5) : 0);
      std::string all = std::string(leading, '0') + digits + std::string(trailing, '0');
      auto point = static_cast<std::size_t>(pick(rng, 0, static_cast<int>(all.size())));
      text += all.substr(0, point) + "." + all.substr(point);
      write_exponent(exponent - static_cast<std::int64_t>(trailing) +
                     static_cast<std::int64_t>(all.size() - point));
      break;
    }
    default: {  // integer digits and an exponent
      auto trailing = static_cast<std::size_t>(chance(rng, 3) ? pick(rng, 1, 5) : 0);
      text += digits + std::string(trailing, '0');
      write_exponent(exponent - static_cast<std::int64_t>(trailing));
      break;
    }
  }
  return text;
}

std::string random_digits(Rng& rng, std::size_t count) {
  std::string digits(count, '0');
  int pattern = pick(rng, 0, 9);
  for (std::size_t i = 0; i < count; ++i) {
    if (pattern == 0) {
      digits[i] = i + 1 == count ? static_cast<char>('0' + pick(rng, 0, 9)) : '0';
    } else if (pattern == 1) {
      digits[i] = i + 1 == count ? static_cast<char>('0' + pick(rng, 0, 9)) : '9';
    } else {
      digits[i] = static_cast<char>('0' + pick(rng, 0, 9));
    }
  }
  digits[0] = static_cast<char>('0' + pick(rng, 1, 9));
  return digits;
}

std::size_t random_digit_count(Rng& rng) {
  static constexpr int kCounts[] = {1,  2,  3,  5,  7,  9,  12, 15, 16, 17, 17, 17, 18,
                                    19, 20, 20, 20, 25, 30, 39, 40, 40, 40, 60, 100};
  int roll = pick(rng, 0, 99);
  if (roll == 0) return 1000;
  if (roll == 1) return static_cast<std::size_t>(pick(rng, 700, 900));
  return static_cast<std::size_t>(kCounts[pick(rng, 0, static_cast<int>(std::size(kCounts)) - 1)]);
}

// A random real-number text of any shape whose value has about 10^magnitude,
// magnitude from `low` to `high`, and sometimes a far larger exponent.
std::string random_text(Rng& rng, int low, int high) {
  std::string digits = random_digits(rng, random_digit_count(rng));
  const auto count = static_cast<std::int64_t>(digits.size());
  std::int64_t exponent = pick(rng, low, high) - count;
  if (chance(rng, 100)) {
    std::int64_t far = 1;
    for (int i = pick(rng, 4, 15); i > 0; --i)
      far *= 10;
    exponent = chance(rng, 2) ? far : -far;
  }
  return write_shape(rng, chance(rng, 2), digits, exponent);
}

// Checks `text` against the reference for both types; counts failures.
void check_against_reference(const std::string& text, std::size_t chunk, int& failures, int& ties) {
  const char* after = chunk != 0 ? "x" : " ";
  auto failed = [&](testing::AssertionResult result) {
    if (result) return;
    ++failures;
    ADD_FAILURE() << "seed " << kSeed << ": " << result.message();
  };
  failed(reads_as(text, reference_value<float>(text, ties), chunk, after));
  failed(reads_as(text, reference_value<double>(text, ties), chunk, after));
}

TEST(RandomTexts, AgreeWithCorrectlyRoundedReference) {
  Rng rng(kSeed);
  int failures = 0;
  int ties = 0;
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    // Half of the texts near the float range, half across the double range.
    std::string text = i % 2 == 0 ? random_text(rng, -50, 45) : random_text(rng, -345, 330);
    std::size_t chunk = i % 8 == 0 ? static_cast<std::size_t>(pick(rng, 1, 64)) : 0;
    check_against_reference(text, chunk, failures, ties);
  }
  // Texts of a few digits at integer magnitudes are often exact float ties.
  EXPECT_GT(ties, 0);
}

// Texts at, just above and just below the midpoints between random
// neighbours: an exact tie reads as the neighbour nearer zero, the others as
// the nearer neighbour, whatever the number of digits.
template <class Float>
void check_near_midpoints() {
  using Bits = typename FloatKind<Float>::Bits;
  Rng rng(kSeed + sizeof(Float));
  const Bits kInfinityBits = bits_of(std::numeric_limits<Float>::infinity());
  int failures = 0;
  for (int i = 0; i < 50000 && failures < 10; ++i) {
    // A random positive upper neighbour, up to infinity (the overflow tie).
    auto bits = static_cast<Bits>(rng() % kInfinityBits + 1);
    Float upper = std::bit_cast<Float>(bits);
    Float lower = std::nextafter(upper, Float{0});
    std::uint64_t odd = 0;
    int q = 0;
    midpoint_below(upper, odd, q);
    Decimal midpoint = parse_decimal(exact_decimal(odd, q));

    std::string digits = midpoint.digits;
    std::int64_t exponent = midpoint.exponent;
    Float expected = lower;
    // The neighbours lie 2^q from the midpoint; a change below one unit of
    // the last digit and, for an integer midpoint, below 1 stays short of them.
    const std::size_t kMinimum =
        exponent >= 0 ? static_cast<std::size_t>(exponent) + 1 : std::size_t{0};
    auto random_length = [&] {
      return kMinimum +
             static_cast<std::size_t>(chance(rng, 2) ? pick(rng, 0, 5) : pick(rng, 0, 1200));
    };
    int variant = pick(rng, 0, 2);
    if (variant == 1) {  // above: zeros, then a non-zero digit
      std::size_t zeros = random_length();
      digits += std::string(zeros, '0') + static_cast<char>('0' + pick(rng, 1, 9));
      exponent -= static_cast<std::int64_t>(zeros) + 1;
      expected = upper;
    } else if (variant == 2) {  // below: one less in the last place, then nines
      --digits.back();          // the last digit is not zero
      std::size_t nines = random_length() + 1;
      digits += std::string(nines, '9');
      exponent -= static_cast<std::int64_t>(nines);
      if (digits[0] == '0') digits.erase(0, 1);
    }
    bool negative = chance(rng, 2);
    std::string text = write_shape(rng, negative, digits, exponent);
    std::size_t chunk = i % 8 == 0 ? static_cast<std::size_t>(pick(rng, 1, 64)) : 0;
    testing::AssertionResult result = reads_as(text, negative ? -expected : expected, chunk);
    if (!result) {
      ++failures;
      ADD_FAILURE() << "seed " << kSeed + sizeof(Float) << ", variant " << variant << ": "
                    << result.message();
    }
  }
}

TEST(RandomTexts, DoubleNearMidpoints) {
  check_near_midpoints<double>();
}

TEST(RandomTexts, FloatNearMidpoints) {
  check_near_midpoints<float>();
}

// The shortest text that std::to_chars writes for a value reads back as the
// same value, except where that text is the exact midpoint between the value
// and its neighbour nearer zero: to_chars may pick the midpoint when the
// value's mantissa is even (a reader that rounds ties to even takes it back),
// and this reader gives such a tie to the neighbour nearer zero. Large
// doubles with a spacing of 4 or more hit this often ("3.499591635115331e+16"
// lies half-way between two doubles).
template <class Float>
void check_shortest_round_trip() {
  using Bits = typename FloatKind<Float>::Bits;
  Rng rng(kSeed + 2 * sizeof(Float));
  int failures = 0;
  int midpoints = 0;
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    auto value = std::bit_cast<Float>(static_cast<Bits>(rng()));
    if (!std::isfinite(value)) continue;
    char buffer[64];
    std::to_chars_result written = i % 2 == 0 ? std::to_chars(buffer, buffer + sizeof buffer, value)
                                              : std::to_chars(buffer, buffer + sizeof buffer, value,
                                                              std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    Float expected = value;
    if (value != 0 && is_midpoint_below(parse_decimal(text), std::fabs(value))) {
      ++midpoints;
      expected = std::nextafter(value, Float{0});
    }
    testing::AssertionResult result = reads_as(text, expected);
    if (!result) {
      ++failures;
      ADD_FAILURE() << "seed " << kSeed + 2 * sizeof(Float) << ": " << result.message();
    }
  }
  // Almost every value round-trips.
  EXPECT_LT(midpoints, 1000);
}

TEST(RandomTexts, DoubleShortestRoundTrip) {
  check_shortest_round_trip<double>();
}

TEST(RandomTexts, FloatShortestRoundTrip) {
  check_shortest_round_trip<float>();
}

// ---------------------------------------------------------------------------
// Long input

const std::size_t kChunks[] = {0, 1, 4096};

template <class Float>
void expect_long(const std::string& text, Float expected) {
  for (std::size_t chunk : kChunks)
    EXPECT_TRUE(reads_as(text, expected, chunk, ","));
}

TEST(LongInput, TenThousandDigits) {
  std::string third = "0." + std::string(10000, '3');
  expect_long(third, 0x1.5555555555555p-2);
  expect_long(third, 0x1.555556p-2f);
  std::string one = "1" + std::string(9999, '0') + "e-9999";
  expect_long(one, 0x1p0);
  expect_long(one, 0x1p0f);

  Rng rng(kSeed + 3);
  int ties = 0;
  for (int i = 0; i < 10; ++i) {
    std::string text =
        write_shape(rng, chance(rng, 2), random_digits(rng, 10000), pick(rng, -10030, -9970));
    SCOPED_TRACE(testing::Message() << "seed " << kSeed + 3 << ", text " << shortened(text));
    expect_long(text, reference_value<double>(text, ties));
    expect_long(text, reference_value<float>(text, ties));
  }
}

TEST(LongInput, FarExponents) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    std::string text;
    double as_double;
    float as_float;
  };
  const Case cases[] = {
      {"1e999999999999", kInfinity, kFloatInfinity},
      {"-1e999999999999", -kInfinity, -kFloatInfinity},
      {"1e99999999999999999999999999999", kInfinity, kFloatInfinity},
      {"1e-400", 0.0, 0.0f},
      {"-1e-400", -0.0, -0.0f},
      {"1e-999999999999", 0.0, 0.0f},
      {"-1e-99999999999999999999999999999", -0.0, -0.0f},
      {"0e999999999999", 0.0, 0.0f},
      {"0.000e-999999999999999999999", 0.0, 0.0f},
      // Many zeros before the first significant digit, made up for by the
      // exponent: 10^-5001 * 10^5000.
      {"0." + std::string(5000, '0') + "1e5000", 0x1.999999999999ap-4, 0x1.99999ap-4f},
      {"0." + std::string(5000, '0') + "1e5001", 0x1p0, 0x1p0f},
      {std::string(10000, '0') + "1", 0x1p0, 0x1p0f},
      {std::string(10000, '0') + "." + std::string(10000, '0') + "1e10001", 0x1p0, 0x1p0f},
      {"1" + std::string(5000, '0') + "e-5000", 0x1p0, 0x1p0f},
      {"1" + std::string(5000, '0') + "e-5001", 0x1.999999999999ap-4, 0x1.99999ap-4f},
      {"0." + std::string(400, '0') + "1e+99999999999999", kInfinity, kFloatInfinity},
  };
  for (const Case& c : cases) {
    expect_long(c.text, c.as_double);
    expect_long(c.text, c.as_float);
  }
}

TEST(LongInput, HundredThousandDigitsDecidedByTheLast) {
  // 9007199254740993 and 16777217 are ties; the texts carry 100000 digits in
  // all, and only the last one lifts them above the tie.
  const std::string double_tie = "9007199254740993.";
  const std::string float_tie = "16777217.";
  const std::size_t double_zeros = 100000 - 16 - 1;
  const std::size_t float_zeros = 100000 - 8 - 1;
  expect_long(double_tie + std::string(double_zeros, '0') + "1", 0x1.0000000000001p53);
  expect_long(double_tie + std::string(double_zeros + 1, '0'), 0x1p53);
  expect_long("-" + double_tie + std::string(double_zeros, '0') + "1", -0x1.0000000000001p53);
  expect_long(float_tie + std::string(float_zeros, '0') + "1", 0x1.000002p24f);
  expect_long(float_tie + std::string(float_zeros + 1, '0'), 0x1p24f);
  // The same with the digits in the integer part and a negative exponent.
  expect_long("9007199254740993" + std::string(double_zeros, '0') + "1e-" +
                  std::to_string(double_zeros + 1),
              0x1.0000000000001p53);
  expect_long("9007199254740993" + std::string(double_zeros + 1, '0') + "e-" +
                  std::to_string(double_zeros + 1),
              0x1p53);
  // Half the smallest subnormal, then 100000 zeros, with and without a last 1.
  const std::string half = exact_decimal(1, -1075) + std::string(100000, '0');
  expect_long(half, 0.0);
  expect_long(half + "1", 0x1p-1074);
}

// Texts on both sides of the limits of the short-number path (19 significant
// digits, past which the first 19 must decide the value; a power of ten from
// -27 to 27; the whole text inside one window):
// read from memory they take that path or fall back to the general one, read
// a byte at a time they always take the general one. Both must agree with the
// exact reference.
TEST(ShortNumbers, BothSidesOfTheFastPathLimitsAgreeWithTheReference) {
  const char* const texts[] = {
      "1234567890123456789",   // 19 digits
      "12345678901234567891",  // 20
      "1.234567890123456789",  // 19 with a point
      "0.00001234567890123456789",
      "1234567890123456789e27",  // the largest power on the fast path
      "1234567890123456789e28",
      "1e-27",
      "1e-28",
      "9999999999999999999e-27",
      "18446744073709551615",  // 2^64 - 1: 20 digits
      // 20 digits above 2^64 - 1: their value no longer fits 64 bits.
      "18446744073709551616",
      "99999999999999999999",
      "1844674407370955161.7",
      "0.99999999999999999999",
      "36893488147419103232e-27",
      "2.5164000000000000000000",  // trailing zeros past 19 digits
      "000000000000000000000000001.5",
      "0.000000000000000000000000000000015",
      "9007199254740993",  // ties, exact on the fast path
      "9007199254740993e0",
      "90071992547409930e-1",
      "16777217",
      "340282356779733661637539395458142568448",  // float: top tie, 39 digits
      "3.4028235677973366e38",
      "-0",
      "-0.0e5",
      "0e999",
  };
  for (const char* text : texts) {
    int ties = 0;
    double as_double = reference_value<double>(text, ties);
    float as_float = reference_value<float>(text, ties);
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
      EXPECT_TRUE(reads_as(text, as_double, chunk, "\n"));
      EXPECT_TRUE(reads_as(text, as_float, chunk, "\n"));
    }
  }
}

}  // namespace
