// The number engine's reading on its own, without any stream: the grammar
// over bytes in memory, the reading over one range, the gathering of a
// number whose text comes in pieces (against the same text read whole), and
// the eight-digit helpers under them (against the digits one by one).

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "number/decimal_reading.h"
#include "number/detail/decimal.h"
#include "number/detail/decimal_parse.h"
#include "number/detail/digit_comparison.h"
#include "number/detail/digit_words.h"
#include "number/digits.h"
#include "support/float_bits.h"
#include "support/reading_reference.h"

namespace {

using physlaw::number::DecimalGatherer;
using physlaw::number::GatherStep;
using physlaw::number::is_digit;
using physlaw::number::kGatheredTextCapacity;
using physlaw::number::kProbeCapacity;
using physlaw::number::ReadResult;
using physlaw::number::ReadStatus;
using physlaw::number::detail::kExponentSaturation;
using physlaw::number::detail::kKeptDigits;
using physlaw::number::detail::ParseStatus;
namespace detail = physlaw::number::detail;
using physlaw::support::bits_of;
using physlaw::support::hex;
using physlaw::support::kDoubleSentinel;
using physlaw::support::kFloatSentinel;
using physlaw::support::shortened;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// ---------------------------------------------------------------------------
// The grammar

// What the grammar makes of a text, every field of the decimal and the
// spans as offsets into the text.
TEST(Grammar, ParseDecimalCases) {
  struct Case {
    std::string text;
    ParseStatus status;
    std::size_t end;
    std::uint64_t significand;
    std::int64_t exponent;
    bool negative;
    bool truncated;
    std::size_t integer_begin, integer_end, fraction_begin, fraction_end;
  };
  constexpr ParseStatus kNumber = ParseStatus::kNumber;
  constexpr ParseStatus kNoDigits = ParseStatus::kNoDigits;
  constexpr ParseStatus kEndedInside = ParseStatus::kEndedInside;
  constexpr std::int64_t kSaturation = kExponentSaturation;
  const std::string zeros22(22, '0');
  const Case cases[] = {
      // The examples of the contract, and the parts one by one.
      {"-12.50e+3x", kNumber, 9, 1250, 1, true, false, 1, 3, 4, 6},
      {"0.000 ", kNumber, 5, 0, -3, false, false, 0, 1, 2, 5},
      {"+.e5", kNoDigits, 2, 0, 0, false, false, 1, 1, 2, 2},
      {"1e+", kEndedInside, 3, 1, 0, false, false, 0, 1, 1, 1},
      {"2.516400\n", kNumber, 8, 2516400, -6, false, false, 0, 1, 2, 8},
      {"-0", kEndedInside, 2, 0, 0, true, false, 1, 2, 2, 2},
      {"+7;", kNumber, 2, 7, 0, false, false, 1, 2, 2, 2},
      {"00012300", kEndedInside, 8, 12300, 0, false, false, 0, 8, 8, 8},
      {".5", kEndedInside, 2, 5, -1, false, false, 0, 0, 1, 2},
      {"5.", kEndedInside, 2, 5, 0, false, false, 0, 1, 2, 2},
      {"5.x", kNumber, 2, 5, 0, false, false, 0, 1, 2, 2},
      {"1e", kEndedInside, 2, 1, 0, false, false, 0, 1, 1, 1},
      {"1Ex", kNumber, 2, 1, 0, false, false, 0, 1, 1, 1},
      {"1.e+x", kNumber, 4, 1, 0, false, false, 0, 1, 2, 2},
      {"1e5.", kNumber, 3, 1, 5, false, false, 0, 1, 1, 1},
      {"1E-0099 ", kNumber, 7, 1, -99, false, false, 0, 1, 1, 1},
      {"0.001e3", kEndedInside, 7, 1, 0, false, false, 0, 1, 2, 5},
      {"12e-3-", kNumber, 5, 12, -3, false, false, 0, 2, 2, 2},
      {"123456789.123456789", kEndedInside, 19, 123456789123456789, -9, false, false, 0, 9, 10, 19},
      // No mantissa digit: kNoDigits where a byte ends the text, the spans
      // empty and the number zero.
      {"-", kEndedInside, 1, 0, 0, true, false, 1, 1, 1, 1},
      {".", kEndedInside, 1, 0, 0, false, false, 0, 0, 1, 1},
      {"-.", kEndedInside, 2, 0, 0, true, false, 1, 1, 2, 2},
      {"", kEndedInside, 0, 0, 0, false, false, 0, 0, 0, 0},
      {"-x", kNoDigits, 1, 0, 0, true, false, 1, 1, 1, 1},
      {"--1", kNoDigits, 1, 0, 0, true, false, 1, 1, 1, 1},
      {"e5", kNoDigits, 0, 0, 0, false, false, 0, 0, 0, 0},
      {".e1", kNoDigits, 1, 0, 0, false, false, 0, 0, 1, 1},
      // Exponents saturate, also past what 64 bits hold, and the digits'
      // own exponent is added to the saturated one.
      {"1e1099511627775", kEndedInside, 15, 1, kSaturation - 1, false, false, 0, 1, 1, 1},
      {"1e1099511627776", kEndedInside, 15, 1, kSaturation, false, false, 0, 1, 1, 1},
      {"1e1099511627777", kEndedInside, 15, 1, kSaturation, false, false, 0, 1, 1, 1},
      {"1e-99999999999999999999", kEndedInside, 23, 1, -kSaturation, false, false, 0, 1, 1, 1},
      {std::string("1e") + std::string(30, '9') + " ", kNumber, 32, 1, kSaturation, false, false, 0,
       1, 1, 1},
      {std::string("0.25e-") + std::string(40, '9'), kEndedInside, 46, 25, -kSaturation - 2, false,
       false, 0, 1, 2, 4},
      {"1e0000000000000000000000000000005", kEndedInside, 33, 1, 5, false, false, 0, 1, 1, 1},
      // More than 19 digits: the first 19 significant ones, the exponent of
      // the last of them, and truncated only when a non-zero digit follows.
      {"1234567890123456789012", kEndedInside, 22, 1234567890123456789, 3, false, true, 0, 22, 22,
       22},
      {"12345678901234567890", kEndedInside, 20, 1234567890123456789, 1, false, false, 0, 20, 20,
       20},
      {"12345678901234567890.5", kEndedInside, 22, 1234567890123456789, 1, false, true, 0, 20, 21,
       22},
      {"1.0000000000000000000000", kEndedInside, 24, 1000000000000000000, -18, false, false, 0, 1,
       2, 24},
      {"1.0000000000000000000001", kEndedInside, 24, 1000000000000000000, -18, false, true, 0, 1, 2,
       24},
      {"-99999999999999999999e-5 ", kNumber, 24, 9999999999999999999U, -4, true, true, 1, 21, 21,
       21},
      // Leading zeros, in the integer and in the fraction, are no
      // significant digits, however many.
      {zeros22 + "1234567890123456789012", kEndedInside, 44, 1234567890123456789, 3, false, true, 0,
       44, 44, 44},
      {zeros22 + "1", kEndedInside, 23, 1, 0, false, false, 0, 23, 23, 23},
      {std::string("0.") + zeros22 + "1234567890123456789012", kEndedInside, 46,
       1234567890123456789, -41, false, true, 0, 1, 2, 46},
      {std::string("0.") + zeros22 + "12345678901234567890", kEndedInside, 44, 1234567890123456789,
       -41, false, false, 0, 1, 2, 44},
      {zeros22 + "." + zeros22 + "5", kEndedInside, 46, 5, -23, false, false, 0, 22, 23, 46},
      {"000000000012345.678901234567890123", kEndedInside, 34, 1234567890123456789, -14, false,
       true, 0, 15, 16, 34},
      // The 19 digits end at the point: all the fraction's digits follow.
      {"1234567890123456789.000000000000000000000000001", kEndedInside, 47, 1234567890123456789, 0,
       false, true, 0, 19, 20, 47},
      {"1234567890123456789.0000", kEndedInside, 24, 1234567890123456789, 0, false, false, 0, 19,
       20, 24},
      {std::string(900, '9') + ";", kNumber, 900, 9999999999999999999U, 881, false, true, 0, 900,
       900, 900},
      {std::string("1") + std::string(900, '0') + "e-900", kEndedInside, 906, 1000000000000000000,
       -18, false, false, 0, 901, 901, 901},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << shortened(c.text) << "\"");
    detail::Decimal number{};
    number.cut_non_zero = true;  // the grammar sets every field
    number.truncated = !c.truncated;
    const detail::ParseResult result =
        detail::parse_decimal(bytes_of(c.text), bytes_of(c.text) + c.text.size(), number);
    const unsigned char* text = bytes_of(c.text);
    EXPECT_EQ(static_cast<int>(result.status), static_cast<int>(c.status));
    EXPECT_EQ(result.end - text, static_cast<std::ptrdiff_t>(c.end));
    EXPECT_EQ(number.significand, c.significand);
    EXPECT_EQ(number.exponent, c.exponent);
    EXPECT_EQ(number.negative, c.negative);
    EXPECT_EQ(number.truncated, c.truncated);
    EXPECT_FALSE(number.cut_non_zero);
    EXPECT_EQ(number.digits.integer_begin - text, static_cast<std::ptrdiff_t>(c.integer_begin));
    EXPECT_EQ(number.digits.integer_end - text, static_cast<std::ptrdiff_t>(c.integer_end));
    EXPECT_EQ(number.digits.fraction_begin - text, static_cast<std::ptrdiff_t>(c.fraction_begin));
    EXPECT_EQ(number.digits.fraction_end - text, static_cast<std::ptrdiff_t>(c.fraction_end));
    EXPECT_EQ(detail::has_digits(number.digits),
              c.integer_begin != c.integer_end || c.fraction_begin != c.fraction_end);
    EXPECT_EQ(detail::has_point(number.digits), c.fraction_begin != c.integer_end);
  }
}

// The significant digits of long mantissas, straight from the spans (leading
// zeros skipped eight at a time and one at a time, across the point) and
// from the integer digits' value where that applies (the integer digits
// all significant or all zeros): both ways give the same digits.
TEST(Grammar, SignificantDigitsOfLongMantissas) {
  struct Case {
    std::string integer, fraction;
    std::uint64_t significand;
    std::int64_t following;
    bool non_zero_follows;
  };
  const Case cases[] = {
      {"0001234", "", 1234, 0, false},
      {"12345678901234567890", "5", 1234567890123456789, 2, true},
      {std::string(17, '0'), "000001234567890123456789012", 1234567890123456789, 3, true},
      {std::string(17, '0'), "00000123456789012345678900", 1234567890123456789, 2, false},
      {"12345678", "90123456789", 1234567890123456789, 0, false},
      {"123456789012", "34567890000000000000000000000000001", 1234567890123456789, 28, true},
      {"9999999999999999999", std::string(40, '0'), 9999999999999999999U, 40, false},
      {"12345678901234567891", "000", 1234567890123456789, 4, true},
      {std::string("1") + std::string(30, '0'), "1", 1000000000000000000, 13, true},
      {"", std::string(9, '0') + "1" + std::string(20, '0') + "7", 1000000000000000000, 3, true},
      // The integer digits all significant: the fraction completes them.
      {"1234567890", "1234567891", 1234567890123456789, 1, true},
      {"1234567890", "1234567890", 1234567890123456789, 1, false},
      {"9999999999999999999", "1", 9999999999999999999U, 1, true},
      {"1", "234567890123456789" + std::string(30, '0'), 1234567890123456789, 30, false},
      // None significant: the fraction's first 19 digits, when it has them.
      {"0", "12345678901234567890", 1234567890123456789, 1, false},
      {"", "12345678901234567891", 1234567890123456789, 1, true},
      {"00000", "123456789012345", 123456789012345, 0, false},
      {"000", "0123456789012345678901", 1234567890123456789, 2, true},
      // A leading zero before significant integer digits.
      {"0123456789", "01234567891", 1234567890123456789, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.integer << "." << c.fraction << "\"");
    const std::string text = c.integer + "." + c.fraction;
    const unsigned char* bytes = bytes_of(text);
    const detail::DigitSpans spans{bytes, bytes + c.integer.size(), bytes + c.integer.size() + 1,
                                   bytes + text.size()};
    const detail::SignificantDigits from_spans = detail::take_significant_digits(spans);
    EXPECT_EQ(from_spans.significand, c.significand);
    EXPECT_EQ(from_spans.following, c.following);
    EXPECT_EQ(from_spans.non_zero_follows, c.non_zero_follows);
    if (c.integer.size() <= 19) {
      const std::uint64_t integer_value = c.integer.empty() ? 0 : std::stoull(c.integer);
      const detail::SignificantDigits kept = detail::significant_digits(spans, integer_value);
      EXPECT_EQ(kept.significand, c.significand);
      EXPECT_EQ(kept.following, c.following);
      EXPECT_EQ(kept.non_zero_follows, c.non_zero_follows);
    }
  }
}

// The reading over one range: its statuses, where it stops, and that it
// leaves the target alone unless a number was read.
TEST(Reading, StatusesOverOneRange) {
  struct Case {
    std::string_view text;
    bool last_ends_input;
    ReadStatus status;
    std::size_t end;
    double value;  // the sentinel when no number is read
  };
  constexpr ReadStatus kNumber = ReadStatus::kNumber;
  constexpr ReadStatus kNoDigits = ReadStatus::kNoDigits;
  constexpr ReadStatus kEndedInside = ReadStatus::kEndedInside;
  const Case cases[] = {
      {"2.5 x", false, kNumber, 3, 2.5},
      {"2.5 x", true, kNumber, 3, 2.5},
      {"+.e5", false, kNoDigits, 2, kDoubleSentinel},
      {"12", false, kEndedInside, 2, kDoubleSentinel},
      {"12", true, kNumber, 2, 12.0},
      {"-1e", false, kEndedInside, 3, kDoubleSentinel},
      {"-1e", true, kNumber, 3, -1.0},
      {"1e+", true, kNumber, 3, 1.0},
      {"-", false, kEndedInside, 1, kDoubleSentinel},
      {"-", true, kNoDigits, 1, kDoubleSentinel},
      {".", true, kNoDigits, 1, kDoubleSentinel},
      {"", true, kNoDigits, 0, kDoubleSentinel},
      {"", false, kEndedInside, 0, kDoubleSentinel},
      {"x", true, kNoDigits, 0, kDoubleSentinel},
      {"-0.0;", false, kNumber, 4, -0.0},
      {"9007199254740995", true, kNumber, 16, 9007199254740994.0},
      {"1e400 ", false, kNumber, 5, std::numeric_limits<double>::infinity()},
      {"-1e-400 ", false, kNumber, 7, -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "\"" << c.text << "\"" << (c.last_ends_input ? ", last" : ""));
    double value = kDoubleSentinel;
    const ReadResult result = physlaw::number::read_double(
        bytes_of(c.text), bytes_of(c.text) + c.text.size(), c.last_ends_input, value);
    EXPECT_EQ(static_cast<int>(result.status), static_cast<int>(c.status));
    EXPECT_EQ(result.end - bytes_of(c.text), static_cast<std::ptrdiff_t>(c.end));
    EXPECT_EQ(bits_of(value), bits_of(c.value)) << hex(value);
    float single = kFloatSentinel;
    const ReadResult single_result = physlaw::number::read_float(
        bytes_of(c.text), bytes_of(c.text) + c.text.size(), c.last_ends_input, single);
    EXPECT_EQ(static_cast<int>(single_result.status), static_cast<int>(c.status));
    EXPECT_EQ(single_result.end, result.end);
    const float expected_single =
        c.status == kNumber ? static_cast<float>(c.value) : kFloatSentinel;
    EXPECT_EQ(bits_of(single), bits_of(expected_single)) << hex(single);
  }
  float single = 0;
  const std::string_view tie = "16777217";
  ASSERT_EQ(
      physlaw::number::read_float(bytes_of(tie), bytes_of(tie) + tie.size(), true, single).status,
      kNumber);
  EXPECT_EQ(bits_of(single), bits_of(0x1p24f)) << "a tie goes toward zero";
}

// ---------------------------------------------------------------------------
// Gathering: a number whose text comes in pieces

// What a reading of a text gave: its status (whether a number was read),
// the bytes it took and the value's bits.
struct Outcome {
  bool number;
  std::size_t taken;
  std::uint64_t bits;
};

template <class Float>
Outcome read_whole(std::string_view text) {
  Float value = 0;
  ReadResult result;
  if constexpr (std::is_same_v<Float, float>) {
    result = physlaw::number::read_float(bytes_of(text), bytes_of(text) + text.size(), true, value);
  } else {
    result =
        physlaw::number::read_double(bytes_of(text), bytes_of(text) + text.size(), true, value);
  }
  EXPECT_NE(static_cast<int>(result.status), static_cast<int>(ReadStatus::kEndedInside));
  return {result.status == ReadStatus::kNumber,
          static_cast<std::size_t>(result.end - bytes_of(text)), bits_of(value)};
}

// The text cut at `cuts` (ascending offsets) handed to the gatherer piece by
// piece, as the windows of a stream, until a piece ends the number or the
// input ends after the text. Each piece lives in a buffer of its own, so
// that the gatherer cannot reach back into an earlier one. After every
// piece the gatherer's text stays within its capacity and its state within
// the probe.
template <class Float>
Outcome read_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  DecimalGatherer gatherer;
  physlaw::number::start_gathering(gatherer);
  Outcome outcome{false, 0, 0};
  std::size_t offset = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t stop = i < cuts.size() ? cuts[i] : text.size();
    const std::vector<unsigned char> piece(bytes_of(text) + offset, bytes_of(text) + stop);
    const GatherStep step =
        physlaw::number::gather(gatherer, piece.data(), piece.data() + piece.size());
    EXPECT_LE(gatherer.length, kGatheredTextCapacity);
    EXPECT_LT(gatherer.state_length, kProbeCapacity);
    EXPECT_LE(step.taken, piece.size());
    outcome.taken += step.taken;
    if (!step.goes_on) break;
    EXPECT_EQ(step.taken, piece.size()) << "a number that goes on takes the whole piece";
    offset = stop;
  }
  Float value = 0;
  if constexpr (std::is_same_v<Float, float>) {
    outcome.number = physlaw::number::gathered_float(gatherer, value);
  } else {
    outcome.number = physlaw::number::gathered_double(gatherer, value);
  }
  outcome.bits = outcome.number ? bits_of(value) : 0;
  return outcome;
}

// Empty when both are the same reading.
std::string difference(const Outcome& got, const Outcome& whole) {
  if (got.number != whole.number) return got.number ? "read a number" : "read no number";
  if (got.taken != whole.taken) {
    return std::string("took ") + std::to_string(got.taken) + " bytes, not " +
           std::to_string(whole.taken);
  }
  if (got.number && got.bits != whole.bits) {
    char text[80];
    std::snprintf(text, sizeof text, "bits %#llx, not %#llx",
                  static_cast<unsigned long long>(got.bits),
                  static_cast<unsigned long long>(whole.bits));
    return text;
  }
  return "";
}

// Cuts every `chunk` bytes.
std::vector<std::size_t> every(std::size_t chunk, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = chunk; at < size; at += chunk)
    cuts.push_back(at);
  return cuts;
}

// Texts of every shape: short ones, signs and points and exponent markers
// that pieces end at, no digits, and long ones past what the gatherer's text
// holds (leading zeros in the integer and the fraction, long fractions,
// more digits than the digit comparison keeps with and without a non-zero
// one past them, long exponents, exact ties decided by a last digit far
// away).
std::vector<std::string> texts_of_every_shape() {
  std::vector<std::string> texts = {"-00012.50e+03x",
                                    "+.5E-7 ",
                                    "0.000000000000000000000123456789012345678901234e-5;",
                                    "12345678901234567890123.456e1\n",
                                    "98765432109876543210",
                                    "-.",
                                    "+e5",
                                    "1e",
                                    "1e-",
                                    "1.e+x",
                                    "7.0000000000000000000000000001",
                                    "-0",
                                    ".5",
                                    "5.",
                                    "e5",
                                    "",
                                    "-",
                                    "x",
                                    "+.e5",
                                    "9007199254740993",
                                    "9007199254740993.0000000000000000000000001",
                                    "16777217",
                                    "1.5e0000000000000000000000000300",
                                    "2.5e-1099511627777",
                                    "4.9e-324 ",
                                    "2.4703282292062328e-324",
                                    "1.7976931348623158e308",
                                    "1.7976931348623159e308",
                                    "1e23",
                                    "-8.5e-40"};
  // Appended piece by piece: for "literal" + std::string&&, GCC 12 warns of
  // an overlapping copy that cannot happen (-Wrestrict).
  texts.push_back(std::string("1").append(810, '0').append(".").append(20, '7').append("e9 "));
  texts.push_back(std::string("0.").append(805, '0').append(30, '9').append("e+1000"));
  texts.push_back(std::string(5000, '0').append("1234.5e-2 "));
  texts.push_back(std::string("-0.").append(5000, '0').append("123456789e5000"));
  texts.push_back(std::string("9007199254740993").append(5000, '0').append("e-5000"));
  texts.push_back(std::string("9007199254740993").append(5000, '0').append("1e-5001"));
  texts.push_back(std::string("9007199254740993.").append(5000, '0').append("1"));
  texts.push_back(
      std::string("16777217").append(4000, '0').append(".").append(4000, '0').append("1e-4000"));
  texts.push_back(
      std::string("9007199254740993").append(3000, '1').append(3000, '0').append("e-6000"));
  texts.push_back(std::string("0.").append(4100, '0').append(900, '3').append("e4100x"));
  texts.push_back(std::string("1.").append(4500, '0').append("e").append(4500, '0').append("7;"));
  texts.push_back(std::string("1e-").append(20, '0').append("1099511627776000"));
  texts.push_back(std::string("-").append(4200, '9').append("e-4000"));
  texts.push_back(std::string(4200, '0').append("."));
  // Zeros that fill the gathered text to its capacity, so that it is
  // shortened just before the point or the exponent.
  texts.push_back(std::string(kGatheredTextCapacity, '0').append("."));
  texts.push_back(std::string(kGatheredTextCapacity, '0').append("e5 "));
  // A tie in the first 800 digits, a non-zero digit dropped by the first
  // shortening and only zeros by the next: just above the tie.
  texts.push_back(std::string("9007199254740993")
                      .append(784, '0')
                      .append("1")
                      .append(8000, '0')
                      .append("e-8785"));
  texts.push_back(std::string("9007199254740993")
                      .append(794, '0')
                      .append("1.")
                      .append(4000, '0')
                      .append("e-795"));
  // Half the smallest subnormal, exactly (a tie: zero) and just above it.
  const std::string half_smallest = physlaw::support::exact_decimal(1, -1075);
  texts.push_back(half_smallest + std::string(4000, '0'));
  texts.push_back(half_smallest + std::string(4000, '0') + "1");
  texts.push_back(std::string("1e").append(5000, '9'));
  texts.push_back(std::string("1e-").append(5000, '1'));
  texts.push_back(std::string("-2.5e+").append(6000, '3').append(" "));
  texts.push_back(std::string("1e-").append(4500, '0').append("7"));
  texts.push_back("--1");
  texts.push_back("+-2");
  texts.push_back("1e--5");
  texts.push_back("1..5");
  return texts;
}

template <class Float>
void expect_every_cut_gives_the_text_read_whole(std::mt19937& random) {
  for (const std::string& text : texts_of_every_shape()) {
    SCOPED_TRACE(testing::Message() << "\"" << shortened(text) << "\"");
    const Outcome whole = read_whole<Float>(text);
    const std::size_t step = text.size() > 100 ? 37 : 1;
    for (std::size_t cut = 0; cut <= text.size(); cut += step) {
      ASSERT_EQ(difference(read_in_pieces<Float>(text, {cut}), whole), "") << "cut at " << cut;
    }
    for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
      ASSERT_EQ(difference(read_in_pieces<Float>(text, every(size, text.size())), whole), "")
          << "pieces of " << size;
    }
    for (int round = 0; round < 40; ++round) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = 0; at < text.size(); at += 1 + random() % 300)
        cuts.push_back(at);
      ASSERT_EQ(difference(read_in_pieces<Float>(text, cuts), whole), "") << "round " << round;
    }
  }
}

// Every way of cutting a text in two, pieces of 1, 3 and 8 bytes, and
// random cuts into many pieces, give the number read whole, ending at the
// same byte.
TEST(Gathering, EveryCutGivesTheTextReadWhole) {
  constexpr unsigned kSeed = 2025;
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  std::mt19937 random(kSeed);
  expect_every_cut_gives_the_text_read_whole<double>(random);
  expect_every_cut_gives_the_text_read_whole<float>(random);
}

// Every piece size from 1 to 20 bytes, over the texts of every shape and
// over random short texts of the grammar's bytes, gives the bits and the
// bytes taken of the text read whole.
TEST(Gathering, EveryPieceSizeGivesTheTextReadWhole) {
  constexpr unsigned kSeed = 1920;
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  std::vector<std::string> texts = texts_of_every_shape();
  std::mt19937 random(kSeed);
  const char alphabet[] = "0000123456789..eE+-x";
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 40);
    for (int j = 0; j < length; ++j)
      text += alphabet[random() % (sizeof alphabet - 1)];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::Message() << "\"" << shortened(text) << "\"");
    const Outcome whole_double = read_whole<double>(text);
    const Outcome whole_float = read_whole<float>(text);
    for (std::size_t size = 1; size <= 20; ++size) {
      const std::vector<std::size_t> cuts = every(size, text.size());
      ASSERT_EQ(difference(read_in_pieces<double>(text, cuts), whole_double), "")
          << "double, pieces of " << size;
      ASSERT_EQ(difference(read_in_pieces<float>(text, cuts), whole_float), "")
          << "float, pieces of " << size;
    }
  }
}

// A number of 10 MB in pieces of 4 KiB: the gatherer's text stays within
// its capacity (read_in_pieces checks it after every piece) and the value
// is the one read whole, also where the last digit of all decides a tie.
TEST(Gathering, MemoryStaysBoundedForTenMegabytes) {
  constexpr std::size_t kDigits = 10'000'000;
  constexpr unsigned kSeed = 10;
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  std::mt19937 random(kSeed);
  std::string random_digits = "-";
  for (std::size_t i = 0; i < kDigits; ++i)
    random_digits += static_cast<char>('0' + random() % 10);
  random_digits += "e-9999990";
  struct Case {
    std::string text;
    std::uint64_t bits;  // 0: what the reading over the whole text gives
  };
  const Case cases[] = {
      {std::string("9007199254740993").append(kDigits, '0'), 0x7FF0000000000000},
      {std::string("9007199254740993").append(kDigits, '0').append("e-10000000"),
       0x4340000000000000},  // the tie 2^53 + 1: toward zero, 2^53
      {std::string("9007199254740993").append(kDigits, '0').append("1e-10000001"),
       0x4340000000000001},  // just above it: 2^53 + 2
      {std::string("0.").append(kDigits, '0').append("1e10000000"), 0x3FB999999999999A},  // 0.1
      {random_digits, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << shortened(c.text) << "\"");
    const Outcome whole = read_whole<double>(c.text);
    if (c.bits != 0) {
      EXPECT_EQ(whole.bits, c.bits);
    }
    EXPECT_EQ(difference(read_in_pieces<double>(c.text, every(4096, c.text.size())), whole), "");
  }
}

// ---------------------------------------------------------------------------
// Eight digits at a time

// The digit count of a word agrees with is_digit for every byte value at
// each of the eight places among digits, and the value of the first digits
// is their number, the first byte the leading digit, on every processor.
TEST(EightDigits, CountAndValueAgreeWithTheDigitsOneByOne) {
  for (int place = 0; place < 8; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      for (int after : {int{'0'}, int{'9'}, int{'/'}, int{':'}, 0xFF, 0}) {
        unsigned char text[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
        text[place] = static_cast<unsigned char>(byte);
        for (int rest = place + 1; rest < 8; ++rest)
          text[rest] = static_cast<unsigned char>(after);
        int expected = place;
        if (is_digit(byte)) {
          expected = place + 1;
          while (expected < 8 && is_digit(text[expected]))
            ++expected;
        }
        ASSERT_EQ(detail::leading_digit_count(detail::load_little_endian(text)), expected)
            << "byte " << byte << " at " << place << ", then " << after;
      }
    }
  }
  std::mt19937_64 random(88);
  for (int i = 0; i < 10000; ++i) {
    const std::uint64_t value = random() % 100000000;
    char text[9];
    std::snprintf(text, sizeof text, "%08llu", static_cast<unsigned long long>(value));
    const int digits = 1 + i % 8;
    if (digits < 8) text[digits] = static_cast<char>(i % 256);  // any byte after the digits
    std::uint64_t expected = 0;
    for (int d = 0; d < digits; ++d)
      expected = expected * 10 + static_cast<std::uint64_t>(text[d] - '0');
    const std::uint64_t word = detail::load_little_endian(reinterpret_cast<unsigned char*>(text));
    ASSERT_EQ(detail::digits_value(word, digits), expected) << text << ", " << digits;
  }
  const unsigned char counting[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(detail::load_little_endian(counting), 0x0807060504030201U);
}

// The digit runs, one word at a time and whole, against the digits one by
// one: for every length of run up to 40, every start in the buffer, every
// kind of byte after the run (or the buffer's end), in buffers shorter and
// longer than a word. A run's end is its first byte that is no digit; its
// value is its first 24 digits appended, or 32 with three words inline,
// modulo 2^64, wherever the buffer ends.
TEST(EightDigits, RunsAgreeWithTheDigitsOneByOne) {
  constexpr unsigned kSeed = 24;
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  std::mt19937 random(kSeed);
  const int enders[] = {-1, '/', ':', '.', 'e', 0, 0xFF, 0xB0, 0x30 + 0x80};
  for (std::size_t start = 0; start <= 9; ++start) {
    for (std::size_t run = 0; run <= 40; ++run) {
      for (int ender : enders) {
        std::vector<unsigned char> buffer;
        for (std::size_t i = 0; i < start; ++i)
          buffer.push_back(static_cast<unsigned char>('0' + random() % 10));  // before the run
        for (std::size_t i = 0; i < run; ++i)
          buffer.push_back(static_cast<unsigned char>('0' + random() % 10));
        if (ender >= 0) {
          buffer.push_back(static_cast<unsigned char>(ender));
          buffer.push_back('7');  // a digit after the byte that ends the run
        }
        const unsigned char* first = buffer.data();
        const unsigned char* cursor = first + start;
        const unsigned char* end = first + buffer.size();
        SCOPED_TRACE(testing::Message() << "start " << start << ", run " << run << ", then "
                                        << ender << ", buffer of " << buffer.size());
        const std::uint64_t before = random();
        // The value of the first `count` digits appended to `before`.
        const auto appended = [&](std::size_t count) {
          std::uint64_t expected = before;
          const std::size_t digits = std::min(run, count);
          for (std::size_t i = 0; i < digits; ++i)
            expected = expected * 10 + static_cast<std::uint64_t>(cursor[i] - '0');
          return expected;
        };

        ASSERT_EQ(physlaw::number::digit_run_end(cursor, end), cursor + run);
        std::uint64_t value = before;
        ASSERT_EQ(detail::add_digit_run(cursor, end, value), cursor + run);
        ASSERT_EQ(value, appended(24));
        value = before;
        ASSERT_EQ(detail::add_digit_run<3>(cursor, end, value), cursor + run);
        ASSERT_EQ(value, appended(32));

        // One word: the digits it holds (up to eight; all of them when
        // fewer than eight bytes are left), and whether the run may go on
        // after them (with no byte left, it may go on in the next buffer).
        const unsigned char* word_cursor = cursor;
        std::uint64_t word_value = before;
        const bool goes_on = detail::add_digit_word(word_cursor, end, word_value);
        const bool whole_word_left = end - cursor >= 8;
        const std::size_t taken = whole_word_left ? std::min<std::size_t>(run, 8) : run;
        ASSERT_EQ(word_cursor, cursor + taken);
        ASSERT_EQ(word_value, appended(taken));
        ASSERT_EQ(goes_on, cursor == end || (whole_word_left && run > 8));
      }
    }
  }
}

// Whether a run of digits has a non-zero one, with it at every place of
// runs of every length up to 20.
TEST(EightDigits, AnyNonZeroFindsADigitAtEveryPlace) {
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string zeros(length, '0');
    EXPECT_FALSE(detail::any_non_zero(bytes_of(zeros), bytes_of(zeros) + length)) << length;
    for (std::size_t place = 0; place < length; ++place) {
      for (char digit : {'1', '9'}) {
        std::string text = zeros;
        text[place] = digit;
        EXPECT_TRUE(detail::any_non_zero(bytes_of(text), bytes_of(text) + length))
            << text << " at " << place;
      }
    }
  }
}

// The end of a run of digits: every byte value at each place of a run of up
// to 20 digits, in a buffer that ends right after it.
TEST(EightDigits, DigitRunEndStopsAtEveryByteThatIsNoDigit) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        std::vector<unsigned char> text(length, '5');
        text[place] = static_cast<unsigned char>(byte);
        const std::size_t expected = is_digit(byte) ? length : place;
        ASSERT_EQ(physlaw::number::digit_run_end(text.data(), text.data() + length) - text.data(),
                  static_cast<std::ptrdiff_t>(expected))
            << "byte " << byte << " at " << place << " of " << length;
      }
    }
  }
  const std::string_view example = "2024-";
  EXPECT_EQ(physlaw::number::digit_run_end(bytes_of(example), bytes_of(example) + example.size()),
            bytes_of(example) + 4);
}

}  // namespace
