// The number engine's reading on its own, without any stream: the grammar
// over bytes in memory, whole and in pieces, its eight-digit helpers, and the
// conversion of a decimal number handed to it directly.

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

#include "number/decimal_conversion.h"
#include "number/decimal_grammar.h"
#include "number/decimal_number.h"

namespace {

using physlaw::number::decimal_to_double;
using physlaw::number::decimal_to_float;
using physlaw::number::DecimalNumber;
using physlaw::number::is_digit;
using physlaw::number::kKeptDigits;
using physlaw::number::kValueDigits;
using physlaw::number::read_decimal;
using physlaw::number::read_decimal_pieces;
namespace detail = physlaw::number::detail;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

std::uint64_t bits_of(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// What the grammar made of a text: whether it matched, where it ended (as an
// offset) and the number.
struct Outcome {
  bool matched;
  std::size_t end;
  DecimalNumber number;
};

// The text read whole, as one piece that ends the input.
Outcome read_whole(std::string_view text) {
  Outcome outcome{};
  const auto result = read_decimal(bytes_of(text), bytes_of(text) + text.size(), outcome.number);
  outcome.matched = result.matched;
  outcome.end = static_cast<std::size_t>(result.end - bytes_of(text));
  return outcome;
}

// The text cut at `cuts` (ascending offsets) into pieces that are handed to
// the grammar one after the other, as the windows of a stream; the input
// ends after the text. Each piece lives in a buffer of its own, so that the
// grammar cannot reach back into an earlier one.
class Pieces {
 public:
  Pieces(std::string_view text, const std::vector<std::size_t>& cuts) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      const std::size_t stop = i < cuts.size() ? cuts[i] : text.size();
      starts_.push_back(offset);
      buffers_.emplace_back(bytes_of(text) + offset, bytes_of(text) + stop);
      offset = stop;
    }
  }

  const unsigned char* first() const { return buffers_[0].data(); }
  const unsigned char* first_end() const { return first() + buffers_[0].size(); }

  // The grammar's call at the end of a piece: the next one that is not
  // empty, or false for good.
  bool more(const unsigned char*& cursor, const unsigned char*& end) {
    EXPECT_EQ(cursor, end) << "asked for more before the piece was used up";
    for (std::size_t next = current_ + 1; next < buffers_.size(); ++next) {
      const std::vector<unsigned char>& piece = buffers_[next];
      if (piece.empty()) continue;
      current_ = next;
      cursor = piece.data();
      end = cursor + piece.size();
      return true;
    }
    return false;
  }

  // The offset in the text of a position in the current piece.
  std::size_t offset_of(const unsigned char* at) const {
    return starts_[current_] + static_cast<std::size_t>(at - buffers_[current_].data());
  }

 private:
  std::vector<std::vector<unsigned char>> buffers_;
  std::vector<std::size_t> starts_;
  std::size_t current_ = 0;
};

Outcome read_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  Pieces pieces(text, cuts);
  const unsigned char* cursor = pieces.first();
  const unsigned char* end = pieces.first_end();
  Outcome outcome{};
  outcome.matched = read_decimal_pieces(pieces, cursor, end, outcome.number);
  outcome.end = pieces.offset_of(cursor);
  return outcome;
}

// Cuts every `chunk` bytes.
std::vector<std::size_t> every(std::size_t chunk, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = chunk; at < size; at += chunk)
    cuts.push_back(at);
  return cuts;
}

// Empty when both outcomes are the same number ending at the same byte.
std::string difference(const Outcome& a, const Outcome& b) {
  if (a.matched != b.matched) return "matched differs";
  if (a.end != b.end) return "ends at " + std::to_string(a.end) + ", not " + std::to_string(b.end);
  if (!a.matched) return "";
  const DecimalNumber& x = a.number;
  const DecimalNumber& y = b.number;
  if (x.count != y.count || x.negative != y.negative || x.truncated != y.truncated) {
    return "count " + std::to_string(x.count) + " vs " + std::to_string(y.count);
  }
  if (x.count == 0) return "";
  if (x.leading != y.leading || x.exponent != y.exponent) {
    return std::to_string(x.leading) + "e" + std::to_string(x.exponent) + " vs " +
           std::to_string(y.leading) + "e" + std::to_string(y.exponent);
  }
  if (x.count > kValueDigits &&
      std::memcmp(x.digits, y.digits, static_cast<std::size_t>(x.count - kValueDigits)) != 0) {
    return "kept digits differ";
  }
  return "";
}

// ---------------------------------------------------------------------------
// The grammar

// What the grammar collects from a text, read whole and in pieces of 1, 3
// and 8 bytes, and what it leaves. `rest` is the first
// of the kept digits past the 19 in `leading`.
TEST(Grammar, ReadDecimalCollectsTheNumber) {
  struct Case {
    std::string text;
    bool ok;
    std::uint64_t leading;
    int count;
    std::int64_t exponent;  // checked when count > 0
    bool negative;
    bool truncated;
    std::string_view digits;  // number.digits[0 .. count - 19)
    std::string_view left;
  };
  constexpr std::int64_t kSaturation = std::int64_t{1} << 40;
  const Case cases[] = {
      {"-12.50e+3x", true, 1250, 4, 1, true, false, "", "x"},
      {"2.516400\n", true, 2516400, 7, -6, false, false, "", "\n"},
      {"0.000", true, 0, 0, 0, false, false, "", ""},
      {"-0", true, 0, 0, 0, true, false, "", ""},
      {"00012300", true, 12300, 5, 0, false, false, "", ""},
      {".5", true, 5, 1, -1, false, false, "", ""},
      {"5.", true, 5, 1, 0, false, false, "", ""},
      {"1e+", true, 1, 1, 0, false, false, "", ""},
      {"1Ex", true, 1, 1, 0, false, false, "", "x"},
      {"1e-0099", true, 1, 1, -99, false, false, "", ""},
      {"1e-99999999999999999999", true, 1, 1, -kSaturation, false, false, "", ""},
      // Exponents of any length saturate, also past what 64 bits hold.
      {"1e" + std::string(30, '9'), true, 1, 1, kSaturation, false, false, "", ""},
      {"1e-1234567890123456789012345", true, 1, 1, -kSaturation, false, false, "", ""},
      {"1234567890123456789012", true, 1234567890123456789, 22, 0, false, false, "012", ""},
      {"12345678901234567890.12", true, 1234567890123456789, 22, -2, false, false, "012", ""},
      {"0.0000000000000000000000001234567890123456789012", true, 1234567890123456789, 22, -46,
       false, false, "012", ""},
      {std::string("1") + std::string(900, '0') + std::string(";"), true, 1000000000000000000,
       kKeptDigits, 101, false, false, "0000", ";"},
      {std::string("1") + std::string(800, '0') + std::string("1e-2"), true, 1000000000000000000,
       kKeptDigits, 0, false, true, "0000", ""},
      {std::string("0.") + std::string(799, '0') + std::string("12") + std::string(800, '3'), true,
       1233333333333333333, kKeptDigits, -1599, false, true, "3333", ""},
      {"+.e5", false, 0, 0, 0, false, false, "", "e5"},
      {"-", false, 0, 0, 0, false, false, "", ""},
      {"e5", false, 0, 0, 0, false, false, "", "e5"},
      {"", false, 0, 0, 0, false, false, "", ""},
  };
  for (const Case& c : cases) {
    const std::size_t size = c.text.size();
    for (const std::vector<std::size_t>& cuts :
         {std::vector<std::size_t>{}, every(1, size), every(3, size), every(8, size)}) {
      SCOPED_TRACE(testing::Message()
                   << "\"" << c.text.substr(0, 60) << "\", " << cuts.size() + 1 << " pieces");
      const Outcome outcome = cuts.empty() ? read_whole(c.text) : read_in_pieces(c.text, cuts);
      ASSERT_EQ(outcome.matched, c.ok);
      EXPECT_EQ(c.text.substr(outcome.end), c.left);
      if (!c.ok) continue;
      const DecimalNumber& number = outcome.number;
      EXPECT_EQ(number.count, c.count);
      EXPECT_EQ(number.negative, c.negative);
      EXPECT_EQ(number.truncated, c.truncated);
      if (c.count == 0) continue;
      EXPECT_EQ(number.leading, c.leading);
      EXPECT_EQ(number.exponent, c.exponent);
      EXPECT_EQ(std::string_view(number.digits, c.digits.size()), c.digits);
    }
  }
}

// Every way of cutting a text in two, and random cuts into many pieces, give
// the number read whole: the grammar goes on in the next piece wherever a
// piece ends.
TEST(Grammar, EveryCutGivesTheNumberReadWhole) {
  const std::string texts[] = {
      "-00012.50e+03x",
      "+.5E-7 ",
      "0.000000000000000000000123456789012345678901234e-5;",
      "12345678901234567890123.456e1\n",
      // Built from strings, not from literals and temporaries, for which
      // GCC 12 on 32-bit targets warns of an overlapping copy (-Wrestrict).
      std::string("1") + std::string(810, '0') + std::string(".") + std::string(20, '7') +
          std::string("e9 "),
      std::string("0.") + std::string(805, '0') + std::string(30, '9') + std::string("e+1000"),
      "98765432109876543210",
      "-.",
      "+e5",
      "1e",
      "1e-",
      "1.e+x",
      "7.0000000000000000000000000001",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::Message() << "\"" << text.substr(0, 50) << "\"");
    const Outcome whole = read_whole(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(difference(read_in_pieces(text, {cut}), whole), "") << "cut at " << cut;
    }
    std::mt19937 random(static_cast<unsigned>(text.size()));
    for (int round = 0; round < 200; ++round) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = 0; at < text.size(); at += 1 + random() % 12)
        cuts.push_back(at);
      EXPECT_EQ(difference(read_in_pieces(text, cuts), whole), "") << "round " << round;
    }
  }
}

// The quick way gives what the general way gives (of a longer number its
// first 19 significant digits, marked truncated), or leaves a text with no
// mantissa digit to it: on texts of every shape around its limits (19
// significant digits, eight bytes to a word, pieces of fewer than eight
// bytes, zeros before and after the point, exponents, more digits than the
// general way keeps), each read with the input ending after it and with one
// more byte behind it.
TEST(Grammar, QuickWayAgreesWithTheGeneralWayOrLeavesTheText) {
  std::vector<std::string> texts = {
      "0", "-0", "+7", "5.", ".5", "-.", "+", "e5", ".e1", "00.00", "1e", "1e+", "1E-0099",
      "2.516400", "12345.678e-3", "9007199254740993", "16777217", "1.2345678901234567",
      "1234567890.1234567891", "0.000000000000000000001234",
      // Appended piece by piece: for "literal" + std::string&&,
      // GCC 12 warns of an overlapping copy that cannot happen.
      std::string(900, '9'), std::string("0.").append(850, '0').append("1e3"),
      std::string("1").append(820, '0').append("1.5"),
      std::string("12345678901234567890").append(30, '0')};
  std::mt19937_64 random(1919);
  const char alphabet[] = "0000123456789..eE+-x";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 30);
    for (int j = 0; j < length; ++j)
      text += alphabet[random() % (sizeof alphabet - 1)];
    texts.push_back(text);
  }
  for (std::size_t digits = 1; digits <= 24; ++digits) {
    const std::string run = std::string("123456789012345678901234").substr(0, digits);
    for (const std::string& text : {run, "0.00" + run, run + "." + run, "-" + run + "e-7",
                                    run.substr(0, digits / 2) + "." + run.substr(digits / 2)}) {
      texts.push_back(text);
    }
  }
  int quick = 0;
  int long_ones = 0;  // more than kValueDigits significant digits
  for (const std::string& text : texts) {
    for (const std::string& input : {text, text + " ", text + "9"}) {
      const Outcome whole = read_whole(input);
      physlaw::number::ShortDecimal number{};
      const unsigned char* stop = physlaw::number::read_short_decimal(
          bytes_of(input), bytes_of(input) + input.size(), number);
      if (stop == nullptr) {
        // Left to the general way: no mantissa digit.
        EXPECT_FALSE(whole.matched) << input;
        continue;
      }
      ++quick;
      ASSERT_TRUE(whole.matched) << input;
      EXPECT_EQ(static_cast<std::size_t>(stop - bytes_of(input)), whole.end) << input;
      EXPECT_EQ(number.negative, whole.number.negative) << input;
      if (whole.number.count == 0) {
        EXPECT_EQ(number.digits, 0U) << input;
        continue;
      }
      // The quick way keeps the first kValueDigits significant digits; the
      // ones after them scale the value and mark it truncated.
      const int kept = std::min(whole.number.count, kValueDigits);
      EXPECT_EQ(number.digits, whole.number.leading) << input;
      EXPECT_EQ(number.exponent, whole.number.exponent + (whole.number.count - kept)) << input;
      EXPECT_EQ(number.truncated, whole.number.count > kValueDigits) << input;
      if (whole.number.count > kValueDigits) ++long_ones;
    }
  }
  EXPECT_GT(quick, 10000);
  EXPECT_GT(long_ones, 100);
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

// ---------------------------------------------------------------------------
// The conversion, on numbers handed to it directly

struct DecimalCase {
  std::string_view digits;
  std::int64_t exponent;
  bool truncated;
  bool negative;
  double expected_double;
  float expected_float;
};

constexpr std::int64_t kSaturated = std::int64_t{1} << 40;

// digits * 10^exponent, handed to the conversion directly.
DecimalNumber decimal_number(const DecimalCase& c) {
  DecimalNumber number;
  number.count = static_cast<int>(c.digits.size());
  number.leading = 0;
  for (char digit : c.digits.substr(0, kValueDigits))
    number.leading = number.leading * 10 + static_cast<std::uint64_t>(digit - '0');
  if (number.count > kValueDigits) {
    std::string_view rest = c.digits.substr(kValueDigits);
    std::memcpy(number.digits, rest.data(), rest.size());
  }
  number.truncated = c.truncated;
  number.negative = c.negative;
  number.exponent = c.exponent;
  return number;
}

constexpr DecimalCase kDecimalCases[] = {
    {"16777217", 0, false, false, 0x1.000001p24, 0x1p24f},
    {"16777217", 0, false, true, -0x1.000001p24, -0x1p24f},
    {"9007199254740993", 0, false, false, 0x1p53, 0x1p53f},
    // Truncated: a non-zero tail follows, so the tie is passed.
    {"9007199254740993", 0, true, false, 0x1.0000000000001p53, 0x1p53f},
    {"9007199254740993", 0, true, true, -0x1.0000000000001p53, -0x1p53f},
    {"5", -1, false, false, 0x1p-1, 0x1p-1f},
    // Quotients of two exact doubles that a division to 64 bits and then to
    // 53 rounds one unit off (the x87 unit of 32-bit x86).
    {"6481138", -15, false, true, -0x1.bd6162ae864cfp-28, -0x1.bd6162p-28f},
    {"81159", -19, false, false, 0x1.2467f711b486fp-47, 0x1.2467f8p-47f},
    {"7283577209436516", -13, false, false, 0x1.6c2dc9ccc509fp+9, 0x1.6c2dcap+9f},
    {"", 0, false, false, 0.0, 0.0f},
    {"", 0, false, true, -0.0, -0.0f},
    {"1", kSaturated, false, false, std::numeric_limits<double>::infinity(),
     std::numeric_limits<float>::infinity()},
    {"1", kSaturated, false, true, -std::numeric_limits<double>::infinity(),
     -std::numeric_limits<float>::infinity()},
    {"1", -kSaturated, false, false, 0.0, 0.0f},
    {"1", -kSaturated, true, true, -0.0, -0.0f},
    {"1", 39, false, false, 0x1.78287f49c4a1dp129, std::numeric_limits<float>::infinity()},
    {"1", -46, false, false, 0x1.244ce242c5561p-153, 0.0f},
};

TEST(DecimalConversion, DirectCases) {
  for (const DecimalCase& c : kDecimalCases) {
    SCOPED_TRACE(testing::Message() << (c.negative ? "-" : "") << c.digits << "e" << c.exponent
                                    << (c.truncated ? " truncated" : ""));
    DecimalNumber number = decimal_number(c);
    EXPECT_EQ(hex(decimal_to_double(number)), hex(c.expected_double));
    EXPECT_EQ(bits_of(decimal_to_double(number)), bits_of(c.expected_double));
    EXPECT_EQ(bits_of(decimal_to_float(number)), bits_of(c.expected_float))
        << hex(decimal_to_float(number));
  }
}

// A non-zero tail below fewer digits than the fast conversions take lifts
// the value just above a tie.
TEST(DecimalConversion, TruncatedTailPassesTheTie) {
  DecimalNumber number = decimal_number({"16777217", 0, true, false, 0, 0});
  EXPECT_EQ(bits_of(decimal_to_float(number)), bits_of(0x1.000002p24f))
      << hex(decimal_to_float(number));
  number = decimal_number({"9007199254740993", 0, true, false, 0, 0});
  EXPECT_EQ(bits_of(decimal_to_float(number)), bits_of(0x1p53f)) << hex(decimal_to_float(number));
}

}  // namespace
