// Every error path of the system calls under the streams, reached in the
// real program: strace makes a chosen call on data.txt, on the answers'
// file or on the console's fail with an error, be interrupted (EINTR, tried
// again), find the descriptor not ready (EAGAIN, waited for with poll) or
// return a value (support/syscall_faults.h). Each case is a black-box run
// (support/fault_cases.h). The tests skip themselves where tracing is
// impossible (no strace, no ptrace, the program run through an emulator's
// script).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/record_ops.h"
#include "support/fault_cases.h"
#include "support/files.h"
#include "support/syscall_faults.h"

namespace {

namespace fs = std::filesystem;
using physlaw::record::PhysLaw;
using physlaw::support::Answers;
using physlaw::support::answers_are;
using physlaw::support::Compare;
using physlaw::support::directory_entries;
using physlaw::support::Ending;
using physlaw::support::enter_all;
using physlaw::support::ExpectedRun;
using physlaw::support::FaultCase;
using physlaw::support::FaultPlan;
using physlaw::support::kAllAnswers;
using physlaw::support::kCannotOpen;
using physlaw::support::kCannotWrite;
using physlaw::support::kOldContent;
using physlaw::support::kReadsSeven;
using physlaw::support::Launch;
using physlaw::support::lock_held_for;
using physlaw::support::locked_for_good;
using physlaw::support::Outcome;
using physlaw::support::read_back_failed;
using physlaw::support::read_file_bytes;
using physlaw::support::run_cases;
using physlaw::support::SyscallFault;
using physlaw::support::write_file_bytes;
using std::chrono::milliseconds;

// A fault plan for the calls on data.txt.
FaultPlan on_data_txt(std::vector<SyscallFault> faults) {
  return {.file = "data.txt", .faults = std::move(faults)};
}

// A run whose calls on data.txt meet `faults` and that still ends as usual.
FaultCase goes_on_despite(const char* name, std::vector<SyscallFault> faults) {
  return {.name = name, .answers = kReadsSeven, .faults = on_data_txt(std::move(faults))};
}

// A run whose open of data.txt for the write fails because of `faults`.
FaultCase cannot_open(const char* name, std::vector<SyscallFault> faults) {
  return {.name = name,
          .answers = kCannotOpen,
          .compare = Compare::kConsole,
          .faults = on_data_txt(std::move(faults))};
}

// A run whose read-back cannot open data.txt because of `faults`, after
// writing it whole.
FaultCase read_back_fails(const char* name, std::vector<SyscallFault> faults) {
  return {.name = name,
          .answers = {enter_all, Ending::kUnexpectedNumber, 7},
          .compare = Compare::kCustom,
          .matches =
              [](const ExpectedRun& run, const Outcome& outcome, const std::string& data) {
                return run.data == data && read_back_failed(run, outcome);
              },
          .faults = on_data_txt(std::move(faults))};
}

// The run reported the failure to write data.txt, which holds `content`.
std::function<bool(const ExpectedRun&, const Outcome&, const std::string&)> write_failed_leaving(
    std::string content) {
  return [content](const ExpectedRun& run, const Outcome& outcome, const std::string& data) {
    return run.out == outcome.out && data == content;
  };
}

// The open and the lock share one patience of five seconds: an open that
// takes 3 s (delayed, as a file server may delay it) leaves 2 s for a lock
// that another process holds for good, not five more (eight seconds in
// all).
FaultCase open_delayed_then_locked_for_good() {
  FaultCase c = locked_for_good("the open takes 3 s, then the lock is held for good: 5 s in all",
                                milliseconds(7000), milliseconds(10000));
  c.faults = on_data_txt({{.call = "openat", .effect = "delay_enter=3000000"}});
  return c;
}

// Writing data.txt: the open, the lock, the check of its kind and mode, the
// emptying, the writes and the close.
std::vector<FaultCase> record_file_write_cases() {
  return {
      {.name = "the open for the write fails (EACCES)",
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after = [](const fs::path& d) { return directory_entries(d).empty(); },
       .faults = on_data_txt({{.call = "openat", .effect = "error=EACCES"}})},
      // Interrupted opens and locks are tried again.
      goes_on_despite("the open for the write is interrupted (EINTR)",
                      {{.call = "openat", .effect = "error=EINTR"}}),
      goes_on_despite("the open for the write is delayed twice (EAGAIN)",
                      {{.call = "openat", .effect = "error=EAGAIN", .when = "1..2"}}),
      goes_on_despite("the write's lock is interrupted (EINTR)",
                      {{.call = "flock", .effect = "error=EINTR"}}),
      // An interrupted attempt is tried again, not taken for a file system
      // without locks: the lock another process holds is still waited for.
      lock_held_for("the write's lock is interrupted while another process holds it",
                    milliseconds(300), {{.call = "flock", .effect = "error=EINTR"}}),
      open_delayed_then_locked_for_good(),
      // The pauses of the patience, interrupted, go on sleeping.
      lock_held_for("the pauses while another process holds the lock are interrupted",
                    milliseconds(300),
                    {{.call = "clock_nanosleep", .effect = "error=EINTR", .when = "1..3"}}),
      // A file system without locks has the file used without one, whichever
      // error says so.
      goes_on_despite("data.txt on a file system without locks (ENOLCK)",
                      {{.call = "flock", .effect = "error=ENOLCK", .when = "1+"}}),
      goes_on_despite("locks not supported by the file system (EOPNOTSUPP)",
                      {{.call = "flock", .effect = "error=EOPNOTSUPP", .when = "1+"}}),
      // A descriptor that cannot be checked or set up counts as a file that
      // cannot be opened.
      cannot_open("the check of data.txt's kind fails (fstat: EIO)",
                  {{.call = "newfstatat", .effect = "error=EIO"},
                   {.call = "fstat", .effect = "error=EIO"}}),
      cannot_open("reading the open's flags fails (fcntl F_GETFL: EIO)",
                  {{.call = "fcntl", .effect = "error=EIO"}}),
      cannot_open("clearing the non-blocking mode fails (fcntl F_SETFL: EIO)",
                  {{.call = "fcntl", .effect = "error=EIO", .when = "2"}}),
      // Emptying, writing and closing. A failed emptying leaves the old file
      // as it was: nothing is written after it.
      {.name = "emptying data.txt fails (ftruncate, EIO)",
       .prepare =
           [](Launch& launch) {
             write_file_bytes((launch.directory / "data.txt").string(), kOldContent);
           },
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches = write_failed_leaving(kOldContent),
       .faults = on_data_txt({{.call = "ftruncate", .effect = "error=EIO"}})},
      // Interrupted calls on the open file are tried again.
      goes_on_despite("emptying data.txt is interrupted (ftruncate, EINTR)",
                      {{.call = "ftruncate", .effect = "error=EINTR"}}),
      {.name = "the write of data.txt fails (EIO)",
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches = write_failed_leaving(""),
       .faults = on_data_txt({{.call = "write", .effect = "error=EIO"}})},
      goes_on_despite("the write of data.txt is interrupted (EINTR)",
                      {{.call = "write", .effect = "error=EINTR"}}),
      goes_on_despite("the write of data.txt finds no room at first (EAGAIN, then poll)",
                      {{.call = "write", .effect = "error=EAGAIN"}}),
      // The whole file is written, and the failed close reported.
      {.name = "the close after the write fails (EIO)",
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches =
           [](const ExpectedRun& run, const Outcome& outcome, const std::string& data) {
             return run.out == outcome.out && data == run.data;
           },
       .faults = on_data_txt({{.call = "close", .effect = "error=EIO"}})},
      // An interrupted close has closed the descriptor all the same: the
      // write counts as done. (Injected, the close does not happen and its
      // lock stays, so the run ends before the read-back.)
      {.name = "the close after the write is interrupted (EINTR)",
       .prepare = answers_are("abc 1 2 3 x 0.5 1.25 0\n"),
       .answers = {enter_all, Ending::kUnexpectedNumber},
       .faults = on_data_txt({{.call = "close", .effect = "error=EINTR"}})},
  };
}

// A read of data.txt that fails with an error is reported, not shown as a
// record that was read. The end of the file is no error: a file that ends
// at once reads as the zeroed record.
bool shows_zeroed_record_seven(const ExpectedRun& run, const Outcome& outcome, const std::string&) {
  const std::string shown = "\n*** The structure #7 is read. ***\n";
  physlaw::support::StringSink record;
  physlaw::record::print_record(PhysLaw{}, record.sink());
  const std::size_t cut = run.out.find(shown);
  return cut != std::string::npos &&
         run.out.substr(0, cut) + shown + record.str() + "\n*** Press a key to finish. ***" ==
             outcome.out;
}

// Reading data.txt back: the open, its checks and its lock, the reads and
// the close.
std::vector<FaultCase> record_file_read_back_cases() {
  return {
      read_back_fails("the open for the read-back fails (EACCES)",
                      {{.call = "openat", .effect = "error=EACCES", .when = "2"}}),
      goes_on_despite("the open for the read-back is interrupted (EINTR)",
                      {{.call = "openat", .effect = "error=EINTR", .when = "2"}}),
      read_back_fails("reading the mode for the read-back fails (fcntl F_GETFL, EBADF)",
                      {{.call = "fcntl", .effect = "error=EBADF", .when = "3"}}),
      read_back_fails("fstat for the read-back fails (EIO)",
                      {{.call = "newfstatat", .effect = "error=EIO", .when = "2"},
                       {.call = "fstat", .effect = "error=EIO", .when = "2"}}),
      read_back_fails("clearing the mode for the read-back fails (fcntl F_SETFL, EINVAL)",
                      {{.call = "fcntl", .effect = "error=EINVAL", .when = "4"}}),
      goes_on_despite("the read-back's lock is interrupted (EINTR)",
                      {{.call = "flock", .effect = "error=EINTR", .when = "2"}}),
      goes_on_despite("the first read of data.txt is interrupted (EINTR)",
                      {{.call = "read", .effect = "error=EINTR"}}),
      goes_on_despite("the read of data.txt finds nothing at first (EAGAIN, then poll)",
                      {{.call = "read", .effect = "error=EAGAIN"}}),
      goes_on_despite(
          "the wait for data.txt is interrupted (poll, EINTR)",
          {{.call = "read", .effect = "error=EAGAIN"}, {.call = "poll", .effect = "error=EINTR"}}),
      // A failed read while record 7 is looked up, or while record 1
      // (looked up without reading) is read; a failed wait for the file.
      {.name = "the first read of data.txt fails (EIO) while record 7 is looked up",
       .answers = {enter_all, Ending::kReadFailure, 7},
       .faults = on_data_txt({{.call = "read", .effect = "error=EIO"}})},
      {.name = "the first read of data.txt fails (EIO) while record 1 is read",
       .prepare = answers_are("abc 1 2 3 x 0.5 1.25 1\n"),
       .answers = {enter_all, Ending::kReadFailure, 1},
       .faults = on_data_txt({{.call = "read", .effect = "error=EIO"}})},
      {.name = "the wait for data.txt fails (poll, EINVAL)",
       .answers = {enter_all, Ending::kReadFailure, 7},
       .faults = on_data_txt({{.call = "read", .effect = "error=EAGAIN"},
                              {.call = "poll", .effect = "error=EINVAL"}})},
      {.name = "the first read of data.txt finds the end",
       .answers = kReadsSeven,
       .compare = Compare::kCustom,
       .matches = shows_zeroed_record_seven,
       .faults = on_data_txt({{.call = "read", .effect = "retval=0"}})},
      goes_on_despite("the close after the read-back fails (EIO): nothing written is lost",
                      {{.call = "close", .effect = "error=EIO", .when = "2"}}),
  };
}

// The answers from answers.txt and the console text into console.txt, both
// in the working directory, so that `faults` can hit the calls on one of
// them by its name. `console_matches` judges console.txt against the
// expected console text; data.txt must be the expected one.
FaultCase on_console_files(
    const char* name, const char* file, std::vector<SyscallFault> faults, Answers answers,
    std::function<bool(const std::string& expected, const std::string& console)> console_matches) {
  auto directory = std::make_shared<fs::path>();
  return {
      .name = name,
      .prepare =
          [directory](Launch& launch) {
            *directory = launch.directory;
            write_file_bytes((launch.directory / "answers.txt").string(), kAllAnswers);
            launch.input = physlaw::support::file_stream((*directory / "answers.txt").string());
            launch.feeds.clear();
            launch.output = physlaw::support::file_stream((*directory / "console.txt").string());
          },
      .answers = answers,
      .compare = Compare::kCustom,
      .matches =
          [directory, console_matches](const ExpectedRun& run, const Outcome&,
                                       const std::string& data) {
            return run.data == data &&
                   console_matches(run.out, read_file_bytes((*directory / "console.txt").string()));
          },
      .directory_after =
          [](const fs::path& d) {
            return directory_entries(d) ==
                   std::vector<std::string>{"answers.txt", "console.txt", "data.txt"};
          },
      .faults = {.file = file, .faults = std::move(faults)}};
}

bool whole_console(const std::string& expected, const std::string& console) {
  return console == expected;
}

// After a failed read, the next read call reads on: the text's read gets
// nothing, the integers' reads meet "abc" and fail, the symbol is its 'a'.
void enter_symbol_a(PhysLaw& record) {
  record.symbol = 'a';
}

// The standard streams' reads and writes interrupted, not ready, or their
// wait failing.
std::vector<FaultCase> standard_stream_call_cases() {
  return {
      on_console_files("the read of standard input is interrupted (EINTR)", "answers.txt",
                       {{.call = "read", .effect = "error=EINTR"}}, kReadsSeven, whole_console),
      on_console_files("standard input has nothing at first (EAGAIN, then poll)", "answers.txt",
                       {{.call = "read", .effect = "error=EAGAIN"}}, kReadsSeven, whole_console),
      on_console_files(
          "the wait for standard input is interrupted (poll, EINTR)", "answers.txt",
          {{.call = "read", .effect = "error=EAGAIN"}, {.call = "poll", .effect = "error=EINTR"}},
          kReadsSeven, whole_console),
      on_console_files(
          "the wait for standard input fails once (poll, EINVAL): that read call gets nothing",
          "answers.txt",
          {{.call = "read", .effect = "error=EAGAIN"}, {.call = "poll", .effect = "error=EINVAL"}},
          {enter_symbol_a, Ending::kUnexpectedNumber}, whole_console),
      on_console_files("the write of standard output is interrupted (EINTR)", "console.txt",
                       {{.call = "write", .effect = "error=EINTR"}}, kReadsSeven, whole_console),
      on_console_files("standard output has no room at first (EAGAIN, then poll)", "console.txt",
                       {{.call = "write", .effect = "error=EAGAIN"}}, kReadsSeven, whole_console),
      // What could not be shown is lost, and the run goes on: the console
      // holds what came after the lost part.
      on_console_files("the first write of standard output fails (EIO)", "console.txt",
                       {{.call = "write", .effect = "error=EIO"}}, kReadsSeven,
                       [](const std::string& expected, const std::string& console) {
                         return console.size() < expected.size() && expected.ends_with(console);
                       }),
  };
}

TEST(SystemCallFaults, WritingTheRecordFile) {
  std::string unavailable = physlaw::support::syscall_faults_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  run_cases(record_file_write_cases(), false);
}

TEST(SystemCallFaults, ReadingTheRecordFileBack) {
  std::string unavailable = physlaw::support::syscall_faults_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  run_cases(record_file_read_back_cases(), false);
}

TEST(SystemCallFaults, OnTheStandardStreams) {
  std::string unavailable = physlaw::support::syscall_faults_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  run_cases(standard_stream_call_cases(), false);
}

}  // namespace
