// The reading rules for words, integers and symbols (stream/scan.h) and the
// grammar of real numbers (stream/scan.h over number/decimal_grammar.h), over sources that deliver
// their bytes whole, a few at a time, or with ends of input in between; and
// answers far longer than any buffer, delivered in windows of every size.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "record/physlaw.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "support/chunked_source.h"
#include "support/float_bits.h"
#include "support/reading_reference.h"
#include "support/records.h"
#include "support/source_checks.h"

using namespace std::literals;

namespace {

using physlaw::record::kTextWidth;
using physlaw::stream::begin_read_call;
using physlaw::stream::ByteSource;
using physlaw::stream::discard_rest_of_word;
using physlaw::stream::memory_source;
using physlaw::stream::peek_byte;
using physlaw::stream::scan_double;
using physlaw::stream::scan_float;
using physlaw::stream::scan_integer;
using physlaw::stream::scan_symbol;
using physlaw::stream::scan_word;
using physlaw::support::ChunkedSource;
using physlaw::support::counting_digits;
using physlaw::support::delimit_real;
using physlaw::support::escaped;
using physlaw::support::expect_digit_windows;
using physlaw::support::for_each_case_and_source;
using physlaw::support::leading_integer;
using physlaw::support::reference_reading;
using physlaw::support::rest_of;

// ---------------------------------------------------------------------------
// Words

struct WordCase {
  std::string_view input;
  bool ok;
  std::string_view word;
  std::string_view rest;
};

constexpr WordCase kWordCases[] = {
    {"abc"sv, true, "abc"sv, ""sv},
    {"  abc def"sv, true, "abc"sv, " def"sv},
    {"\t\n\v\f\r abc\n"sv, true, "abc"sv, "\n"sv},
    {"abc\tdef"sv, true, "abc"sv, "\tdef"sv},
    {"abc\vx"sv, true, "abc"sv, "\vx"sv},
    {"abc\fx"sv, true, "abc"sv, "\fx"sv},
    {"abc\rx"sv, true, "abc"sv, "\rx"sv},
    // The zero byte and bytes from 0x80 up are ordinary bytes, and so are the
    // control bytes outside 0x09 to 0x0D.
    {"a\0b c"sv, true, "a\0b"sv, " c"sv},
    {"\0\0 x"sv, true, "\0\0"sv, " x"sv},
    {" \x80\xFF\x85\xA0 z"sv, true, "\x80\xFF\x85\xA0"sv, " z"sv},
    {"\x08\x0E\x1C\x1D\x1E\x1F\x7F\n"sv, true, "\x08\x0E\x1C\x1D\x1E\x1F\x7F"sv, "\n"sv},
    // Width 31: a 31-byte word fits; of a longer one the rest stays next.
    {"abcdefghijklmnopqrstuvwxyz01234 x"sv, true, "abcdefghijklmnopqrstuvwxyz01234"sv, " x"sv},
    {"abcdefghijklmnopqrstuvwxyz012345 x"sv, true, "abcdefghijklmnopqrstuvwxyz01234"sv, "5 x"sv},
    {"abcdefghijklmnopqrstuvwxyz0123456789"sv, true, "abcdefghijklmnopqrstuvwxyz01234"sv,
     "56789"sv},
    // The end of the input, with or without white space before it, fails.
    {""sv, false, ""sv, ""sv},
    {"   \n\t\r"sv, false, ""sv, ""sv},
};

TEST(ScanWord, ReadingCases) {
  for_each_case_and_source(kWordCases, [&](const WordCase& c, ByteSource& source) {
    char out[40];
    std::memset(out, '~', sizeof out);
    begin_read_call(source);
    ASSERT_EQ(scan_word(source, std::span(out, kTextWidth + 1)), c.ok);
    std::size_t stored = 0;
    if (c.ok) {
      EXPECT_EQ(escaped(std::string_view(out, c.word.size())), escaped(c.word));
      EXPECT_EQ(out[c.word.size()], '\0');
      stored = c.word.size() + 1;
    }
    for (std::size_t i = stored; i < sizeof out; ++i) {
      EXPECT_EQ(out[i], '~') << "byte " << i << " written";
    }
    EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
  });
}

struct DiscardCase {
  std::string_view input;
  std::string_view rest;
};

constexpr DiscardCase kDiscardCases[] = {
    {"xyz abc"sv, " abc"sv}, {"xyz"sv, ""sv},        {"\0\xFFq\tr"sv, "\tr"sv},
    {" abc"sv, " abc"sv},    {"\nabc"sv, "\nabc"sv}, {""sv, ""sv},
};

TEST(DiscardRestOfWord, TakesBytesUpToWhiteSpace) {
  for_each_case_and_source(kDiscardCases, [&](const DiscardCase& c, ByteSource& source) {
    begin_read_call(source);
    discard_rest_of_word(source);
    EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
  });
}

// ---------------------------------------------------------------------------
// Integers

constexpr std::int32_t kIntegerSentinel = 0x5EEDBEEF;

struct IntegerCase {
  std::string_view input;
  bool ok;
  std::int32_t value;
  std::string_view rest;
};

constexpr IntegerCase kIntegerCases[] = {
    {"0"sv, true, 0, ""sv},
    {"42 "sv, true, 42, " "sv},
    {" \t\n\v\f\r-17x"sv, true, -17, "x"sv},
    {"+5\n"sv, true, 5, "\n"sv},
    {"-0"sv, true, 0, ""sv},
    {"007"sv, true, 7, ""sv},
    {"2147483647"sv, true, 2147483647, ""sv},
    {"-2147483647"sv, true, -2147483647, ""sv},
    // Accumulated modulo 2^32, no overflow error.
    {"2147483648"sv, true, std::numeric_limits<std::int32_t>::min(), ""sv},
    {"-2147483648"sv, true, std::numeric_limits<std::int32_t>::min(), ""sv},
    {"-2147483649"sv, true, 2147483647, ""sv},
    {"4294967295"sv, true, -1, ""sv},
    {"4294967296"sv, true, 0, ""sv},
    {"4294967297"sv, true, 1, ""sv},
    {"99999999999999999999"sv, true, 1661992959, ""sv},
    {"-99999999999999999999"sv, true, -1661992959, ""sv},
    {"12345678901234567890 1"sv, true, -350287150, " 1"sv},
    // The first byte that is not a digit stays next.
    {"12.5"sv, true, 12, ".5"sv},
    {"1e5"sv, true, 1, "e5"sv},
    {"0x1A"sv, true, 0, "x1A"sv},
    {"3,000"sv, true, 3, ",000"sv},
    {"7\0"sv, true, 7, "\0"sv},
    // Without a digit the read fails; a sign already taken is lost.
    {"-"sv, false, 0, ""sv},
    {"+"sv, false, 0, ""sv},
    {"-x"sv, false, 0, "x"sv},
    {"- 5"sv, false, 0, " 5"sv},
    {"+-5"sv, false, 0, "-5"sv},
    {"--5"sv, false, 0, "-5"sv},
    {"abc"sv, false, 0, "abc"sv},
    {"  abc"sv, false, 0, "abc"sv},
    {"\0"
     "5"sv,
     false, 0,
     "\0"
     "5"sv},
    {"\xB2"sv, false, 0, "\xB2"sv},
    {""sv, false, 0, ""sv},
    {" \n "sv, false, 0, ""sv},
};

TEST(ScanInteger, ReadingCases) {
  for_each_case_and_source(kIntegerCases, [&](const IntegerCase& c, ByteSource& source) {
    std::int32_t value = kIntegerSentinel;
    begin_read_call(source);
    ASSERT_EQ(scan_integer(source, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : kIntegerSentinel);
    EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
  });
}

// ---------------------------------------------------------------------------
// Symbols

constexpr signed char kSymbolSentinel = '~';

struct SymbolCase {
  std::string_view input;
  bool ok;
  int byte;  // 0 to 255
  std::string_view rest;
};

constexpr SymbolCase kSymbolCases[] = {
    {"a"sv, true, 'a', ""sv},
    {"ab"sv, true, 'a', "b"sv},
    {" \t\n\v\f\r x"sv, true, 'x', ""sv},
    {"\0 "sv, true, 0x00, " "sv},
    {"  \0"sv, true, 0x00, ""sv},
    {"\xFF"sv, true, 0xFF, ""sv},
    {"\x80\x81"sv, true, 0x80, "\x81"sv},
    {"\n\x7F"sv, true, 0x7F, ""sv},
    {"\x1F"sv, true, 0x1F, ""sv},
    {"-5"sv, true, '-', "5"sv},
    {""sv, false, 0, ""sv},
    {" \t\n"sv, false, 0, ""sv},
};

TEST(ScanSymbol, ReadingCases) {
  for_each_case_and_source(kSymbolCases, [&](const SymbolCase& c, ByteSource& source) {
    signed char value = kSymbolSentinel;
    begin_read_call(source);
    ASSERT_EQ(scan_symbol(source, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(static_cast<unsigned char>(value), c.byte);
    } else {
      EXPECT_EQ(value, kSymbolSentinel);
    }
    EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
  });
}

// ---------------------------------------------------------------------------
// Reals: the grammar (the conversion itself is covered in depth by
// real_conversion_test).

using physlaw::support::bits_of;
using physlaw::support::kDoubleSentinel;
using physlaw::support::kFloatSentinel;
constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
constexpr double kDoubleInfinity = std::numeric_limits<double>::infinity();

struct RealCase {
  std::string_view input;
  bool ok;
  float as_float;
  double as_double;
  std::string_view rest;
};

constexpr RealCase kRealCases[] = {
    {"1"sv, true, 0x1p0f, 0x1p0, ""sv},
    {"-2.5"sv, true, -0x1.4p1f, -0x1.4p1, ""sv},
    {"+0.25 "sv, true, 0x1p-2f, 0x1p-2, " "sv},
    {" \t\n\v\f\r3.25\n"sv, true, 0x1.ap1f, 0x1.ap1, "\n"sv},
    {".5"sv, true, 0x1p-1f, 0x1p-1, ""sv},
    {"5."sv, true, 0x1.4p2f, 0x1.4p2, ""sv},
    {"-.5"sv, true, -0x1p-1f, -0x1p-1, ""sv},
    {"+5."sv, true, 0x1.4p2f, 0x1.4p2, ""sv},
    {"00012.50000"sv, true, 0x1.9p3f, 0x1.9p3, ""sv},
    {"0.1"sv, true, 0x1.99999ap-4f, 0x1.999999999999ap-4, ""sv},
    {"-0"sv, true, -0.0f, -0.0, ""sv},
    {"0.000"sv, true, 0.0f, 0.0, ""sv},
    // Exponents, only after a digit.
    {"1e5"sv, true, 0x1.86ap16f, 0x1.86ap16, ""sv},
    {"1E-2"sv, true, 0x1.47ae14p-7f, 0x1.47ae147ae147bp-7, ""sv},
    {"1e+2x"sv, true, 0x1.9p6f, 0x1.9p6, "x"sv},
    {"2.5e3,"sv, true, 0x1.388p11f, 0x1.388p11, ","sv},
    {".5e1"sv, true, 0x1.4p2f, 0x1.4p2, ""sv},
    {"5.e-1"sv, true, 0x1p-1f, 0x1p-1, ""sv},
    {"1e007"sv, true, 0x1.312dp23f, 0x1.312dp23, ""sv},
    // An exponent without digits: its bytes are taken, the value stands.
    {"1e"sv, true, 0x1p0f, 0x1p0, ""sv},
    {"1e "sv, true, 0x1p0f, 0x1p0, " "sv},
    {"1e+"sv, true, 0x1p0f, 0x1p0, ""sv},
    {"1E-x"sv, true, 0x1p0f, 0x1p0, "x"sv},
    {"1ex"sv, true, 0x1p0f, 0x1p0, "x"sv},
    {"1e+-5"sv, true, 0x1p0f, 0x1p0, "-5"sv},
    // The first byte that does not fit stays next.
    {"1,5"sv, true, 0x1p0f, 0x1p0, ",5"sv},
    {"1.5.5"sv, true, 0x1.8p0f, 0x1.8p0, ".5"sv},
    {"1e5.5"sv, true, 0x1.86ap16f, 0x1.86ap16, ".5"sv},
    {"0x10"sv, true, 0.0f, 0.0, "x10"sv},
    {"7\0"sv, true, 0x1.cp2f, 0x1.cp2, "\0"sv},
    {"1..5"sv, true, 0x1p0f, 0x1p0, ".5"sv},
    // Out of range for one type or both.
    {"1e39"sv, true, kFloatInfinity, 0x1.78287f49c4a1dp129, ""sv},
    {"-1e400"sv, true, -kFloatInfinity, -kDoubleInfinity, ""sv},
    {"1e-46"sv, true, 0.0f, 0x1.244ce242c5561p-153, ""sv},
    {"-1e-400"sv, true, -0.0f, -0.0, ""sv},
    // Without a mantissa digit the read fails; what it took is lost.
    {"."sv, false, 0, 0, ""sv},
    {"-."sv, false, 0, 0, ""sv},
    {"+"sv, false, 0, 0, ""sv},
    {"-"sv, false, 0, 0, ""sv},
    {"- 5"sv, false, 0, 0, " 5"sv},
    {"e5"sv, false, 0, 0, "e5"sv},
    {".e5"sv, false, 0, 0, "e5"sv},
    {"-e5"sv, false, 0, 0, "e5"sv},
    {"inf"sv, false, 0, 0, "inf"sv},
    {"infinity"sv, false, 0, 0, "infinity"sv},
    {"-inf"sv, false, 0, 0, "inf"sv},
    {"nan"sv, false, 0, 0, "nan"sv},
    {"NAN(1)"sv, false, 0, 0, "NAN(1)"sv},
    {",5"sv, false, 0, 0, ",5"sv},
    {""sv, false, 0, 0, ""sv},
    {" \n"sv, false, 0, 0, ""sv},
};

// Every case read by `scan` into a Float (with bit pattern type Bits): the
// value `expected` names, bit for bit, or the sentinel left alone.
template <class Float, class Bits>
void expect_real_cases(bool (*scan)(ByteSource&, Float&), Float RealCase::*expected,
                       Float sentinel) {
  for_each_case_and_source(kRealCases, [&](const RealCase& c, ByteSource& source) {
    Float value = sentinel;
    begin_read_call(source);
    ASSERT_EQ(scan(source, value), c.ok);
    EXPECT_EQ(std::bit_cast<Bits>(value), std::bit_cast<Bits>(c.ok ? c.*expected : sentinel))
        << std::hexfloat << value;
    EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
  });
}

TEST(ScanReal, FloatReadingCases) {
  expect_real_cases<float, std::uint32_t>(scan_float, &RealCase::as_float, kFloatSentinel);
}

TEST(ScanReal, DoubleReadingCases) {
  expect_real_cases<double, std::uint64_t>(scan_double, &RealCase::as_double, kDoubleSentinel);
}

// ---------------------------------------------------------------------------
// Digit windows (support/source_checks.h): every byte value after runs of
// digits of every length that matters, from memory and in pieces.

TEST(DigitWindows, IntegersEndAtTheFirstByteThatIsNoDigit) {
  expect_digit_windows(
      {""sv, "-"sv, "+"sv}, counting_digits, [](const std::string& text, ByteSource& source) {
        std::size_t end = 0;
        const std::int32_t expected = leading_integer(text, end);
        std::int32_t value = kIntegerSentinel;
        begin_read_call(source);
        if (!scan_integer(source, value)) return std::string("no integer read");
        const std::string rest = rest_of(source);
        if (value == expected && rest == text.substr(end)) return std::string();
        return "read " + std::to_string(value) + " leaving \"" + escaped(rest) + "\"";
      });
}

// Every digit-window text read by `scan` into a Float (bit pattern type
// Bits) against the reference reading, after prefixes that start the run in
// the integer part, in the fraction (with and without leading zeros) and
// after 22 integer digits.
template <class Float, class Bits>
void expect_real_digit_windows(bool (*scan)(ByteSource&, Float&)) {
  expect_digit_windows(
      {""sv, "-"sv, "0."sv, "-12."sv, "0.000"sv, "."sv, "1234567890123456789012."sv},
      counting_digits, [&](const std::string& text, ByteSource& source) {
        const physlaw::support::RealText delimited = delimit_real(text);
        const Float expected = reference_reading<Float>(delimited.number());
        Float value = Float{-1};
        begin_read_call(source);
        if (!scan(source, value)) return std::string("no number read");
        const std::string rest = rest_of(source);
        if (std::bit_cast<Bits>(value) == std::bit_cast<Bits>(expected) &&
            rest == text.substr(delimited.end)) {
          return std::string();
        }
        std::ostringstream shown;
        shown << "read " << std::hexfloat << value << " leaving \"" << escaped(rest) << "\", not "
              << expected;
        return shown.str();
      });
}

TEST(DigitWindows, SingleRealsEndAtTheFirstByteThatIsNoDigit) {
  expect_real_digit_windows<float, std::uint32_t>(scan_float);
}

TEST(DigitWindows, DoubleRealsEndAtTheFirstByteThatIsNoDigit) {
  expect_real_digit_windows<double, std::uint64_t>(scan_double);
}

// ---------------------------------------------------------------------------
// End of input: met once per read call, and not for good.

TEST(EndOfInput, IsSeenOncePerReadCallAndNewBytesComeInTheNext) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    SCOPED_TRACE(testing::Message() << chunk << "-byte refills");
    ChunkedSource console("abc def"sv, chunk, {3});
    ByteSource& source = console.source();
    char word[32];

    begin_read_call(source);
    ASSERT_TRUE(scan_word(source, word));
    EXPECT_STREQ(word, "abc");
    int refills = console.refills();
    // The rest of the call sees the end without asking the source again.
    std::memcpy(word, "old", 4);
    EXPECT_FALSE(scan_word(source, word));
    EXPECT_EQ(peek_byte(source), -1);
    EXPECT_EQ(console.refills(), refills);
    EXPECT_STREQ(word, "old");

    // A new call asks again and reads what came after the end.
    begin_read_call(source);
    ASSERT_TRUE(scan_word(source, word));
    EXPECT_STREQ(word, "def");
    EXPECT_GT(console.refills(), refills);
  }
}

TEST(EndOfInput, EndAfterFirstRealLeavesSecondForTheNextCall) {
  ChunkedSource console("1.5\n2.5\n"sv, 1, {4});
  ByteSource& source = console.source();
  float single_real = kFloatSentinel;
  double double_real = kDoubleSentinel;

  begin_read_call(source);
  ASSERT_TRUE(scan_float(source, single_real));
  EXPECT_FALSE(scan_double(source, double_real));
  EXPECT_EQ(single_real, 0x1.8p0f);
  EXPECT_EQ(bits_of(double_real), bits_of(kDoubleSentinel));

  begin_read_call(source);
  ASSERT_TRUE(scan_double(source, double_real));
  EXPECT_EQ(double_real, 0x1.4p1);
}

TEST(EndOfInput, ExhaustedMemorySourceFailsEveryLaterCall) {
  constexpr std::string_view kInput = "12"sv;
  ByteSource source = memory_source(kInput.data(), kInput.size());
  std::int32_t value = kIntegerSentinel;
  begin_read_call(source);
  ASSERT_TRUE(scan_integer(source, value));
  EXPECT_EQ(value, 12);
  for (int call = 0; call < 3; ++call) {
    begin_read_call(source);
    EXPECT_FALSE(scan_integer(source, value));
    EXPECT_EQ(value, 12);
  }
}

// ---------------------------------------------------------------------------
// Answers far longer than any buffer. The source hands out `window` bytes per
// refill, so every run of digits, white space or word bytes crosses many
// window ends, at every alignment.

const std::size_t kWindows[] = {1, 3, 7, 8, 9, 64, 4093, 1 << 20};

std::string zeros(std::size_t count) {
  return std::string(count, '0');
}

// A digit string of `count` digits of a fixed pseudo-random pattern that
// starts with a non-zero digit.
std::string digits(std::size_t count) {
  std::string text;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245U + 12345U;
    text += static_cast<char>('0' + (state >> 16) % 10);
  }
  if (!text.empty()) text[0] = '7';
  return text;
}

struct LongReal {
  const char* name;
  std::string text;
  std::uint32_t float_bits;
  std::uint64_t double_bits;
  std::size_t taken;  // bytes the conversion takes
};

std::vector<LongReal> long_reals() {
  std::vector<LongReal> cases;
  auto add = [&](const char* name, std::string text, float f, double d) {
    std::size_t taken = text.find(' ');
    cases.push_back(LongReal{name, std::move(text), bits_of(f), bits_of(d),
                             taken == std::string::npos ? 0 : taken});
  };
  // Just above the float tie 16777217 and below the double tie 2^53 + 1:
  // only a digit far past the kept ones tells them from the ties.
  add("tie plus a far tail, after the point", "16777217." + zeros(5000) + "1 ", 16777218.0f,
      16777217.0);
  add("tie plus a far tail, integer digits scaled back",
      "16777217" + zeros(5000) + "." + zeros(3000) + "1e-5000 ", 16777218.0f, 16777217.0);
  add("double tie plus a far tail", "9007199254740993." + zeros(2000) + "1 ", 9007199254740992.0f,
      9007199254740994.0);
  add("exact tie, long zero tail", "16777217" + zeros(3000) + "e-3000 ", 16777216.0f, 16777217.0);
  add("leading zeros after the point", "0." + zeros(4000) + "5e4001 ", 5.0f, 5.0);
  add("leading zeros before the point", zeros(5000) + "2.5 ", 2.5f, 2.5);
  add("long exponent with leading zeros", "3e+" + zeros(3000) + "2 ", 300.0f, 300.0);
  add("long exponent, saturated", "1e-" + digits(3000) + " ", 0.0f, 0.0);
  add("long random digits, scaled to one third", "0." + std::string(3000, '3') + " ",
      0x1.555556p-2f, 0x1.5555555555555p-2);
  return cases;
}

TEST(LongAnswers, RealNumbersAcrossWindows) {
  for (const LongReal& c : long_reals()) {
    for (std::size_t window : kWindows) {
      SCOPED_TRACE(::testing::Message() << c.name << ", window " << window);
      ChunkedSource single_in(c.text, window);
      float single_value = -1.0f;
      begin_read_call(single_in.source());
      ASSERT_TRUE(scan_float(single_in.source(), single_value));
      EXPECT_EQ(bits_of(single_value), c.float_bits) << std::hexfloat << single_value;
      EXPECT_EQ(single_in.taken(), c.taken);

      ChunkedSource double_in(c.text, window);
      double double_value = -1.0;
      begin_read_call(double_in.source());
      ASSERT_TRUE(scan_double(double_in.source(), double_value));
      EXPECT_EQ(bits_of(double_value), c.double_bits) << std::hexfloat << double_value;
    }
  }
}

// The value of a digit string modulo 2^32, one digit at a time.
std::uint32_t modular_value(const std::string& digit_text) {
  std::uint32_t value = 0;
  for (char c : digit_text)
    value = value * 10U + static_cast<std::uint32_t>(c - '0');
  return value;
}

TEST(LongAnswers, IntegersAcrossWindows) {
  // Around 32 digits the value stops depending on the digits before the
  // last 32 (10^32 = 2^32 * 5^32); 10^31 is still 2^31 modulo 2^32.
  const struct {
    std::string text;
    std::int32_t expected;
  } cases[] = {
      {"1" + zeros(31), std::numeric_limits<std::int32_t>::min()},
      {"-1" + zeros(31), std::numeric_limits<std::int32_t>::min()},
      {"3" + zeros(31) + "7", 7},
      {"1" + zeros(30) + "5", -2147483643},  // 10^31 + 5 = 2^31 + 5 modulo 2^32
      {digits(10000) + zeros(30) + "42", 42},
      {"+" + digits(33), static_cast<std::int32_t>(modular_value(digits(33)))},
      {digits(64), static_cast<std::int32_t>(modular_value(digits(64)))},
      {"-" + digits(777) + "4294967295",
       static_cast<std::int32_t>(0U - modular_value(digits(777) + "4294967295"))},
      {zeros(5000) + "2147483647", 2147483647},
  };
  for (const auto& c : cases) {
    for (std::size_t window : kWindows) {
      SCOPED_TRACE(::testing::Message() << c.text.substr(0, 40) << "... (" << c.text.size()
                                        << " bytes), window " << window);
      std::string text = c.text + " rest";
      ChunkedSource in(text, window);
      std::int32_t value = 0;
      ASSERT_TRUE(scan_integer(in.source(), value));
      EXPECT_EQ(value, c.expected);
      char rest[8];
      EXPECT_TRUE(scan_word(in.source(), rest) && std::string(rest) == "rest");
    }
  }
}

TEST(LongAnswers, WordsAndWhiteSpaceAcrossWindows) {
  const std::string word =
      std::string(3, ' ') + std::string(100000, 'w') + std::string("\x80\0z rest", 8);
  std::string white;
  for (int i = 0; i < 20000; ++i)
    white += " \t\n\v\f\r"[i % 6];
  white += "7 rest";
  for (std::size_t window : kWindows) {
    SCOPED_TRACE(::testing::Message() << "window " << window);
    char text[kTextWidth + 1];
    ChunkedSource in(word, window);
    ASSERT_TRUE(scan_word(in.source(), text));
    EXPECT_EQ(std::string(text), std::string(kTextWidth, 'w'));
    discard_rest_of_word(in.source());  // through the 0x80 and zero bytes
    ASSERT_TRUE(scan_word(in.source(), text));
    EXPECT_EQ(std::string(text), "rest");

    ChunkedSource white_in(white, window);
    std::int32_t value = 0;
    ASSERT_TRUE(scan_integer(white_in.source(), value));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(scan_word(white_in.source(), text));
    EXPECT_EQ(std::string(text), "rest");
  }
}

}  // namespace
