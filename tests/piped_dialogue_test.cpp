// Black-box runs of the program: answers piped into standard input, no
// terminal at all (the child starts a new session), a fresh working
// directory for each run. The expected console text and data.txt bytes are
// computed for every second the run may have been seeded with.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/expected_run.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using physlaw::record::PhysLaw;
using physlaw::support::Answers;
using physlaw::support::Ending;
using physlaw::support::ExpectedRun;
using physlaw::support::Launch;
using physlaw::support::Outcome;
using physlaw::support::read_file_bytes;
using physlaw::support::SeedMatch;
using physlaw::support::TempDir;
using physlaw::support::write_file_bytes;

// Runs the program in `directory` with `input` piped into standard input.
Outcome run_piped(const std::string& input, const TempDir& directory) {
  Launch launch;
  launch.directory = directory.path();
  if (!input.empty()) launch.feeds = {{.bytes = input}};
  return physlaw::support::run_program(launch);
}

// ---------------------------------------------------------------------------
// The expected run

struct DialogueCase {
  const char* name;
  std::string input;
  // Makes the single record, as fill_random left it, what the answers in
  // `input` turn it into.
  void (*enter)(PhysLaw&);
  Ending ending;
  int number;                      // the record shown, for kReadBack
  bool data_is_directory = false;  // data.txt exists as a directory

  Answers answers() const { return {enter, ending, number}; }
};

void set_all(PhysLaw& record, const char* text, std::int32_t a, std::int32_t b, std::int32_t c,
             char symbol, float single_real, double double_real) {
  record = physlaw::support::make_record(text, a, b, c, symbol, single_real, double_real);
}

// The answers of the ordinary dialogue and what they make of the record.
const std::string kOrdinaryAnswers = "newton\n12\n-34\n56\nx\n1.5 2.25\n";
void ordinary_entry(PhysLaw& record) {
  set_all(record, "newton", 12, -34, 56, 'x', 1.5f, 2.25);
}

// "w 1 2 3 s 1.5 2.5" all on one line.
const std::string kOneLineAnswers = "w 1 2 3 s 1.5 2.5";
void one_line_entry(PhysLaw& record) {
  set_all(record, "w", 1, 2, 3, 's', 1.5f, 2.5);
}

std::vector<DialogueCase> dialogue_cases() {
  return {
      {"Ordinary", kOrdinaryAnswers + "7\n", ordinary_entry, Ending::kReadBack, 7},
      {"First", kOrdinaryAnswers + "1\n", ordinary_entry, Ending::kReadBack, 1},
      {"Last", kOrdinaryAnswers + "15\n", ordinary_entry, Ending::kReadBack, 15},
      {"PlusSign", kOrdinaryAnswers + "+5\n", ordinary_entry, Ending::kReadBack, 5},
      {"WrapsToOne", kOrdinaryAnswers + "4294967297\n", ordinary_entry, Ending::kReadBack, 1},
      {"WrapsToFifteen", kOrdinaryAnswers + "4294967311\n", ordinary_entry, Ending::kReadBack, 15},
      {"Zero", kOrdinaryAnswers + "0\n", ordinary_entry, Ending::kUnexpectedNumber, 0},
      {"Sixteen", kOrdinaryAnswers + "16\n", ordinary_entry, Ending::kUnexpectedNumber, 0},
      {"MinusOne", kOrdinaryAnswers + "-1\n", ordinary_entry, Ending::kUnexpectedNumber, 0},
      {"MinusSeven", kOrdinaryAnswers + "-7\n", ordinary_entry, Ending::kUnexpectedNumber, 0},
      {"WrapsToZero", kOrdinaryAnswers + "4294967296\n", ordinary_entry, Ending::kUnexpectedNumber,
       0},
      {"WrapsToNegative", kOrdinaryAnswers + "2147483649\n", ordinary_entry,
       Ending::kUnexpectedNumber, 0},
      {"Letters", kOrdinaryAnswers + "abc\n", ordinary_entry, Ending::kUnexpectedNumber, 0},
      {"LoneSign", kOrdinaryAnswers + "-\n5\n", ordinary_entry, Ending::kUnexpectedNumber, 0},
      {"EndOfInput", kOrdinaryAnswers, ordinary_entry, Ending::kUnexpectedNumber, 0},
      {"DataIsDirectory", kOrdinaryAnswers + "7\n", ordinary_entry, Ending::kOpenFailure, 0, true},
      // The input ends during the keyboard entry: the fields not reached keep
      // their random values, and the number read finds nothing.
      {"NoInputAtAll", "", [](PhysLaw&) {}, Ending::kUnexpectedNumber, 0},
      {"EndsAfterFirstInteger", "word 5",
       [](PhysLaw& r) {
         std::strcpy(r.text, "word");
         r.integers[0] = 5;
       },
       Ending::kUnexpectedNumber, 0},
      {"EndsAfterSymbol", "word 5 6 7 s\n",
       [](PhysLaw& r) {
         std::strcpy(r.text, "word");
         r.integers[0] = 5;
         r.integers[1] = 6;
         r.integers[2] = 7;
         r.symbol = 's';
       },
       Ending::kUnexpectedNumber, 0},
      {"EndsAfterSingleReal", "word 5 6 7 s 0.5",
       [](PhysLaw& r) { set_all(r, "word", 5, 6, 7, 's', 0.5f, r.double_real); },
       Ending::kUnexpectedNumber, 0},
      // What the keyboard entry leaves unread is met first by the number read.
      {"ExtraWordOnRealLine", kOneLineAnswers + " extra\n3\n", one_line_entry,
       Ending::kUnexpectedNumber, 0},
      {"ExtraNumberOnRealLine", kOneLineAnswers + " 7\n", one_line_entry, Ending::kReadBack, 7},
      {"CommaAsDecimalSeparator", "w 1 2 3 s 1,5 2.5\n3\n",
       [](PhysLaw& r) { set_all(r, "w", 1, 2, 3, 's', 1.0f, r.double_real); },
       Ending::kUnexpectedNumber, 0},
      // Three letters at the first integer prompt: no integer is read, the
      // symbol takes the 'a', the reals fail at the 'b', and so does the number.
      {"WordAtIntegerPrompt", "w\nabc\n1.5 2.5\n3\n",
       [](PhysLaw& r) {
         std::strcpy(r.text, "w");
         r.symbol = 'a';
       },
       Ending::kUnexpectedNumber, 0},
      // A word longer than 31 bytes keeps its first 31, and the rest of it is
      // dropped, so the integers get their own answers.
      {"LongWord", "abcdefghijklmnopqrstuvwxyz0123456789 1 2 3 s 1.5 2.5 4\n",
       [](PhysLaw& r) { set_all(r, "abcdefghijklmnopqrstuvwxyz01234", 1, 2, 3, 's', 1.5f, 2.5); },
       Ending::kReadBack, 4},
      // Answers longer than the input buffer: the dropped rest of a word and
      // a real number's digits run on over several reads of the pipe.
      {"HugeWord", std::string(200000, 'q') + " 1 2 3 s 1.5 2.5 4\n",
       [](PhysLaw& r) { set_all(r, "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", 1, 2, 3, 's', 1.5f, 2.5); },
       Ending::kReadBack, 4},
      {"HugeReal", "w 1 2 3 s 0." + std::string(200000, '0') + "1e200000 2.5 4\n",
       [](PhysLaw& r) { set_all(r, "w", 1, 2, 3, 's', 0.1f, 2.5); }, Ending::kReadBack, 4},
      {"EmptyLinesBeforeNumber", kOrdinaryAnswers + "\n\n  \t9\n", ordinary_entry,
       Ending::kReadBack, 9},
      {"LettersAfterNumber", kOrdinaryAnswers + "9abc\n", ordinary_entry, Ending::kReadBack, 9},
  };
}

// Checks the run against the expected run of every second it may have been
// seeded with; reports the differences from the first when none matches.
void expect_run_matches(const DialogueCase& test, const Outcome& outcome, const std::string& data) {
  std::string why;
  EXPECT_TRUE(physlaw::support::ended_cleanly(outcome, why)) << why;
  SeedMatch match =
      physlaw::support::match_seed(outcome.seeds, test.answers(), [&](const ExpectedRun& run) {
        return outcome.out == run.out && (test.data_is_directory || data == run.data);
      });
  if (match.found) return;
  ADD_FAILURE() << "no second from " << outcome.seeds.first << " to " << outcome.seeds.last
                << " matches; differences from seed " << match.seed << ":";
  EXPECT_EQ(match.run.out, outcome.out);
  if (!test.data_is_directory) {
    EXPECT_EQ(match.run.data, data);
  }
}

TEST(Dialogue, PipedRunsShowTheExpectedTextAndLeaveTheExpectedFile) {
  for (const DialogueCase& test : dialogue_cases()) {
    SCOPED_TRACE(test.name);
    TempDir directory;
    std::string data_path = directory.file("data.txt");
    if (test.data_is_directory) std::filesystem::create_directory(data_path);
    Outcome outcome = run_piped(test.input, directory);
    std::string data;
    if (test.data_is_directory) {
      EXPECT_TRUE(std::filesystem::is_directory(data_path));
    } else {
      ASSERT_TRUE(std::filesystem::is_regular_file(data_path));
      data = read_file_bytes(data_path);
    }
    expect_run_matches(test, outcome, data);
  }
}

TEST(Dialogue, ExistingFileIsReplaced) {
  TempDir directory;
  std::string data_path = directory.file("data.txt");
  write_file_bytes(data_path, std::string(5000, '\n'));
  const DialogueCase test = {"Ordinary", kOrdinaryAnswers + "2\n", ordinary_entry,
                             Ending::kReadBack, 2};
  Outcome outcome = run_piped(test.input, directory);
  expect_run_matches(test, outcome, read_file_bytes(data_path));
}

}  // namespace
