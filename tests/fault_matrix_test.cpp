// The program under faults of its surroundings: standard input closed, empty
// or cut off; standard output closed, a pipe nobody reads, or a full device;
// data.txt in the way or impossible to write. Every run is a black-box run of
// the built program in a fresh working directory, without a controlling
// terminal (the key wait then returns at once) and bounded in time; each one
// must end with status 0, write nothing to standard error and leave nothing
// in its directory but what the case allows.
//
// A case is one row: a name, how it changes the launch and the directory,
// what the answers make of the run, and what of the run is compared with the
// expected run of the second it was seeded with.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/expected_run.h"
#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using physlaw::record::PhysLaw;
using physlaw::support::Answers;
using physlaw::support::directory_entries;
using physlaw::support::Ending;
using physlaw::support::ExpectedRun;
using physlaw::support::kUnprivilegedId;
using physlaw::support::Launch;
using physlaw::support::Outcome;
using physlaw::support::read_file_bytes;
using physlaw::support::TempDir;
using physlaw::support::write_file_bytes;

// ---------------------------------------------------------------------------
// What the keyboard entry makes of the single record for each input.

void enter_nothing(PhysLaw&) {}
void enter_abc(PhysLaw& record) {
  std::strcpy(record.text, "abc");
}
void enter_ab(PhysLaw& record) {
  std::strcpy(record.text, "ab");
}
void enter_abc_12(PhysLaw& record) {
  enter_abc(record);
  record.integers[0] = 12;
}
void enter_long_word(PhysLaw& record) {
  std::strcpy(record.text, "abcdefghijklmnopqrstuvwxyzabcde");
}
void enter_up_to_single(PhysLaw& record) {
  enter_abc(record);
  record.integers[0] = 1;
  record.integers[1] = 2;
  record.integers[2] = 3;
  record.symbol = 'x';
  record.single_real = 0.7f;
}
void enter_all(PhysLaw& record) {
  enter_up_to_single(record);
  record.single_real = 0.5f;
  record.double_real = 1.25;
}
void enter_all_cut(PhysLaw& record) {
  enter_up_to_single(record);
  record.double_real = 1.2;
}

// The answers most cases give, and what they make of the run.
const std::string kAllAnswers = "abc 1 2 3 x 0.5 1.25 7\n";
constexpr Answers kReadsSeven = {enter_all, Ending::kReadBack, 7};
constexpr Answers kCannotOpen = {enter_all, Ending::kOpenFailure, 7};

// ---------------------------------------------------------------------------
// The cases

// What of the run is compared with the expected run.
enum class Compare {
  kConsoleAndFile,  // the console text and data.txt
  kFile,            // data.txt only: the console text went nowhere
  kConsole,         // the console text only: data.txt could not be written
  kCustom,          // FaultCase::matches decides
};

struct FaultCase {
  const char* name;
  // Sets up the launch (its directory is made, standard input is a pipe fed
  // with kAllAnswers, standard output and error are captured) and the
  // working directory. May use gtest assertions.
  std::function<void(Launch&)> prepare = nullptr;
  Answers answers = {};
  Compare compare = Compare::kConsoleAndFile;
  // For kCustom: whether the run matches the expected run of a second
  // (`data` is data.txt's bytes).
  std::function<bool(const ExpectedRun&, const Outcome&, const std::string& data)> matches =
      nullptr;
  // True when the directory is as it must be after the run; without it,
  // only data.txt may be there.
  std::function<bool(const fs::path&)> directory_after = nullptr;
  // Run as user 65534 (skipped where that is impossible).
  bool unprivileged = false;
};

// Sets the piped standard input to `text`.
std::function<void(Launch&)> answers_are(std::string text) {
  return [text](Launch& launch) {
    launch.feeds.clear();
    if (!text.empty()) launch.feeds.push_back({.bytes = text});
  };
}

std::function<void(Launch&)> input_is(physlaw::support::Stream input) {
  return [input](Launch& launch) {
    launch.input = input;
    launch.feeds.clear();
  };
}

std::function<void(Launch&)> output_is(physlaw::support::Stream output) {
  return [output](Launch& launch) { launch.output = output; };
}

bool only_data_txt(const fs::path& directory) {
  return directory_entries(directory) == std::vector<std::string>{"data.txt"};
}

// Hands `directory` to the unprivileged user, with `mode`.
void give_to_unprivileged(const fs::path& directory, mode_t mode) {
  if (geteuid() == 0) {
    ASSERT_EQ(chown(directory.c_str(), kUnprivilegedId, kUnprivilegedId), 0)
        << std::strerror(errno);
  }
  ASSERT_EQ(chmod(directory.c_str(), mode), 0) << std::strerror(errno);
}

// data.txt holding `content`, owned by the unprivileged user, with `mode`.
void unprivileged_data_file(const fs::path& directory, const std::string& content, mode_t mode) {
  give_to_unprivileged(directory, 0755);
  std::string path = (directory / "data.txt").string();
  write_file_bytes(path, content);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

const std::string kOldContent = "old content\r\n";
const std::string kAskedMessage =
    "*** You entered unexpected number. Press a key to terminate the program... ***";
const std::string kOpenFailedMessage =
    "*** Unable to open file \".\\data.txt\".Press a key to terminate the program... ***";

// Standard input: closed, empty, cut off in the middle of an answer or after
// the first line.
std::vector<FaultCase> input_cases() {
  const Answers nothing = {enter_nothing, Ending::kUnexpectedNumber};
  return {
      {"closed", input_is(physlaw::support::closed_stream()), nothing},
      {"/dev/null", input_is(physlaw::support::file_stream("/dev/null")), nothing},
      {"empty pipe", answers_are(""), nothing},
      {"cut in the word", answers_are("ab"), {enter_ab, Ending::kUnexpectedNumber}},
      {"cut in a word longer than the text",
       answers_are("abcdefghijklmnopqrstuvwxyzabcdefghij"),
       {enter_long_word, Ending::kUnexpectedNumber}},
      {"cut in the first integer",
       answers_are("abc 12"),
       {enter_abc_12, Ending::kUnexpectedNumber}},
      {"cut after a sign", answers_are("abc 12 -"), {enter_abc_12, Ending::kUnexpectedNumber}},
      {"cut in single_real",
       answers_are("abc 1 2 3 x 0.7"),
       {enter_up_to_single, Ending::kUnexpectedNumber}},
      {"cut in double_real",
       answers_are("abc 1 2 3 x 0.7 1.2"),
       {enter_all_cut, Ending::kUnexpectedNumber}},
      {"cut in the record number",
       answers_are("abc 1 2 3 x 0.5 1.25 1"),
       {enter_all, Ending::kReadBack, 1}},
      {"cut after the first line, a word",
       answers_are("abc\n"),
       {enter_abc, Ending::kUnexpectedNumber}},
      {"cut after the first line, some answers",
       answers_are("abc 12\n"),
       {enter_abc_12, Ending::kUnexpectedNumber}},
      {"cut after the first line, every field",
       answers_are("abc 1 2 3 x 0.5 1.25\n"),
       {enter_all, Ending::kUnexpectedNumber}},
      {"second line without line break",
       answers_are("abc 1 2 3 x 0.5 1.25\n15"),
       {enter_all, Ending::kReadBack, 15}},
  };
}

// Standard output: closed, a pipe whose reader has gone (the program ignores
// SIGPIPE), a device that is always full. The dialogue still runs to its
// end: data.txt is written as usual.
std::vector<FaultCase> output_cases() {
  return {
      {"closed", output_is(physlaw::support::closed_stream()), kReadsSeven, Compare::kFile},
      {"pipe without reader", output_is(physlaw::support::unread_pipe_stream()), kReadsSeven,
       Compare::kFile},
      {"/dev/full", output_is(physlaw::support::file_stream("/dev/full")), kReadsSeven,
       Compare::kFile},
  };
}

// data.txt cannot be written: the open-failure message, the key wait (which
// returns at once) and status 0; whatever stood in the way is left as it was.
// Then data.txt written but not readable: the number is asked for, and the
// second open fails with the same message.
std::vector<FaultCase> record_file_cases() {
  return {
      {.name = "data.txt is a directory",
       .prepare = [](Launch& l) { fs::create_directory(l.directory / "data.txt"); },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after =
           [](const fs::path& d) {
             return fs::is_directory(d / "data.txt") && fs::is_empty(d / "data.txt") &&
                    only_data_txt(d);
           }},
      {.name = "data.txt is a symbolic link into a missing folder",
       .prepare =
           [](Launch& l) { fs::create_symlink("missing/data.txt", l.directory / "data.txt"); },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after =
           [](const fs::path& d) {
             return fs::is_symlink(d / "data.txt") &&
                    fs::read_symlink(d / "data.txt") == "missing/data.txt" && only_data_txt(d);
           }},
      {.name = "data.txt is read-only, run by an unprivileged user",
       .prepare = [](Launch& l) { unprivileged_data_file(l.directory, kOldContent, 0444); },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after =
           [](const fs::path& d) {
             return read_file_bytes((d / "data.txt").string()) == kOldContent && only_data_txt(d);
           },
       .unprivileged = true},
      {.name = "working directory not writable, run by an unprivileged user",
       .prepare = [](Launch& l) { give_to_unprivileged(l.directory, 0555); },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after = [](const fs::path& d) { return directory_entries(d).empty(); },
       .unprivileged = true},
      {.name = "data.txt write-only, run by an unprivileged user",
       .prepare = [](Launch& l) { unprivileged_data_file(l.directory, kOldContent, 0200); },
       .answers = {enter_all, Ending::kUnexpectedNumber, 7},
       .compare = Compare::kCustom,
       .matches =
           [](const ExpectedRun& run, const Outcome& outcome, const std::string& data) {
             return run.data == data && run.out.ends_with(kAskedMessage) &&
                    run.out.substr(0, run.out.size() - kAskedMessage.size()) + kOpenFailedMessage ==
                        outcome.out;
           },
       .unprivileged = true},
  };
}

// Runs one case and checks it.
void run_case(const FaultCase& c) {
  TempDir directory;
  Launch launch;
  launch.directory = directory.path();
  launch.feeds = {{.bytes = kAllAnswers}};
  launch.unprivileged = c.unprivileged;
  if (c.prepare) c.prepare(launch);
  if (::testing::Test::HasFatalFailure()) return;
  Outcome outcome = physlaw::support::run_program(launch);
  // Whatever the case did to the directory's permissions, the test reads it.
  chmod(directory.path().c_str(), 0700);
  if (fs::is_regular_file(directory.file("data.txt")))
    chmod(directory.file("data.txt").c_str(), 0600);
  std::string why;
  ASSERT_TRUE(physlaw::support::ended_cleanly(outcome, why)) << why;
  std::string data = read_file_bytes(directory.file("data.txt"));
  physlaw::support::SeedMatch match =
      physlaw::support::match_seed(outcome.seeds, c.answers, [&](const ExpectedRun& run) {
        switch (c.compare) {
          case Compare::kConsoleAndFile:
            return run.out == outcome.out && run.data == data;
          case Compare::kFile:
            return run.data == data;
          case Compare::kConsole:
            return run.out == outcome.out;
          case Compare::kCustom:
            return c.matches(run, outcome, data);
        }
        return false;
      });
  if (!match.found) {
    ADD_FAILURE() << "no second from " << outcome.seeds.first << " to " << outcome.seeds.last
                  << " matches; the run's console text\n"
                  << outcome.out << "\nexpected for seed " << match.seed << "\n"
                  << match.run.out;
    if (c.compare != Compare::kConsole) {
      EXPECT_EQ(match.run.data, data);
    }
  }
  if (c.unprivileged) chmod(directory.path().c_str(), 0555);  // as the program saw it
  if (c.directory_after) {
    EXPECT_TRUE(c.directory_after(directory.path()));
  } else {
    EXPECT_TRUE(only_data_txt(directory.path()))
        << ::testing::PrintToString(directory_entries(directory.path()));
  }
  chmod(directory.path().c_str(), 0700);
}

void run_cases(const std::vector<FaultCase>& cases, bool unprivileged) {
  for (const FaultCase& c : cases) {
    if (c.unprivileged != unprivileged) continue;
    SCOPED_TRACE(c.name);
    run_case(c);
  }
}

TEST(FaultMatrix, StandardInput) {
  run_cases(input_cases(), false);
}

TEST(FaultMatrix, StandardOutput) {
  run_cases(output_cases(), false);
}

TEST(FaultMatrix, RecordFileInTheWay) {
  run_cases(record_file_cases(), false);
}

TEST(FaultMatrix, RecordFileForAnUnprivilegedUser) {
  std::string impossible = physlaw::support::unprivileged_runs_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  run_cases(record_file_cases(), true);
}

}  // namespace
