#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "record/random_source.h"
#include "record/record_ops.h"
#include "record_file/record_file.h"
#include "stream/text_mode.h"
#include "support/files.h"
#include "support/record_checks.h"
#include "support/records.h"

namespace {

using physlaw::record::fill_random;
using physlaw::record::PhysLaw;
using physlaw::record_file::kRecordCount;
using physlaw::record_file::read_record_at;
using physlaw::record_file::ReadOutcome;
using physlaw::record_file::write_record_file;
using physlaw::record_file::write_records;
using physlaw::record_file::WriteOutcome;
using physlaw::stream::kTextModeBufferSize;
using physlaw::support::make_record;
using physlaw::support::read_file_bytes;
using physlaw::support::TempDir;
using physlaw::support::write_file_bytes;

// The buffers every call of this file's tests goes through, one set as the
// program has: each call must start afresh on what the last one left.
physlaw::record_file::FileBuffers& file_buffers() {
  static physlaw::record_file::FileBuffers buffers{};
  return buffers;
}

const PhysLaw kZeroRecord = make_record("", 0, 0, 0, '\0', 0.0f, 0.0);

// Reads record `number` from `bytes` stored as the file, starting from a record
// full of junk so that fields the reader leaves alone show up.
PhysLaw read_from_file_bytes(const std::string& bytes, int number) {
  TempDir dir;
  std::string path = dir.file("data.txt");
  write_file_bytes(path, bytes);
  PhysLaw record;
  std::memset(&record, 0x5A, sizeof record);
  EXPECT_EQ(read_record_at(number, record, file_buffers(), path.c_str()), ReadOutcome::kRead);
  return record;
}

// ---------------------------------------------------------------------------
// Writing

TEST(RecordFileWrite, OneRecordHasTheDocumentedBytes) {
  const PhysLaw record =
      make_record("abcdefghijklmnopqrstuvwxyzabcde", 17, 295, 30, 'Q', 2.5164f, 0.9135);
  TempDir dir;
  std::string path = dir.file("data.txt");
  ASSERT_EQ(write_record_file(std::span(&record, 1), file_buffers(), path.c_str()),
            WriteOutcome::kWritten);
  EXPECT_EQ(read_file_bytes(path),
            "abcdefghijklmnopqrstuvwxyzabcde\r\n17 295 30 \r\nQ\r\n2.516400 0.913500\r\n\r\n");
}

TEST(RecordFileWrite, WriteRecordsUsesPlainLineBreaks) {
  const PhysLaw records[] = {make_record("abc", 17, 295, 30, 'Q', 2.5164f, 0.9135),
                             make_record("x", -2147483647 - 1, 0, -1, '\n', 0.0f, 32767.0)};
  physlaw::support::StringSink out;
  write_records(records, out.sink());
  EXPECT_EQ(out.str(),
            "abc\n17 295 30 \nQ\n2.516400 0.913500\n\n"
            "x\n-2147483648 0 -1 \n\n\n0.000000 32767.000000\n\n");
}

TEST(RecordFileWrite, EveryLineBreakBecomesCrLfAndOtherBytesStayAsTheyAre) {
  // The symbols: a line break (doubled to CR LF like any other), a CR (stays
  // single), a zero byte and 0xFF (raw).
  const PhysLaw records[] = {
      make_record("a", 1, 2, 3, '\n', 0.5f, 0.25), make_record("b", 4, 5, 6, '\r', 1.0f, 2.0),
      make_record("c", 7, 8, 9, '\0', 3.0f, 4.0), make_record("d", 0, 0, 0, '\xFF', 5.0f, 6.0)};
  TempDir dir;
  std::string path = dir.file("data.txt");
  ASSERT_EQ(write_record_file(records, file_buffers(), path.c_str()), WriteOutcome::kWritten);
  using namespace std::string_literals;
  EXPECT_EQ(read_file_bytes(path),
            "a\r\n1 2 3 \r\n\r\n\r\n0.500000 0.250000\r\n\r\n"
            "b\r\n4 5 6 \r\n\r\r\n1.000000 2.000000\r\n\r\n"
            "c\r\n7 8 9 \r\n\0\r\n3.000000 4.000000\r\n\r\n"
            "d\r\n0 0 0 \r\n\xFF\r\n5.000000 6.000000\r\n\r\n"s);
}

TEST(RecordFileWrite, EmptiesAnExistingLongerFile) {
  TempDir dir;
  std::string path = dir.file("data.txt");
  write_file_bytes(path, std::string(100000, 'z'));
  const PhysLaw record = make_record("abc", 1, 2, 3, 'Q', 1.0f, 2.0);
  ASSERT_EQ(write_record_file(std::span(&record, 1), file_buffers(), path.c_str()),
            WriteOutcome::kWritten);
  EXPECT_EQ(read_file_bytes(path), "abc\r\n1 2 3 \r\nQ\r\n1.000000 2.000000\r\n\r\n");
}

TEST(RecordFileWrite, LargeOutputGoesThroughTheBufferWhole) {
  // Fifteen records fit one buffer; this many do not, so the translation runs
  // over several drains.
  std::vector<PhysLaw> records(1000, make_record("abcdefghijklmnopqrstuvwxyzabcde", 32767, 32767,
                                                 32767, '\n', 32767.0f, 32767.0));
  TempDir dir;
  std::string path = dir.file("data.txt");
  ASSERT_EQ(write_record_file(records, file_buffers(), path.c_str()), WriteOutcome::kWritten);
  std::string one =
      "abcdefghijklmnopqrstuvwxyzabcde\r\n32767 32767 32767 \r\n\r\n\r\n"
      "32767.000000 32767.000000\r\n\r\n";
  std::string expected;
  for (std::size_t i = 0; i < records.size(); ++i)
    expected += one;
  EXPECT_EQ(read_file_bytes(path), expected);
}

TEST(RecordFileWrite, FailsWhenTheFileCannotBeOpened) {
  TempDir dir;
  const PhysLaw record = make_record("abc", 1, 2, 3, 'Q', 1.0f, 2.0);
  std::string in_missing_directory = dir.file("missing/data.txt");
  EXPECT_EQ(write_record_file(std::span(&record, 1), file_buffers(), in_missing_directory.c_str()),
            WriteOutcome::kNotOpened);
  std::filesystem::create_directory(dir.path() / "data.txt");
  std::string directory = dir.file("data.txt");
  EXPECT_EQ(write_record_file(std::span(&record, 1), file_buffers(), directory.c_str()),
            WriteOutcome::kNotOpened);
  EXPECT_TRUE(std::filesystem::is_directory(directory));
}

// The writer's buffer is static and serves every call: after a call whose
// write failed (a file-size limit of 10 bytes, with SIGXFSZ ignored as the
// program ignores it), the next call on a good file writes it whole and
// says so.
TEST(RecordFileWrite, CallAfterAFailedWriteStartsAfresh) {
  TempDir dir;
  std::vector<PhysLaw> records(kRecordCount);
  physlaw::record::Generator generator{7};
  for (PhysLaw& record : records)
    fill_random(record, generator);
  const std::string limited = dir.file("limited.txt");
  const std::string good = dir.file("data.txt");

  rlimit before = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  const rlimit ten = {10, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &ten), 0);
  const WriteOutcome cut = write_record_file(records, file_buffers(), limited.c_str());
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);
  ASSERT_EQ(cut, WriteOutcome::kNotWritten);

  ASSERT_EQ(write_record_file(records, file_buffers(), good.c_str()), WriteOutcome::kWritten);
  physlaw::support::StringSink expected;
  write_records(records, expected.sink());
  EXPECT_EQ(read_file_bytes(good), physlaw::support::with_crlf(expected.str()));
}

// ---------------------------------------------------------------------------
// Round trip

// White space and 0x1A as symbols change what is read back; those have their
// own cases below, so the round trip replaces them.
TEST(RecordFileRoundTrip, EveryRecordReadsBackWithRealsRoundedToSixDecimals) {
  for (std::uint32_t seed : {1u, 20240601u, 0xFFFFFFFFu}) {
    physlaw::record::Generator generator{seed};
    PhysLaw records[kRecordCount];
    for (PhysLaw& record : records) {
      fill_random(record, generator);
      if (!physlaw::support::is_ordinary_symbol(record.symbol)) record.symbol = '#';
    }
    TempDir dir;
    std::string path = dir.file("data.txt");
    ASSERT_EQ(write_record_file(records, file_buffers(), path.c_str()), WriteOutcome::kWritten);
    for (int number = 1; number <= kRecordCount; ++number) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", record " + std::to_string(number));
      PhysLaw expected = records[number - 1];
      expected.single_real = physlaw::support::from_six_decimals(expected.single_real);
      expected.double_real = physlaw::support::from_six_decimals(expected.double_real);
      PhysLaw actual;
      std::memset(&actual, 0x5A, sizeof actual);
      ASSERT_EQ(read_record_at(number, actual, file_buffers(), path.c_str()), ReadOutcome::kRead);
      EXPECT_RECORD_EQ(expected, actual);
    }
  }
}

TEST(RecordFileRoundTrip, ExtremeFieldValues) {
  const PhysLaw records[] = {
      make_record("abcdefghijklmnopqrstuvwxyzabcde", -2147483647 - 1, 2147483647, -1, '\x7F',
                  0.0000004f, 1e-7),
      make_record("\x80\xFF\x01", 0, 0, 0, '\x80', 32767.0f, 0.0000006),
  };
  TempDir dir;
  std::string path = dir.file("data.txt");
  ASSERT_EQ(write_record_file(records, file_buffers(), path.c_str()), WriteOutcome::kWritten);
  PhysLaw actual;
  ASSERT_EQ(read_record_at(1, actual, file_buffers(), path.c_str()), ReadOutcome::kRead);
  // 0.0000004 prints as 0.000000, 1e-7 as 0.000000.
  EXPECT_RECORD_EQ(make_record("abcdefghijklmnopqrstuvwxyzabcde", -2147483647 - 1, 2147483647, -1,
                               '\x7F', 0.0f, 0.0),
                   actual);
  ASSERT_EQ(read_record_at(2, actual, file_buffers(), path.c_str()), ReadOutcome::kRead);
  // 0.0000006 prints as 0.000001, read back as the double nearest to it.
  EXPECT_RECORD_EQ(make_record("\x80\xFF\x01", 0, 0, 0, '\x80', 32767.0f, 0x1.0c6f7a0b5ed8dp-20),
                   actual);
}

// ---------------------------------------------------------------------------
// Symbols that get in the way

// Record k of the case files: "recorda" ... "recordo", {k, 10k, 100k},
// symbol 'A' + k - 1, reals k + 0.25 and k + 0.5.
PhysLaw plain_record(int k) {
  return make_record(std::string("record") + static_cast<char>('a' + k - 1), k, 10 * k, 100 * k,
                     static_cast<char>('A' + k - 1), static_cast<float>(k) + 0.25f, k + 0.5);
}

struct SymbolChange {
  int record;  // 1 to 15
  char symbol;
};

struct SymbolCase {
  const char* name;
  std::vector<SymbolChange> changes;
  int number;
  PhysLaw expected;
};

PhysLaw with_symbol(PhysLaw record, char symbol) {
  record.symbol = static_cast<signed char>(symbol);
  return record;
}

// A white-space symbol is passed over: the symbol becomes the first digit of
// line 4, and the reals are read from what follows it.
PhysLaw symbol_skipped(int k) {
  return make_record(std::string("record") + static_cast<char>('a' + k - 1), k, 10 * k, 100 * k,
                     static_cast<char>('0' + k), 0.25f, k + 0.5);
}

std::vector<SymbolCase> symbol_cases() {
  return {
      {"BlankInChosen", {{3, ' '}}, 3, symbol_skipped(3)},
      {"TabInChosen", {{3, '\t'}}, 3, symbol_skipped(3)},
      {"VerticalTabInChosen", {{3, '\v'}}, 3, symbol_skipped(3)},
      {"FormFeedInChosen", {{3, '\f'}}, 3, symbol_skipped(3)},
      {"CrInChosen", {{3, '\r'}}, 3, symbol_skipped(3)},
      {"LineBreakInChosen", {{4, '\n'}}, 4, symbol_skipped(4)},
      // The counting ends one line early, on the empty line closing record 3;
      // the text read skips it.
      {"OneLineBreakBefore", {{2, '\n'}}, 4, plain_record(4)},
      {"OneLineBreakBeforeLast", {{1, '\n'}}, 15, plain_record(15)},
      // Two lines early: the reading starts on record 3's line of reals,
      // "3.250000 3.500000", then meets record 4's text at double_real.
      {"TwoLineBreaksBefore",
       {{1, '\n'}, {2, '\n'}},
       4,
       make_record("3.250000", 3, 0, 0, '.', 500000.0f, 0.0)},
      {"CrBefore", {{2, '\r'}}, 4, plain_record(4)},
      {"SubstituteInChosen", {{5, '\x1A'}}, 5, make_record("recorde", 5, 50, 500, '\0', 0.0f, 0.0)},
      {"SubstituteBefore", {{2, '\x1A'}}, 5, kZeroRecord},
      {"SubstituteInFirstBeforeLast", {{1, '\x1A'}}, 15, kZeroRecord},
      {"SubstituteAfter", {{5, '\x1A'}}, 4, plain_record(4)},
      // Bytes that are not white space are read back as they are.
      {"ZeroByteInChosen", {{6, '\0'}}, 6, with_symbol(plain_record(6), '\0')},
      {"ByteFFInChosen", {{6, '\xFF'}}, 6, with_symbol(plain_record(6), '\xFF')},
      {"Byte80InChosen", {{6, '\x80'}}, 6, with_symbol(plain_record(6), '\x80')},
      {"Byte85InChosen", {{6, '\x85'}}, 6, with_symbol(plain_record(6), '\x85')},
      {"ByteA0InChosen", {{6, '\xA0'}}, 6, with_symbol(plain_record(6), '\xA0')},
  };
}

// One reader's buffer serves every call: after a call whose
// read failed with an error (EIO: /proc/self/mem, a regular file whose
// first bytes are no memory of the process), the next call reads a good
// file from its start.
TEST(RecordFileRead, CallAfterAFailedReadStartsAfresh) {
  TempDir dir;
  const std::string path = dir.file("data.txt");
  const PhysLaw first = make_record("first", 1, 2, 3, 'a', 1.5f, 2.5);
  const PhysLaw second = make_record("second", 4, 5, 6, 'b', 3.5f, 4.5);
  const PhysLaw both[] = {first, second};
  ASSERT_EQ(write_record_file(both, file_buffers(), path.c_str()), WriteOutcome::kWritten);
  for (int number : {1, 2}) {
    SCOPED_TRACE(number);
    PhysLaw record;
    ASSERT_EQ(read_record_at(number, record, file_buffers(), "/proc/self/mem"),
              ReadOutcome::kNotRead);
    ASSERT_EQ(read_record_at(number, record, file_buffers(), path.c_str()), ReadOutcome::kRead);
    EXPECT_RECORD_EQ(number == 1 ? first : second, record);
  }
}

TEST(RecordFileSymbols, ReadBackFollowsTheBytesOfTheFile) {
  for (const SymbolCase& test : symbol_cases()) {
    SCOPED_TRACE(test.name);
    PhysLaw records[kRecordCount];
    for (int k = 1; k <= kRecordCount; ++k)
      records[k - 1] = plain_record(k);
    for (const SymbolChange& change : test.changes) {
      records[change.record - 1].symbol = static_cast<signed char>(change.symbol);
    }
    TempDir dir;
    std::string path = dir.file("data.txt");
    ASSERT_EQ(write_record_file(records, file_buffers(), path.c_str()), WriteOutcome::kWritten);
    PhysLaw actual;
    std::memset(&actual, 0x5A, sizeof actual);
    ASSERT_EQ(read_record_at(test.number, actual, file_buffers(), path.c_str()),
              ReadOutcome::kRead);
    EXPECT_RECORD_EQ(test.expected, actual);
  }
}

// ---------------------------------------------------------------------------
// Files of other shapes

const std::string kZetaRecord = "zeta\r\n7 8 9 \r\nS\r\n1.500000 2.500000\r\n\r\n";
const PhysLaw kZeta = make_record("zeta", 7, 8, 9, 'S', 1.5f, 2.5);

// Five lines, the first one `first_line`, and then the zeta record, whose
// number is 2. None of the five lines is empty or white space, so a line
// break counted once too often or too seldom shows in what is read.
std::string zeta_second(const std::string& first_line) {
  return first_line + "\r\n1 2 3 \r\nQ\r\n1.000000 2.000000\r\nfifth\r\n" + kZetaRecord;
}

struct FileCase {
  std::string name;
  std::string bytes;
  int number;
  PhysLaw expected;
};

std::vector<FileCase> file_cases() {
  using namespace std::string_literals;
  std::string three_records;
  for (int k = 1; k <= 3; ++k) {
    PhysLaw record = plain_record(k);
    physlaw::support::StringSink out;
    write_records(std::span(&record, 1), out.sink());
    for (char c : out.str())
      three_records += c == '\n' ? "\r\n"s : std::string(1, c);
  }
  std::vector<FileCase> cases = {
      {"Empty", "", 1, kZeroRecord},
      {"EmptyLast", "", 15, kZeroRecord},
      {"ShorterThanAskedByOne", three_records, 4, kZeroRecord},
      {"ShorterThanAskedByMore", three_records, 15, kZeroRecord},
      {"LastOfShort", three_records, 3, plain_record(3)},
      {"EndsInsideIntegers", "alpha\r\n1 2", 1, make_record("alpha", 1, 2, 0, '\0', 0.0f, 0.0)},
      {"EndsAfterSymbol", "alpha\r\n1 2 3 \r\nQ\r\n", 1,
       make_record("alpha", 1, 2, 3, 'Q', 0.0f, 0.0)},
      {"EndsAfterSingleReal", "alpha\r\n1 2 3 \r\nQ\r\n2.5", 1,
       make_record("alpha", 1, 2, 3, 'Q', 2.5f, 0.0)},
      {"NoLastLineBreak", "alpha\r\n1 2 3 \r\nQ\r\n2.5 0.125", 1,
       make_record("alpha", 1, 2, 3, 'Q', 2.5f, 0.125)},
      {"LfOnly", "one\n1 2 3 \nQ\n1.000000 2.000000\n\nzeta\n7 8 9 \nS\n1.500000 2.500000\n\n", 2,
       kZeta},
      {"LfOnlyFirst", "zeta\n7 8 9 \nS\n1.500000 2.500000\n\n", 1, kZeta},
      // Letters where an integer is due: the remaining integer reads stop at
      // the same letter, the symbol takes it, and the reals fail at the next.
      {"LettersForSecondInteger", "alpha\r\n17 abc 30 \r\nQ\r\n1.5 2.5\r\n\r\n", 1,
       make_record("alpha", 17, 0, 0, 'a', 0.0f, 0.0)},
      {"LettersForFirstInteger", "alpha\r\nx 30 \r\nQ\r\n1.5 2.5\r\n\r\n", 1,
       make_record("alpha", 0, 0, 0, 'x', 30.0f, 0.0)},
      {"SingleRealNotANumber", "alpha\r\n1 2 3 \r\nQ\r\nx.5 2.5\r\n\r\n", 1,
       make_record("alpha", 1, 2, 3, 'Q', 0.0f, 0.0)},
      {"DoubleRealNotANumber", "alpha\r\n1 2 3 \r\nQ\r\n1.5 zz\r\n\r\n", 1,
       make_record("alpha", 1, 2, 3, 'Q', 1.5f, 0.0)},
      {"CommaAsDecimalSeparator", "alpha\r\n1 2 3 \r\nQ\r\n1,5 2.5\r\n\r\n", 1,
       make_record("alpha", 1, 2, 3, 'Q', 1.0f, 0.0)},
      {"TextLongerThan31", "abcdefghijklmnopqrstuvwxyz0123456789\r\n1 2 3 \r\nQ\r\n1 2\r\n", 1,
       make_record("abcdefghijklmnopqrstuvwxyz01234", 56789, 1, 2, '3', 0.0f, 0.0)},
      // A CR that no LF follows is an ordinary (white-space) byte: it ends a
      // word but is no line break.
      {"LoneCrEndsTheText", "ab\rcd\r\n1 2 3 \r\nQ\r\n1.5 2.5\r\n\r\n", 1,
       make_record("ab", 0, 0, 0, 'c', 0.0f, 0.0)},
      {"LoneCrsAreNoLineBreaks", "one\r\n\r\rtwo\r\n3\r\n4\r\n5\r\n" + kZetaRecord, 2, kZeta},
      {"CrCrLfIsOneLineBreak", "one\r\r\n2\r\n3\r\n4\r\n5\r\n" + kZetaRecord, 2, kZeta},
      {"SubstituteEndsTheFileMidText", "alp\x1Aha\r\n1 2 3 \r\nQ\r\n1.5 2.5\r\n\r\n", 1,
       make_record("alp", 0, 0, 0, '\0', 0.0f, 0.0)},
      {"ZeroBytesAreOrdinary", "a\0b\r\n1 2 3 \r\n\0\r\n1.5 2.5\r\n\r\n"s, 1,
       make_record("a", 1, 2, 3, '\0', 1.5f, 2.5)},
  };
  // Around the end of the first buffer: CR LF split over two reads, or
  // close to the split.
  for (std::size_t length = kTextModeBufferSize - 3; length <= kTextModeBufferSize + 1; ++length) {
    cases.push_back(
        {"CrLfWithCrAt" + std::to_string(length), zeta_second(std::string(length, 'a')), 2, kZeta});
  }
  // A lone CR as the last byte of the first buffer, between two letters: it
  // still ends the word.
  std::string blanks(kTextModeBufferSize - 1, ' ');
  cases.push_back({"LoneCrAtBufferEnd", blanks.substr(1) + "Y\rZebra\r\n7 8 9 \r\n", 1,
                   make_record("Y", 0, 0, 0, 'Z', 0.0f, 0.0)});
  // A CR as the very last byte of a file that fills the buffer exactly.
  cases.push_back({"LoneCrEndsFullBuffer", blanks.substr(1) + "Z\r", 1,
                   make_record("Z", 0, 0, 0, '\0', 0.0f, 0.0)});
  // 0x1A right after a CR held back at the buffer end.
  cases.push_back({"SubstituteAfterHeldBackCr", blanks + "\r\x1AZebra\r\n", 1, kZeroRecord});
  return cases;
}

TEST(RecordFileShapes, ReadBackFollowsTheBytesOfTheFile) {
  for (const FileCase& test : file_cases()) {
    SCOPED_TRACE(test.name);
    EXPECT_RECORD_EQ(test.expected, read_from_file_bytes(test.bytes, test.number));
  }
}

TEST(RecordFileShapes, ZeroByteInsideTheTextIsStored) {
  using namespace std::string_literals;
  PhysLaw record = read_from_file_bytes("a\0b\r\n1 2 3 \r\n"s, 1);
  EXPECT_EQ(std::string(record.text, 4), "a\0b\0"s);
}

TEST(RecordFileRead, MissingFileFailsAndLeavesTheRecordUntouched) {
  TempDir dir;
  std::string path = dir.file("data.txt");
  PhysLaw record;
  std::memset(&record, 0x5A, sizeof record);
  PhysLaw before;
  std::memcpy(&before, &record, sizeof record);
  EXPECT_EQ(read_record_at(1, record, file_buffers(), path.c_str()), ReadOutcome::kNotOpened);
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
}

// A directory in the file's place cannot be read as the record file, even
// where the system lets a directory be opened for reading.
TEST(RecordFileRead, DirectoryInTheFilesPlaceFailsAndLeavesTheRecordUntouched) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "data.txt");
  std::string path = dir.file("data.txt");
  PhysLaw record;
  std::memset(&record, 0x5A, sizeof record);
  PhysLaw before;
  std::memcpy(&before, &record, sizeof record);
  EXPECT_EQ(read_record_at(1, record, file_buffers(), path.c_str()), ReadOutcome::kNotOpened);
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
}

// ---------------------------------------------------------------------------
// A record file edited between runs, read through read_record_at. Fields that
// nothing could be read for hold zeros, never what the record held before.

// Record k (from 1): "recordKK", {k, 100 k, -k}, 'A' + k, k / 2, k / 4; the
// reals are exact in six decimals, so they read back unchanged.
PhysLaw numbered_record(int k) {
  PhysLaw record{};
  std::snprintf(record.text, sizeof record.text, "record%02d", k);
  record.integers[0] = k;
  record.integers[1] = 100 * k;
  record.integers[2] = -k;
  record.symbol = static_cast<signed char>('A' + k);
  record.single_real = static_cast<float>(k) / 2;
  record.double_real = static_cast<double>(k) / 4;
  return record;
}

// The file as the program writes it.
std::string written_file() {
  TempDir scratch;
  PhysLaw records[kRecordCount];
  for (int k = 0; k < kRecordCount; ++k)
    records[k] = numbered_record(k + 1);
  std::string path = scratch.file("data.txt");
  EXPECT_EQ(write_record_file(records, file_buffers(), path.c_str()), WriteOutcome::kWritten);
  return read_file_bytes(path);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// `text` with its first `from` replaced by `to`.
std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The file cut just after the first `after`.
std::string cut_after(const std::string& text, const std::string& after) {
  std::size_t at = text.find(after);
  EXPECT_NE(at, std::string::npos) << after;
  return text.substr(0, at == std::string::npos ? 0 : at + after.size());
}

struct EditCase {
  const char* name;
  std::string (*edit)(const std::string& file);
  int number;
  PhysLaw expected;
};

const PhysLaw kZero = make_record("", 0, 0, 0, 0, 0.0f, 0.0);

const EditCase kEditCases[] = {
    {"as written", [](const std::string& f) { return f; }, 3, numbered_record(3)},
    {"emptied", [](const std::string&) { return std::string(); }, 1, kZero},
    {"cut inside the text", [](const std::string& f) { return cut_after(f, "reco"); }, 1,
     make_record("reco", 0, 0, 0, 0, 0.0f, 0.0)},
    {"cut inside the integers", [](const std::string& f) { return cut_after(f, "2 20"); }, 2,
     make_record("record02", 2, 20, 0, 0, 0.0f, 0.0)},
    {"cut between CR and LF", [](const std::string& f) { return cut_after(f, "record05\r"); }, 5,
     make_record("record05", 0, 0, 0, 0, 0.0f, 0.0)},
    {"cut inside single_real", [](const std::string& f) { return cut_after(f, "\nF\r\n2."); }, 5,
     make_record("record05", 5, 500, -5, 'F', 2.0f, 0.0)},
    {"cut before the record", [](const std::string& f) { return cut_after(f, "record10"); }, 15,
     kZero},
    {"CR LF replaced by LF", [](const std::string& f) { return replace_all(f, "\r\n", "\n"); }, 7,
     numbered_record(7)},
    {"CR LF replaced by LF in the first half only",
     [](const std::string& f) {
       std::size_t half = f.find("record08");
       return replace_all(f.substr(0, half), "\r\n", "\n") + f.substr(half);
     },
     12, numbered_record(12)},
    {"CR LF replaced by CR: no line breaks left",
     [](const std::string& f) { return replace_all(f, "\r\n", "\r"); }, 2, kZero},
    {"CR LF replaced by CR, first record",
     [](const std::string& f) { return replace_all(f, "\r\n", "\r"); }, 1, numbered_record(1)},
    {"garbage line before the record",
     [](const std::string& f) { return replace_first(f, "record03", "garbage here\r\nrecord03"); },
     3, make_record("garbage", 0, 0, 0, 'h', 0.0f, 0.0)},
    {"garbage in the integers",
     [](const std::string& f) { return replace_first(f, "4 400 -4 ", "12 x7 9 "); }, 4,
     make_record("record04", 12, 0, 0, 'x', 7.0f, 9.0)},
    {"garbage in double_real",
     [](const std::string& f) { return replace_first(f, "1.500000 0.750000", "1.500000 ,75"); }, 3,
     make_record("record03", 3, 300, -3, 'D', 1.5f, 0.0)},
    {"binary garbage without line breaks",
     [](const std::string&) {
       std::mt19937 generator(20240611);
       std::string bytes;
       while (bytes.size() < 5000) {
         char byte = static_cast<char>(generator());
         if (byte != '\n') bytes += byte;
       }
       return bytes;
     },
     4, kZero},
    {"0x1A as the record's symbol",
     [](const std::string& f) { return replace_first(f, "\nF\r\n", "\n\x1A\r\n"); }, 5,
     make_record("record05", 5, 500, -5, 0, 0.0f, 0.0)},
    {"0x1A inside single_real",
     [](const std::string& f) {
       return replace_first(f, "2.500000 ",
                            "2.\x1A"
                            "500000 ");
     },
     5, make_record("record05", 5, 500, -5, 'F', 2.0f, 0.0)},
    {"0x1A before the record",
     [](const std::string& f) {
       return replace_first(f, "record02",
                            "rec\x1A"
                            "ord02");
     },
     6, kZero},
    {"0x1A as the first byte", [](const std::string& f) { return "\x1A" + f; }, 1, kZero},
    {"a text line far longer than the text",
     [](const std::string& f) { return replace_first(f, "record01", std::string(100000, 'q')); }, 1,
     make_record("qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", 0, 0, 0, 'q', 0.0f, 0.0)},
};

TEST(EditedRecordFile, FieldsNothingCouldBeReadForAreZero) {
  const std::string file = written_file();
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    TempDir directory;
    std::string path = directory.file("data.txt");
    write_file_bytes(path, c.edit(file));
    PhysLaw record;
    std::memset(&record, 0xA5, sizeof record);  // what an unset record might hold
    ASSERT_EQ(read_record_at(c.number, record, file_buffers(), path.c_str()), ReadOutcome::kRead);
    EXPECT_RECORD_EQ(c.expected, record);
    EXPECT_NE(std::memchr(record.text, '\0', sizeof record.text), nullptr);
  }
}

}  // namespace
