#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialogue.h"
#include "number/real_reader.h"
#include "record/physlaw.h"
#include "record/record_ops.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "stream/text_sink.h"
#include "test_support.h"

using namespace physlaw::app;

using namespace std::literals;

namespace {

// A source that hands out its bytes at most `chunk` bytes per refill (0: one
// line, up to and including its line break, per refill), so that every
// conversion meets refill boundaries at every position. At each offset listed
// in `pauses` the refill reports the end of the input once and then goes on,
// as a console does after the end-of-input key.
class ScriptedSource {
 public:
  ScriptedSource(std::string_view bytes, std::size_t chunk, std::vector<std::size_t> pauses = {})
      : bytes_(bytes), chunk_(chunk), pauses_(std::move(pauses)) {
    const auto* start = reinterpret_cast<const unsigned char*>(bytes_.data());
    source_ = ByteSource{start, start, &ScriptedSource::refill, this, false};
  }
  ScriptedSource(const ScriptedSource&) = delete;
  ScriptedSource& operator=(const ScriptedSource&) = delete;

  ByteSource& source() { return source_; }
  int refills() const { return refills_; }
  // Called at the start of every refill.
  std::function<void()> on_refill;

 private:
  static bool refill(ByteSource& source) {
    auto& self = *static_cast<ScriptedSource*>(source.context);
    ++self.refills_;
    if (self.on_refill) self.on_refill();
    if (self.next_pause_ < self.pauses_.size() && self.pauses_[self.next_pause_] == self.offset_) {
      ++self.next_pause_;
      return false;
    }
    if (self.offset_ == self.bytes_.size()) return false;
    std::size_t limit = self.bytes_.size();
    if (self.next_pause_ < self.pauses_.size()) limit = self.pauses_[self.next_pause_];
    std::size_t stop = limit;
    if (self.chunk_ == 0) {
      std::size_t line_end = self.bytes_.find('\n', self.offset_);
      if (line_end != std::string_view::npos && line_end + 1 < stop) stop = line_end + 1;
    } else if (self.offset_ + self.chunk_ < stop) {
      stop = self.offset_ + self.chunk_;
    }
    const auto* start = reinterpret_cast<const unsigned char*>(self.bytes_.data());
    source.next = start + self.offset_;
    source.end = start + stop;
    self.offset_ = stop;
    return true;
  }

  std::string_view bytes_;
  std::size_t chunk_;
  std::vector<std::size_t> pauses_;
  std::size_t next_pause_ = 0;
  std::size_t offset_ = 0;
  int refills_ = 0;
  ByteSource source_;
};

// Bytes shown as C escapes, for failure messages.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
    }
  }
  return out;
}

// Runs `check` on a fresh source over `input` of every kind: in memory, and
// refilled one and three bytes at a time.
template <class Check>
void for_each_source(std::string_view input, Check check) {
  {
    SCOPED_TRACE("memory source");
    ByteSource source = memory_source(input.data(), input.size());
    check(source);
  }
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(testing::Message() << chunk << "-byte refills");
    ScriptedSource scripted(input, chunk);
    check(scripted.source());
  }
}

// Everything the source still holds (taken).
std::string rest_of(ByteSource& source) {
  std::string rest;
  for (int byte = peek_byte(source); byte >= 0; byte = peek_byte(source)) {
    rest += static_cast<char>(byte);
    take_byte(source);
  }
  return rest;
}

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
  for (const WordCase& c : kWordCases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](ByteSource& source) {
      char out[40];
      std::memset(out, '~', sizeof out);
      begin_read_call(source);
      ASSERT_EQ(scan_word(source, out, kTextWidth), c.ok);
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
  for (const DiscardCase& c : kDiscardCases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](ByteSource& source) {
      begin_read_call(source);
      discard_rest_of_word(source);
      EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
    });
  }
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
  for (const IntegerCase& c : kIntegerCases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](ByteSource& source) {
      std::int32_t value = kIntegerSentinel;
      begin_read_call(source);
      ASSERT_EQ(scan_integer(source, value), c.ok);
      EXPECT_EQ(value, c.ok ? c.value : kIntegerSentinel);
      EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
    });
  }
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
  for (const SymbolCase& c : kSymbolCases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](ByteSource& source) {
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
}

// ---------------------------------------------------------------------------
// Reals: the grammar (the conversion itself is covered in depth by
// real_conversion_test).

constexpr float kFloatSentinel = 0x1.abcdep-3f;
constexpr double kDoubleSentinel = 0x1.23456789abcdep+9;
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

TEST(ScanReal, FloatReadingCases) {
  for (const RealCase& c : kRealCases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](ByteSource& source) {
      float value = kFloatSentinel;
      begin_read_call(source);
      ASSERT_EQ(scan_float(source, value), c.ok);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
                std::bit_cast<std::uint32_t>(c.ok ? c.as_float : kFloatSentinel))
          << std::hexfloat << value;
      EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
    });
  }
}

TEST(ScanReal, DoubleReadingCases) {
  for (const RealCase& c : kRealCases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](ByteSource& source) {
      double value = kDoubleSentinel;
      begin_read_call(source);
      ASSERT_EQ(scan_double(source, value), c.ok);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
                std::bit_cast<std::uint64_t>(c.ok ? c.as_double : kDoubleSentinel))
          << std::hexfloat << value;
      EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
    });
  }
}

// ---------------------------------------------------------------------------
// enter_record

constexpr std::string_view kStringPrompt = "Enter elements of the sctructure:\nstring: ";
constexpr std::string_view kIntegerPrompts[] = {
    "Enter an integer (3 is/are left): ",
    "Enter an integer (2 is/are left): ",
    "Enter an integer (1 is/are left): ",
};
constexpr std::string_view kSymbolPrompt = "Enter a symbol: ";
constexpr std::string_view kRealsPrompt = "Enter two real numbers: ";

std::string all_prompts() {
  std::string all(kStringPrompt);
  for (std::string_view prompt : kIntegerPrompts)
    all += prompt;
  all += kSymbolPrompt;
  all += kRealsPrompt;
  return all;
}

// The record before entry: a full-length text, so a shorter answer must bring
// its own terminating zero, and values no case's answer produces.
constexpr std::string_view kInitialText = "initialtextinitialtextinitialte";
constexpr std::array<std::int32_t, 3> kInitialIntegers = {1111, -2222, 3333};
constexpr int kInitialSymbol = '@';
constexpr float kInitialSingle = 0x1.2345p+3f;
constexpr double kInitialDouble = -0x1.6789abcdef012p+7;

PhysLaw initial_record() {
  static_assert(kInitialText.size() == kTextWidth);
  PhysLaw record;
  std::memcpy(record.text, kInitialText.data(), kInitialText.size());
  record.text[kTextWidth] = '\0';
  for (int i = 0; i < 3; ++i)
    record.integers[i] = kInitialIntegers[static_cast<std::size_t>(i)];
  record.symbol = static_cast<signed char>(kInitialSymbol);
  record.single_real = kInitialSingle;
  record.double_real = kInitialDouble;
  return record;
}

struct EntryCase {
  const char* name;
  std::string_view input;
  std::string_view text = kInitialText;
  std::array<std::int32_t, 3> integers = kInitialIntegers;
  int symbol = kInitialSymbol;  // 0 to 255
  float single_real = kInitialSingle;
  double double_real = kInitialDouble;
  std::string_view rest = ""sv;  // what the entry leaves in the input
};

const EntryCase kEntryCases[] = {
    {.name = "one answer per line",
     .input = "hello\n1\n-2\n3\nz\n1.5\n2.25\n"sv,
     .text = "hello"sv,
     .integers = {1, -2, 3},
     .symbol = 'z',
     .single_real = 0x1.8p0f,
     .double_real = 0x1.2p1,
     .rest = "\n"sv},
    {.name = "all answers on one line",
     .input = "word 10 20 30 q 0.5 -7.25\n"sv,
     .text = "word"sv,
     .integers = {10, 20, 30},
     .symbol = 'q',
     .single_real = 0x1p-1f,
     .double_real = -0x1.dp2,
     .rest = "\n"sv},
    {.name = "empty lines are passed over",
     .input = "\n\n  word\n\n\n 4\n\n5\n\r\n6\n\n\nk\n\n0.75\n\n\n8\n"sv,
     .text = "word"sv,
     .integers = {4, 5, 6},
     .symbol = 'k',
     .single_real = 0x1.8p-1f,
     .double_real = 0x1p3,
     .rest = "\n"sv},
    {.name = "three-letter word at the first integer prompt",
     .input = "name\nabc\n"sv,
     .text = "name"sv,
     .symbol = 'a',
     .rest = "bc\n"sv},
    {.name = "integers beyond 32 bits are taken modulo 2^32",
     .input = "w 2147483648 -2147483649 4294967297 s 1 2"sv,
     .text = "w"sv,
     .integers = {std::numeric_limits<std::int32_t>::min(), 2147483647, 1},
     .symbol = 's',
     .single_real = 0x1p0f,
     .double_real = 0x1p1},
    {.name = "comma as decimal separator",
     .input = "w 1 2 3 s 3,25 4,5\n"sv,
     .text = "w"sv,
     .integers = {1, 2, 3},
     .symbol = 's',
     .single_real = 0x1.8p1f,
     .rest = ",25 4,5\n"sv},
    {.name = "word of exactly 31 bytes",
     .input = "abcdefghijklmnopqrstuvwxyz01234 7 8 9 c 1 2"sv,
     .text = "abcdefghijklmnopqrstuvwxyz01234"sv,
     .integers = {7, 8, 9},
     .symbol = 'c',
     .single_real = 0x1p0f,
     .double_real = 0x1p1},
    {.name = "longer word keeps its first 31 bytes and drops the rest",
     .input = "abcdefghijklmnopqrstuvwxyz0123456789 7 8 9 c 1 2"sv,
     .text = "abcdefghijklmnopqrstuvwxyz01234"sv,
     .integers = {7, 8, 9},
     .symbol = 'c',
     .single_real = 0x1p0f,
     .double_real = 0x1p1},
    {.name = "word of 32 bytes drops exactly its last byte",
     .input = "abcdefghijklmnopqrstuvwxyz012345\n7\n8\n9\nc\n1\n2\n"sv,
     .text = "abcdefghijklmnopqrstuvwxyz01234"sv,
     .integers = {7, 8, 9},
     .symbol = 'c',
     .single_real = 0x1p0f,
     .double_real = 0x1p1,
     .rest = "\n"sv},
    {.name = "longer word at the end of the input",
     .input = "abcdefghijklmnopqrstuvwxyz0123456789"sv,
     .text = "abcdefghijklmnopqrstuvwxyz01234"sv},
    {.name = "zero and high bytes in the word and the symbol",
     .input = "a\0\xFF\x80 1 2 3 \xFF 1 2"sv,
     .text = "a\0\xFF\x80"sv,
     .integers = {1, 2, 3},
     .symbol = 0xFF,
     .single_real = 0x1p0f,
     .double_real = 0x1p1},
    {.name = "zero byte as symbol",
     .input = "w 1 2 3 \0 1 2"sv,
     .text = "w"sv,
     .integers = {1, 2, 3},
     .symbol = 0x00,
     .single_real = 0x1p0f,
     .double_real = 0x1p1},
    {.name = "input ends after the first integer",
     .input = "short 5"sv,
     .text = "short"sv,
     .integers = {5, kInitialIntegers[1], kInitialIntegers[2]}},
    {.name = "input ends before the second real",
     .input = "w 1 2 3 s 0.5\n"sv,
     .text = "w"sv,
     .integers = {1, 2, 3},
     .symbol = 's',
     .single_real = 0x1p-1f},
    {.name = "empty input", .input = ""sv},
    {.name = "only white space", .input = "\n\n \t\n"sv},
    {.name = "failed single_real leaves double_real unread",
     .input = "w 1 2 3 s . 2.5\n"sv,
     .text = "w"sv,
     .integers = {1, 2, 3},
     .symbol = 's',
     .rest = " 2.5\n"sv},
    {.name = "lone sign as single_real",
     .input = "w 1 2 3 s - 2.5\n"sv,
     .text = "w"sv,
     .integers = {1, 2, 3},
     .symbol = 's',
     .rest = " 2.5\n"sv},
    {.name = "letters as single_real",
     .input = "w 1 2 3 s x 2.5\n"sv,
     .text = "w"sv,
     .integers = {1, 2, 3},
     .symbol = 's',
     .rest = "x 2.5\n"sv},
    {.name = "failed integer leaves its byte to the symbol",
     .input = "w 1 + 3 4.5 6\n"sv,
     .text = "w"sv,
     .integers = {1, kInitialIntegers[1], 3},
     .symbol = '4',
     .single_real = 0x1p-1f,
     .double_real = 0x1.8p2,
     .rest = "\n"sv},
};

void expect_record(const PhysLaw& record, const EntryCase& c) {
  EXPECT_EQ(escaped(std::string_view(record.text, c.text.size())), escaped(c.text));
  EXPECT_EQ(record.text[c.text.size()], '\0');
  EXPECT_EQ(record.integers[0], c.integers[0]);
  EXPECT_EQ(record.integers[1], c.integers[1]);
  EXPECT_EQ(record.integers[2], c.integers[2]);
  EXPECT_EQ(static_cast<unsigned char>(record.symbol), c.symbol);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(record.single_real),
            std::bit_cast<std::uint32_t>(c.single_real))
      << std::hexfloat << record.single_real;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(record.double_real),
            std::bit_cast<std::uint64_t>(c.double_real))
      << std::hexfloat << record.double_real;
}

TEST(EnterRecord, Dialogues) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    for_each_source(c.input, [&](ByteSource& source) {
      PhysLaw record = initial_record();
      test_support::StringSink out(8);
      enter_record(record, source, out.sink());
      EXPECT_EQ(out.written(), all_prompts());
      expect_record(record, c);
      begin_read_call(source);
      EXPECT_EQ(escaped(rest_of(source)), escaped(c.rest));
    });
  }
}

// Each prompt is written before the read that waits for its answer: with a
// source that delivers one line per refill, the output at every refill ends
// with the prompt of the answer being fetched.
TEST(EnterRecord, EachPromptPrecedesItsRead) {
  ScriptedSource console("word\n1\n2\n3\ns\n1.5 2.5\n"sv, 0);
  test_support::StringSink out(8);
  std::vector<std::string> seen;
  console.on_refill = [&] { seen.push_back(out.written()); };
  PhysLaw record = initial_record();
  enter_record(record, console.source(), out.sink());

  std::vector<std::string> expected;
  std::string shown(kStringPrompt);
  expected.push_back(shown);
  for (std::string_view prompt : kIntegerPrompts)
    expected.push_back(shown += prompt);
  expected.push_back(shown += kSymbolPrompt);
  expected.push_back(shown += kRealsPrompt);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(out.written(), all_prompts());
  expect_record(record, {.name = "",
                         .input = ""sv,
                         .text = "word"sv,
                         .integers = {1, 2, 3},
                         .symbol = 's',
                         .single_real = 0x1.8p0f,
                         .double_real = 0x1.4p1});
}

// ---------------------------------------------------------------------------
// End of input: met once per read call, and not for good.

TEST(EndOfInput, IsSeenOncePerReadCallAndNewBytesComeInTheNext) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    SCOPED_TRACE(testing::Message() << chunk << "-byte refills");
    ScriptedSource console("abc def"sv, chunk, {3});
    ByteSource& source = console.source();
    char word[32];

    begin_read_call(source);
    ASSERT_TRUE(scan_word(source, word, kTextWidth));
    EXPECT_STREQ(word, "abc");
    int refills = console.refills();
    // The rest of the call sees the end without asking the source again.
    std::memcpy(word, "old", 4);
    EXPECT_FALSE(scan_word(source, word, kTextWidth));
    EXPECT_EQ(peek_byte(source), -1);
    EXPECT_EQ(console.refills(), refills);
    EXPECT_STREQ(word, "old");

    // A new call asks again and reads what came after the end.
    begin_read_call(source);
    ASSERT_TRUE(scan_word(source, word, kTextWidth));
    EXPECT_STREQ(word, "def");
    EXPECT_GT(console.refills(), refills);
  }
}

TEST(EndOfInput, EndAfterFirstRealLeavesSecondForTheNextCall) {
  ScriptedSource console("1.5\n2.5\n"sv, 1, {4});
  ByteSource& source = console.source();
  float single_real = kFloatSentinel;
  double double_real = kDoubleSentinel;

  begin_read_call(source);
  ASSERT_TRUE(scan_float(source, single_real));
  EXPECT_FALSE(scan_double(source, double_real));
  EXPECT_EQ(single_real, 0x1.8p0f);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(double_real),
            std::bit_cast<std::uint64_t>(kDoubleSentinel));

  begin_read_call(source);
  ASSERT_TRUE(scan_double(source, double_real));
  EXPECT_EQ(double_real, 0x1.4p1);
}

TEST(EndOfInput, EnterRecordGoesOnAfterTheEndOfInputKey) {
  // The end-of-input key pressed at the first integer prompt: that read fails,
  // the later prompts read the lines typed after it.
  constexpr std::string_view kTyped = "word\n7\n8\nq\n1.5\n2.5\n"sv;
  for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(testing::Message() << "chunk " << chunk);
    ScriptedSource console(kTyped, chunk, {5});
    PhysLaw record = initial_record();
    test_support::StringSink out(8);
    enter_record(record, console.source(), out.sink());
    EXPECT_EQ(out.written(), all_prompts());
    expect_record(record, {.name = "",
                           .input = ""sv,
                           .text = "word"sv,
                           .integers = {kInitialIntegers[0], 7, 8},
                           .symbol = 'q',
                           .single_real = 0x1.8p0f,
                           .double_real = 0x1.4p1});
  }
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

}  // namespace
