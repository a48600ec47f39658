// The dialogue's keyboard entry in process: enter_record's prompts, each
// shown before the read that waits for its answer, what the answers make of
// the record, and the end-of-input key in the middle of the entry.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogue.h"
#include "record/physlaw.h"
#include "record/random_source.h"
#include "record_file/record_file.h"
#include "stream/byte_source.h"
#include "support/chunked_source.h"
#include "support/files.h"
#include "support/records.h"
#include "support/source_checks.h"

using namespace std::literals;

namespace {

using physlaw::app::enter_record;
using physlaw::app::run_array_stage;
using physlaw::record::kTextWidth;
using physlaw::record::PhysLaw;
using physlaw::stream::begin_read_call;
using physlaw::stream::ByteSource;
using physlaw::support::ChunkedSource;
using physlaw::support::escaped;
using physlaw::support::expect_digit_windows;
using physlaw::support::for_each_source;
using physlaw::support::leading_integer;
using physlaw::support::rest_of;
using physlaw::support::StringSink;
using physlaw::support::TempDir;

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
      StringSink out(8);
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
  ChunkedSource console("word\n1\n2\n3\ns\n1.5 2.5\n"sv, ChunkedSource::kLineChunks);
  StringSink out(8);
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
// End of input: the end-of-input key at one prompt, answers after it.

TEST(EnterRecord, GoesOnAfterTheEndOfInputKey) {
  // The end-of-input key pressed at the first integer prompt: that read fails,
  // the later prompts read the lines typed after it.
  constexpr std::string_view kTyped = "word\n7\n8\nq\n1.5\n2.5\n"sv;
  for (std::size_t chunk : {ChunkedSource::kLineChunks, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(testing::Message() << "chunk " << chunk);
    ChunkedSource console(kTyped, chunk, {5});
    PhysLaw record = initial_record();
    StringSink out(8);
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

// ---------------------------------------------------------------------------
// The record number: read as an integer, it ends at the first byte that is
// not a digit, wherever that byte stands in a window of eight.

// The working directory is a fresh folder for the test's length: the array
// stage writes data.txt where it runs. The folder is in memory (/dev/shm)
// where the system has one: the test writes data.txt some 15,000 times, and
// a disk file system writes a file that is emptied and written again back
// to the disk each time (ext4 does), which takes seconds on a busy machine.
std::filesystem::path folder_for_many_writes() {
  std::error_code ignored;
  const std::filesystem::path memory = "/dev/shm";
  return std::filesystem::is_directory(memory, ignored) && access(memory.c_str(), W_OK) == 0
             ? memory
             : std::filesystem::temp_directory_path();
}

class InFreshFolder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

 private:
  TempDir folder_{folder_for_many_writes()};
  std::filesystem::path previous_;
};

// Leading zeros and a 7: the number 7 in a run of any length.
std::string seven_after_zeros(std::size_t length) {
  return std::string(length - 1, '0') + "7";
}

// Every run writes data.txt, so from memory and in pieces of 8 bytes only.
TEST_F(InFreshFolder, RecordNumberEndsAtTheFirstByteThatIsNoDigit) {
  constexpr std::size_t kPieces[] = {8};
  constexpr std::string_view kUnexpected =
      "*** You entered unexpected number. Press a key to terminate the program... ***"sv;
  expect_digit_windows(
      {""sv}, seven_after_zeros,
      [&](const std::string& text, ByteSource& source) {
        std::size_t end = 0;
        const std::int32_t number = leading_integer(text, end);
        const std::string expected =
            number >= 1 && number <= 15
                ? "\n*** The structure #" + std::to_string(number) + " is read. ***\n"
                : std::string(kUnexpected);
        PhysLaw records[15];
        PhysLaw read_back;
        StringSink out(4096);
        physlaw::record::Generator generator;
        static physlaw::record_file::FileBuffers file_buffers{};
        run_array_stage(records, read_back, generator, file_buffers, source, out.sink(), [] {});
        const std::string& shown = out.str();
        if (shown.find(expected) == std::string::npos) {
          return "shows \"" + escaped(shown.substr(shown.rfind("): "))) + "\"";
        }
        begin_read_call(source);
        const std::string rest = rest_of(source);
        if (rest != text.substr(end)) return "leaves \"" + escaped(rest) + "\"";
        return std::string();
      },
      kPieces);
}

}  // namespace
