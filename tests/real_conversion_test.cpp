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

#include "number/detail/digit_comparison.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "support/chunked_source.h"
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

template <class Float>
struct FloatKind;

template <>
struct FloatKind<float> {
  using Bits = std::uint32_t;
  static constexpr const char* kName = "float";
  static constexpr float kSentinel = 0x1.abcdep-3f;
  static bool scan(ByteSource& source, float& out) { return scan_float(source, out); }
};

template <>
struct FloatKind<double> {
  using Bits = std::uint64_t;
  static constexpr const char* kName = "double";
  static constexpr double kSentinel = 0x1.23456789abcdep+9;
  static bool scan(ByteSource& source, double& out) { return scan_double(source, out); }
};

template <class Float>
typename FloatKind<Float>::Bits bits_of(Float value) {
  return std::bit_cast<typename FloatKind<Float>::Bits>(value);
}

std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// Long texts shown by their ends, for failure messages.
std::string shortened(std::string_view text) {
  if (text.size() <= 120) return std::string(text);
  return std::string(text.substr(0, 60)) + "...(" + std::to_string(text.size()) + " bytes)..." +
         std::string(text.substr(text.size() - 40));
}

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
  EXPECT_EQ(std::bit_cast<std::uint32_t>(physlaw::support::reference_reading<float>("3e+10", &tie)),
            0x50DF8475U);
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

}  // namespace

namespace {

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
