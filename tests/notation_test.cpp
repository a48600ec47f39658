// The notation (number/notation.h): directed cases with their exact texts,
// NaN texts, and randomized bit patterns and fill_random quotients against
// the exact reference of tests/support.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "number/notation.h"
#include "support/notation_reference.h"

namespace {

using physlaw::number::format_fixed;
using physlaw::number::format_scientific;
using physlaw::number::kFixedCapacity;
using physlaw::number::kScientificCapacity;
using physlaw::support::hex_bits;
using physlaw::support::reference_fixed;
using physlaw::support::reference_scientific;

// ---------------------------------------------------------------------------
// Calling the functions under test with guard bytes past the documented
// capacity, so that a write beyond it is caught as well as a wrong text.
static_assert(kScientificCapacity <= kFixedCapacity);

constexpr std::size_t kGuard = 8;
constexpr char kGuardByte = '\x7f';

// Calls `format` (which writes at most `kCapacity` bytes) on `value` into a
// buffer with guard bytes behind the capacity.
template <std::size_t kCapacity>
std::string call_with_guard(std::size_t (*format)(double, std::span<char, kCapacity>) noexcept,
                            double value) {
  std::array<char, kCapacity + kGuard> buffer;
  buffer.fill(kGuardByte);
  std::size_t length = format(value, std::span(buffer).template first<kCapacity>());
  EXPECT_LE(length, kCapacity);
  for (std::size_t i = kCapacity; i < kCapacity + kGuard; ++i) {
    EXPECT_EQ(buffer[i], kGuardByte) << "the notation wrote past its capacity";
  }
  return std::string(buffer.data(), length < kCapacity ? length : kCapacity);
}

std::string call_fixed(double value) {
  return call_with_guard(format_fixed, value);
}

std::string call_scientific(double value) {
  return call_with_guard(format_scientific, value);
}

// ---------------------------------------------------------------------------
// Directed cases.

struct Case {
  std::string fixed;
  std::string scientific;
  double value;
  const char* note;
};

std::vector<Case> directed_cases() {
  auto zeros = [](std::size_t count) { return std::string(count, '0'); };
  return {
      {"0.000000", "0.000000e+000", 0.0, "zero"},
      {"-0.000000", "-0.000000e+000", -0.0, "negative zero keeps its sign"},
      {"0.500000", "5.000000e-001", 0.5, "one half"},
      {"32767.000000", "3.276700e+004", 32767.0, "largest draw"},
      {"1.000000", "1.000000e+000", 1.0, "one"},
      {"0.100000", "1.000000e-001", 0x1.999999999999ap-4, "0.1"},
      {"0.300000", "3.000000e-001", 0x1.3333333333334p-2, "0.30000000000000004"},
      {"0.000010", "1.000000e-005", 0x1.4f8b588e368f1p-17, "1e-5: three-digit exponent"},
      {"10000000000000001" + zeros(284) + ".000000", "1.000000e+300", 1e300,
       "1e300: digits past the 17th show as 0"},
      {"99999999999999992000000.000000", "1.000000e+023", 0x1.52d02c7e14af6p+76,
       "1e23 = 99999999999999991611392: 17th digit rounds up on the 18th"},
      {"123456789012.345670", "1.234568e+011", 0x1.cbe991a14587ep+36,
       "123456789012.34567260...: the sixth decimal is past the 17th digit"},
      // Half up at the sixth decimal (exact halves, where half-to-even differs).
      {"0.007813", "7.812500e-003", 0x1p-7, "0.0078125 exactly"},
      {"-0.007813", "-7.812500e-003", -0x1p-7, "-0.0078125 exactly"},
      {"12345665.000000", "1.234567e+007", 12345665.0, "1.2345665e7 exactly"},
      {"0.000001", "9.536743e-007", 0x1p-20, "2^-20 = 0.00000095367431640625"},
      // Carries at the sixth decimal.
      {"0.999999", "9.999995e-001", 0x1.ffffef39085f4p-1, "0.99999949999999993"},
      {"1.000000", "9.999995e-001", 0x1.ffffef39085f5p-1, "0.9999995 = 0.99999950000000004"},
      {"1.000000", "9.999995e-001", 0x1.ffffef39085f6p-1, "0.99999950000000015"},
      {"9.999999", "9.999999e+000", 0x1.3ffffef39085fp+3, "9.9999995 = 9.9999994999999995"},
      {"10.000000", "1.000000e+001", 0x1.3ffffef390860p+3, "9.9999995000000013"},
      {"99999994999999991" + zeros(83) + ".000000", "9.999999e+099", 0x1.249ad163d7d25p+332,
       "9.9999995e99 = 9.9999994999999991e99"},
      {"99999995000000011" + zeros(83) + ".000000", "1.000000e+100", 0x1.249ad163d7d26p+332,
       "9.9999995000000011e99"},
      {"99999999" + zeros(92) + ".000000", "1.000000e+100", 0x1.249ad22834f05p+332, "9.9999999e99"},
      // Carries at the 17th significant digit.
      {"1" + zeros(98) + ".000000", "1.000000e+098", 0x1.7688bb5394c25p+325,
       "17 nines, then 7: a new leading digit"},
      {"446468064360000000000.000000", "4.464681e+020", 0x1.833fd330bd60ap+68,
       "446468064359999995904: six nines roll over"},
      {"48.746055", "4.874605e+001", 0x1.85f7eb6bf444ep+5,
       "48.74605449999999996: the 17-digit rounding makes the sixth decimal round up"},
      {"0.001049", "1.048500e-003", 0x1.12dba4d6e47dcp-10,
       "0.00104849999999999995: the same below 1"},
      {"27108465" + zeros(280) + ".000000", "2.710847e+287", 0x1.c7c0a1b2ed24ap+954,
       "2.71084649999999996e287: the 17-digit rounding makes the scientific digits round up"},
      {"0.000000", "1.533960e-057", 0x1.341f4ac8b235cp-189, "1.53395949999999998e-57"},
      // An 18th digit of exactly 5, alone or followed by more digits: up.
      {"1000000000000000.300000", "1.000000e+015", 0x1.c6bf526340002p+49,
       "1000000000000000.25 exactly"},
      {"1000000000000000.800000", "1.000000e+015", 0x1.c6bf526340006p+49,
       "1000000000000000.75 exactly"},
      {"7514645100507.610400", "7.514645e+012", 0x1.b568f01df6e71p+42, "7514645100507.61035156..."},
      {"124634988282716.270000", "1.246350e+014", 0x1.c56b60d00d711p+46, "124634988282716.265625"},
      // Around 0.0000005.
      {"0.000000", "5.000000e-007", 0x1.0c6f7a0b5ed8cp-21, "4.9999999999999987e-7"},
      {"0.000000", "5.000000e-007", 0x1.0c6f7a0b5ed8dp-21, "5e-7 = 4.99999999999999977e-7"},
      {"0.000001", "5.000000e-007", 0x1.0c6f7a0b5ed8ep-21, "5.00000000000000083e-7"},
      // Extremes.
      {"17976931348623157" + zeros(292) + ".000000", "1.797693e+308", 0x1.fffffffffffffp+1023,
       "largest double"},
      {"-17976931348623157" + zeros(292) + ".000000", "-1.797693e+308", -0x1.fffffffffffffp+1023,
       "most negative double"},
      {"0.000000", "4.940656e-324", 0x0.0000000000001p-1022, "smallest subnormal"},
      {"-0.000000", "-4.940656e-324", -0x0.0000000000001p-1022, "negative smallest subnormal"},
      {"0.000000", "2.225074e-308", 0x0.fffffffffffffp-1022, "largest subnormal"},
      {"0.000000", "2.225074e-308", 0x1p-1022, "smallest normal"},
      // Negative values.
      {"-1.500000", "-1.500000e+000", -1.5, "negative"},
      {"-0.000000", "-1.000000e-010", -0x1.b7cdfd9d7bdbbp-34, "-1e-10 rounds to a signed zero"},
      // Infinities.
      {"1.#INF00", "1.#INF00e+000", std::numeric_limits<double>::infinity(), "infinity"},
      {"-1.#INF00", "-1.#INF00e+000", -std::numeric_limits<double>::infinity(), "-infinity"},
  };
}

TEST(NotationDirected, FixedAndScientificTexts) {
  for (const Case& c : directed_cases()) {
    SCOPED_TRACE(std::string(c.note) + " (bits " + hex_bits(c.value) + ")");
    EXPECT_EQ(c.fixed, call_fixed(c.value));
    EXPECT_EQ(c.scientific, call_scientific(c.value));
  }
}

// The reference must itself reproduce the table, or the randomized checks
// below would prove nothing.
TEST(NotationDirected, ReferenceReproducesTheTable) {
  for (const Case& c : directed_cases()) {
    SCOPED_TRACE(std::string(c.note) + " (bits " + hex_bits(c.value) + ")");
    EXPECT_EQ(c.fixed, reference_fixed(c.value));
    EXPECT_EQ(c.scientific, reference_scientific(c.value));
  }
}

// The reference on values whose texts are known, beyond the table.
TEST(NotationDirected, ReferenceOnKnownValues) {
  EXPECT_EQ(reference_fixed(0.0000015), "0.000002");
  EXPECT_EQ(reference_fixed(0.0000014999), "0.000001");
  EXPECT_EQ(reference_fixed(999999.9999996), "1000000.000000");
  EXPECT_EQ(reference_fixed(static_cast<double>(0x1.fffffep127f)),
            "340282346638528860000000000000000000000.000000");
  EXPECT_EQ(reference_scientific(9.9999999e+99), "1.000000e+100");
  EXPECT_EQ(reference_scientific(static_cast<double>(0x1p-149f)), "1.401298e-045");
  EXPECT_EQ(reference_fixed(std::bit_cast<double>(std::uint64_t{0xFFF8000000000000})), "-1.#IND00");
  EXPECT_EQ(reference_scientific(std::bit_cast<double>(std::uint64_t{0x7FF0000000000001})),
            "1.#SNAN0e+000");
  EXPECT_EQ(reference_fixed(std::bit_cast<double>(std::uint64_t{0xFFF8000000000001})), "-1.#QNAN0");
}

// Regression: an 18th digit of 4 followed by 99 and a 5 or more was read from
// a 20-digit rounding that had carried it to 5 (the check for that carry
// looked one place too far), so the 17th digit came out one too high.
TEST(NotationDirected, EighteenthDigitFourBeforeNinesIsNotRaised) {
  auto zeros = [](std::size_t count) { return std::string(count, '0'); };
  const Case cases[] = {
      {"18150447961.444118", "1.815045e+010", 0x1.0e7676d65c6c7p+34,
       "18150447961.4441184997558..."},
      {"16913320476.630424", "1.691332e+010", 0x1.f80e650e50b1cp+33,
       "16913320476.6304244995117..."},
      {"21023360766194089" + zeros(114) + ".000000", "2.102336e+130", 0x1.e545461c9cc3ap+432,
       "2.10233607661940894997513e130 (bits 0x5afe545461c9cc3a)"},
      {"-16631442554389547" + zeros(110) + ".000000", "-1.663144e+126", -0x1.3a7c7cca364e8p+419,
       "-1.66314425543895474998e126 (bits 0xda23a7c7cca364e8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(c.fixed, call_fixed(c.value));
    EXPECT_EQ(c.scientific, call_scientific(c.value));
    EXPECT_EQ(c.fixed, reference_fixed(c.value));
  }
}

TEST(NotationDirected, HugeFixedTextsHaveTheirFullLength) {
  // 309 integer digits, the point and six decimals; with a sign, 317.
  EXPECT_EQ(316U, call_fixed(0x1.fffffffffffffp+1023).size());
  EXPECT_EQ(317U, call_fixed(-0x1.fffffffffffffp+1023).size());
  EXPECT_EQ("1" + std::string(100, '0') + ".000000", call_fixed(0x1.249ad2594c37dp+332));  // 1e100
}

TEST(NotationDirected, NaNPrintsADocumentedText) {
  const std::uint64_t patterns[] = {
      0x7FF8000000000000,  // quiet NaN
      0xFFF8000000000000,  // the negative default quiet NaN
      0x7FF0000000000001,  // signaling NaN
      0xFFF0000000000001,  // negative signaling NaN
      0x7FFFFFFFFFFFFFFF,  // largest payload
      0xFFF8000000000001,  // negative quiet NaN with a payload
      0x7FF4000000000000,  // signaling, high payload bit
  };
  const std::string texts[] = {"1.#QNAN0", "1.#SNAN0", "1.#IND00"};
  for (std::uint64_t bits : patterns) {
    double value = std::bit_cast<double>(bits);
    SCOPED_TRACE("bits " + hex_bits(value));
    std::string fixed = call_fixed(value);
    std::string scientific = call_scientific(value);
    bool negative = (bits >> 63) != 0;
    ASSERT_FALSE(fixed.empty());
    EXPECT_EQ(negative, fixed[0] == '-') << fixed;
    std::string body = negative ? fixed.substr(1) : fixed;
    EXPECT_TRUE(body == texts[0] || body == texts[1] || body == texts[2]) << fixed;
    if (body == texts[2]) {
      EXPECT_TRUE(negative) << "only the negative default NaN is indefinite";
    }
    EXPECT_EQ(fixed + "e+000", scientific);
    EXPECT_EQ(reference_fixed(value), fixed);
  }
  EXPECT_EQ("-1.#IND00", call_fixed(std::bit_cast<double>(std::uint64_t{0xFFF8000000000000})));
}

// ---------------------------------------------------------------------------
// Randomized checks against the reference.

// Compares both notations of `value` with the reference; returns false (after
// reporting) on a mismatch.
bool agrees_with_reference(double value, std::uint64_t seed, long index) {
  std::string expected_fixed = reference_fixed(value);
  std::string expected_scientific = reference_scientific(value);
  std::string fixed = call_fixed(value);
  std::string scientific = call_scientific(value);
  if (fixed == expected_fixed && scientific == expected_scientific) return true;
  ADD_FAILURE() << "seed " << seed << ", draw " << index << ", value bits " << hex_bits(value)
                << "\n  fixed expected " << expected_fixed << "\n           got " << fixed
                << "\n  scientific expected " << expected_scientific << "\n                got "
                << scientific;
  return false;
}

// Uniformly random 64-bit patterns; infinities and NaNs are left to the
// directed cases.
void check_random_patterns(std::uint64_t seed, long count) {
  std::mt19937_64 generator(seed);
  int failures = 0;
  for (long i = 0; i < count && failures < 10; ++i) {
    double value = std::bit_cast<double>(generator());
    if (!std::isfinite(value)) continue;
    if (!agrees_with_reference(value, seed, i)) ++failures;
  }
}

// A million patterns in all, split over seeds so that a parallel test run
// spreads them.
constexpr long kPatternsPerSeed = 250'000;

class NotationRandomBits : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(NotationRandomBits, BothFormsMatchTheReference) {
  check_random_patterns(GetParam(), kPatternsPerSeed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NotationRandomBits,
                         ::testing::Values(std::uint64_t{20240601}, std::uint64_t{20240602},
                                           std::uint64_t{20240603}, std::uint64_t{20240604}));

// The values fill_random makes: a / (b + 1.0) for draws a and b from 0 to
// 32767, in double precision and rounded to float, where the fixed notation
// shows most of the digits.
TEST(NotationRandomQuotients, FillRandomValues) {
  constexpr std::uint64_t kSeed = 7;
  std::mt19937_64 generator(kSeed);
  std::uniform_int_distribution<int> draw(0, 32767);
  int failures = 0;
  // The corners first: zero dividend, unit divisor, the largest quotient.
  const int corners[][2] = {{0, 0}, {0, 32767}, {1, 0}, {32767, 0}, {32767, 32767}, {1, 32767}};
  for (const auto& pair : corners) {
    double quotient = pair[0] / (pair[1] + 1.0);
    agrees_with_reference(quotient, kSeed, -1);
    agrees_with_reference(static_cast<float>(quotient), kSeed, -1);
  }
  for (long i = 0; i < 300'000 && failures < 10; ++i) {
    int a = draw(generator);
    int b = draw(generator);
    double quotient = a / (b + 1.0);
    if (!agrees_with_reference(quotient, kSeed, i)) ++failures;
    if (!agrees_with_reference(static_cast<float>(quotient), kSeed, i)) ++failures;
  }
}

}  // namespace
