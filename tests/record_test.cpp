#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <string>
#include <vector>

#include "record/physlaw.h"
#include "record/random_source.h"
#include "record/record_ops.h"
#include "stream/byte_source.h"
#include "stream/text_sink.h"
#include "support/records.h"

namespace {

using physlaw::record::draw_random;
using physlaw::record::fill_random;
using physlaw::record::Generator;
using physlaw::record::kIntegerCount;
using physlaw::record::kTextWidth;
using physlaw::record::PhysLaw;
using physlaw::record::print_record;
using physlaw::record::read_integer;
using physlaw::stream::ByteSource;
using physlaw::stream::memory_source;
using physlaw::stream::peek_byte;
using physlaw::stream::put_decimal;
using physlaw::support::make_record;
using physlaw::support::StringSink;

// Field by field, so that a failure shows which field differs; the reals are
// compared bit for bit.
void expect_same_record(const PhysLaw& expected, const PhysLaw& actual) {
  EXPECT_STREQ(expected.text, actual.text);
  for (std::size_t i = 0; i < kIntegerCount; ++i)
    EXPECT_EQ(expected.integers[i], actual.integers[i]) << "integers[" << i << "]";
  EXPECT_EQ(expected.symbol, actual.symbol);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(expected.single_real),
            std::bit_cast<std::uint32_t>(actual.single_real))
      << expected.single_real << " vs " << actual.single_real;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(expected.double_real),
            std::bit_cast<std::uint64_t>(actual.double_real))
      << expected.double_real << " vs " << actual.double_real;
}

constexpr int kDrawsPerFill = 39;
static_assert(physlaw::record::kDrawsPerFill == kDrawsPerFill);

std::vector<int> draws_after_seeding(std::uint32_t seed, int count) {
  Generator generator{seed};
  std::vector<int> draws(static_cast<std::size_t>(count));
  for (int& draw : draws)
    draw = draw_random(generator);
  return draws;
}

// dividend / divisor rounded once to double, whatever precision the machine
// divides in: of the quotient that it gives and that quotient's neighbours,
// the one that leaves the smallest remainder dividend - q * divisor (exact
// with fma). Where the division rounds first to a wider format (the x87 unit
// of 32-bit x86), its quotient alone is one unit off for some pairs.
double rounded_once(double dividend, double divisor) {
  double best = dividend / divisor;
  for (double candidate : {std::nextafter(best, -1.0), std::nextafter(best, 2.0)}) {
    if (std::fabs(std::fma(-candidate, divisor, dividend)) <
        std::fabs(std::fma(-best, divisor, dividend))) {
      best = candidate;
    }
  }
  return best;
}

// The record that 39 given draws make, in the documented order: 31 letters,
// three integers, the symbol, single_real's dividend and divisor, then
// double_real's.
PhysLaw record_from_draws(const int* d) {
  PhysLaw record;
  for (int i = 0; i < kTextWidth; ++i)
    record.text[i] = static_cast<char>('a' + d[i] % 24);
  record.text[kTextWidth] = '\0';
  for (std::size_t i = 0; i < kIntegerCount; ++i)
    record.integers[i] = d[static_cast<std::size_t>(kTextWidth) + i];
  record.symbol = static_cast<signed char>(d[34] % 256 - 128);
  record.single_real = static_cast<float>(rounded_once(d[35], d[36] + 1.0));
  record.double_real = rounded_once(d[37], d[38] + 1.0);
  return record;
}

TEST(RandomSource, SeededWithOneDrawsTheKnownSequence) {
  Generator generator;  // seeded with 1
  std::array<int, 5> draws{};
  for (int& draw : draws)
    draw = draw_random(generator);
  EXPECT_EQ(draws, (std::array<int, 5>{41, 18467, 6334, 26500, 19169}));
}

TEST(RandomSource, SeedingAgainRestartsTheSequence) {
  std::vector<int> first = draws_after_seeding(0xDEADBEEF, 50);
  EXPECT_EQ(first, draws_after_seeding(0xDEADBEEF, 50));
  EXPECT_NE(first, draws_after_seeding(0xDEADBEEE, 50));
}

// Each generator is its own sequence: two drawn from in turn give what each
// gives alone, whatever the other one did.
TEST(RandomSource, GeneratorsDrawnInTurnDoNotShareState) {
  std::vector<int> alone_first = draws_after_seeding(7, 50);
  std::vector<int> alone_second = draws_after_seeding(0xDEADBEEF, 50);
  Generator first{7};
  Generator second{0xDEADBEEF};
  std::vector<int> in_turn_first;
  std::vector<int> in_turn_second;
  for (int i = 0; i < 50; ++i) {
    in_turn_first.push_back(draw_random(first));
    in_turn_second.push_back(draw_random(second));
  }
  EXPECT_EQ(alone_first, in_turn_first);
  EXPECT_EQ(alone_second, in_turn_second);
}

// Seeded with 1, the first two fills, worked out by hand from the draws.
TEST(FillRandom, SeedOneGivesTheKnownRecords) {
  Generator generator{1};
  PhysLaw first;
  PhysLaw second;
  fill_random(first, generator);
  fill_random(second, generator);
  {
    SCOPED_TRACE("first fill: draws 1 to 39");
    expect_same_record(make_record("rlwereggkirrbdbltodmpmojewvuoxx", 21726, 14771, 11538, -51,
                                   0x1.8d2f5ap-1f,         // 19912 / 25668.0
                                   0x1.8b31f3230afffp+0),  // 26299 / 17036.0
                       first);
  }
  {
    SCOPED_TRACE("second fill: draws 40 to 78");
    expect_same_record(make_record("gxdcvjivhfeluwvvtlvbkelosakqoqq", 27446, 23805, 15890, -55,
                                   0x1.9667ap+0f,          // 24370 / 15351.0
                                   0x1.ee0e741f68d03p-2),  // 15006 / 31102.0
                       second);
  }
}

// The generator's state carries from one fill to the next: the first fill
// takes draws 1 to 39 of the seeded sequence and the second draws 40 to 78.
TEST(FillRandom, ConsecutiveFillsTakeConsecutiveDraws) {
  for (std::uint32_t seed : {0U, 1U, 12345U, 0x7FFFFFFFU, 0xFFFFFFFFU}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<int> draws = draws_after_seeding(seed, 2 * kDrawsPerFill);
    Generator generator{seed};
    PhysLaw first;
    PhysLaw second;
    fill_random(first, generator);
    fill_random(second, generator);
    expect_same_record(record_from_draws(draws.data()), first);
    expect_same_record(record_from_draws(draws.data() + kDrawsPerFill), second);
  }
}

// Seeds whose double_real quotient a division to 64 bits and then to 53
// would round one unit up or down: the record holds the quotient rounded
// once, as on every machine that divides doubles in double precision.
TEST(FillRandom, QuotientsAreRoundedOnce) {
  struct Case {
    std::uint32_t seed;
    int dividend;  // draw 38
    int divisor;   // draw 39, plus one
    double quotient;
  };
  const Case cases[] = {
      {2245285634U, 1, 2731, 0x1.7ff4005ffd001p-12},      // twice rounded: ...002
      {2541132667U, 1, 4623, 0x1.c5a26a6e6b189p-13},      // twice rounded: ...188
      {53355990U, 23456, 2311, 0x1.44ca7ef298a5bp+3},     // twice rounded: ...a5c
      {1476077685U, 23456, 31295, 0x1.7fc020fb8ee25p-1},  // twice rounded: ...e24
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::vector<int> draws = draws_after_seeding(c.seed, kDrawsPerFill);
    ASSERT_EQ(draws[37], c.dividend);
    ASSERT_EQ(draws[38] + 1, c.divisor);
    Generator generator{c.seed};
    PhysLaw record;
    fill_random(record, generator);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(record.double_real),
              std::bit_cast<std::uint64_t>(c.quotient))
        << std::hexfloat << record.double_real << " vs " << c.quotient;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(rounded_once(c.dividend, c.divisor)),
              std::bit_cast<std::uint64_t>(c.quotient));
  }
}

// A dividend draw of 0 makes a quotient of +0.0, which prints as
// "0.000000"; -0.0 would print as "-0.000000". Seed 4519 draws it for
// single_real (draw 36), seed 25507 for double_real (draw 38).
TEST(FillRandom, ZeroDividendGivesPositiveZero) {
  ASSERT_EQ(draws_after_seeding(4519U, kDrawsPerFill)[35], 0);
  ASSERT_EQ(draws_after_seeding(25507U, kDrawsPerFill)[37], 0);
  Generator single_zero{4519U};
  Generator double_zero{25507U};
  PhysLaw record;
  fill_random(record, single_zero);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(record.single_real), 0U) << record.single_real;
  fill_random(record, double_zero);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(record.double_real), 0U) << record.double_real;
}

TEST(FillRandom, UsesExactlyThirtyNineDraws) {
  for (std::uint32_t seed : {0U, 1U, 99U, 0xFFFFFFFFU}) {
    std::vector<int> draws = draws_after_seeding(seed, kDrawsPerFill + 1);
    Generator generator{seed};
    PhysLaw record;
    fill_random(record, generator);
    EXPECT_EQ(draws[kDrawsPerFill], draw_random(generator)) << "seed " << seed;
  }
}

TEST(FillRandom, TextsAreThirtyOneLettersFromAToX) {
  Generator generator{2024};
  std::bitset<26> letters_seen;
  for (int fill = 0; fill < 2000; ++fill) {
    PhysLaw record;
    std::memset(&record, 'z', sizeof record);
    fill_random(record, generator);
    ASSERT_EQ(31, std::find(record.text, record.text + sizeof record.text, '\0') - record.text)
        << "fill " << fill;
    for (int i = 0; i < kTextWidth; ++i) {
      char letter = record.text[i];
      ASSERT_TRUE(letter >= 'a' && letter <= 'x')
          << "fill " << fill << ", position " << i << ": byte " << static_cast<int>(letter);
      letters_seen.set(static_cast<std::size_t>(letter - 'a'));
    }
  }
  // Every one of the 24 letters occurs, 'y' and 'z' never.
  EXPECT_EQ(std::bitset<26>((1UL << 24) - 1), letters_seen);
}

TEST(FillRandom, SymbolTakesEveryByteValue) {
  Generator generator{1};
  std::bitset<256> seen;
  int fill = 0;
  for (; fill < 20000 && !seen.all(); ++fill) {
    PhysLaw record;
    fill_random(record, generator);
    seen.set(static_cast<unsigned char>(record.symbol));
  }
  EXPECT_TRUE(seen.all()) << seen.count() << " of 256 byte values after " << fill << " fills";
}

// ---------------------------------------------------------------------------
// print_record

struct PrintCase {
  std::string expected;
  PhysLaw record;
  const char* note;
};

std::vector<PrintCase> print_cases() {
  using namespace std::string_literals;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  return {
      {"rlwereggkirrbdbltodmpmojewvuoxx\n21726 14771 11538 \nQ\n0.500000\n3.276700e+004\n",
       make_record("rlwereggkirrbdbltodmpmojewvuoxx", 21726, 14771, 11538, 'Q', 0.5f, 32767.0),
       "a plain record"},
      {"rlwereggkirrbdbltodmpmojewvuoxx\n21726 14771 11538 \n\xcd\n0.775752\n1.543731e+000\n",
       make_record("rlwereggkirrbdbltodmpmojewvuoxx", 21726, 14771, 11538, -51, 0x1.8d2f5ap-1f,
                   0x1.8b31f3230afffp+0),
       "the first record after seeding with 1: symbol byte 0xCD"},
      {"abc\n1 2 3 \n\n\n0.000000\n0.000000e+000\n", make_record("abc", 1, 2, 3, '\n', 0.0f, 0.0),
       "a line-break symbol makes six lines"},
      {"abc\n1 2 3 \n\0\n0.000000\n0.000000e+000\n"s, make_record("abc", 1, 2, 3, '\0', 0.0f, 0.0),
       "a zero symbol is written as a raw 0 byte"},
      {"w\n-1 -2147483648 2147483647 \n\xff\n-0.500000\n-1.000000e-010\n",
       make_record("w", -1, std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max(), -1, -0.5f, -0x1.b7cdfd9d7bdbbp-34),
       "negative and extreme integers, symbol byte 0xFF, negative reals"},
      {"w\n0 0 0 \n\x80\n1.#INF00\n-1.#INF00e+000\n",
       make_record("w", 0, 0, 0, -128, kInfinity, -std::numeric_limits<double>::infinity()),
       "infinities, symbol byte 0x80"},
      {"w\n0 0 0 \n \n-1.#INF00\n1.#INF00e+000\n",
       make_record("w", 0, 0, 0, ' ', -kInfinity, std::numeric_limits<double>::infinity()),
       "negative infinite single_real, blank symbol"},
      {"\n0 0 0 \nx\n340282346638528860000000000000000000000.000000\n1.797693e+308\n",
       make_record("", 0, 0, 0, 'x', 0x1.fffffep+127f, 0x1.fffffffffffffp+1023),
       "empty text; the largest float keeps its double value in fixed notation"},
      {"w\n0 0 0 \nx\n0.100000\n4.940656e-324\n",
       make_record("w", 0, 0, 0, 'x', 0.1f, 0x0.0000000000001p-1022),
       "float 0.1 is 0.100000001490116..., the smallest subnormal"},
  };
}

TEST(PrintRecord, WritesTheFiveLines) {
  for (const PrintCase& c : print_cases()) {
    SCOPED_TRACE(c.note);
    StringSink out(4096);
    print_record(c.record, out.sink());
    EXPECT_EQ(c.expected, out.str());
  }
}

// A buffer far smaller than one line: the output reaches the drain in
// pieces and must come out the same.
TEST(PrintRecord, SmallBufferGivesTheSameText) {
  for (std::size_t capacity : {std::size_t{1}, std::size_t{7}}) {
    for (const PrintCase& c : print_cases()) {
      SCOPED_TRACE(std::string(c.note) + ", capacity " + std::to_string(capacity));
      StringSink out(capacity);
      print_record(c.record, out.sink());
      EXPECT_EQ(c.expected, out.str());
    }
  }
}

TEST(PrintRecord, LineBreakSymbolMakesSixLines) {
  StringSink out(7);
  print_record(make_record("abc", 1, 2, 3, '\n', 1.0f, 1.0), out.sink());
  const std::string& text = out.str();
  EXPECT_EQ(6, std::count(text.begin(), text.end(), '\n')) << text;
}

TEST(PrintRecord, PutDecimalWritesEverySignedValue) {
  struct DecimalCase {
    const char* expected;
    std::int32_t value;
  };
  const DecimalCase cases[] = {
      {"0", 0},
      {"-1", -1},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"10", 10},
      {"-1000000000", -1000000000},
  };
  for (const DecimalCase& c : cases) {
    StringSink out(7);  // the longest texts pass through the drain
    put_decimal(out.sink(), c.value);
    EXPECT_EQ(c.expected, out.str()) << c.value;
  }
}

// ---------------------------------------------------------------------------
// Field readers

// Each index of the array reads its own integer; an index past the array
// reads nothing, takes nothing and leaves the record as it was.
TEST(ReadInteger, ReadsTheIndexedIntegerAndNothingPastTheArray) {
  const std::string answers = "17 -4 2147483647 99";
  ByteSource in = memory_source(answers.data(), answers.size());
  PhysLaw record = make_record("text", 1, 2, 3, 'Q', 0.5f, 0.25);
  for (std::size_t index = 0; index < kIntegerCount; ++index)
    ASSERT_TRUE(read_integer(in, record, index)) << "index " << index;
  const PhysLaw read = record;
  EXPECT_FALSE(read_integer(in, record, kIntegerCount));
  EXPECT_EQ(peek_byte(in), ' ');
  expect_same_record(make_record("text", 17, -4, 2147483647, 'Q', 0.5f, 0.25), read);
  expect_same_record(read, record);
}

}  // namespace
