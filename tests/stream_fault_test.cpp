// The program with unfriendly standard streams and process limits: standard
// input closed, empty, cut off or late; standard output closed, a pipe
// nobody reads, a full device, a nearly full pipe read slowly, a terminal
// of no concern to it; a small stack. Each case is a black-box run
// (support/fault_cases.h) whose dialogue still runs to its end as far as
// its answers go.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fault_cases.h"
#include "support/process.h"
#include "support/terminal_checks.h"

namespace {

namespace fs = std::filesystem;
using physlaw::record::PhysLaw;
using physlaw::support::Answers;
using physlaw::support::answers_are;
using physlaw::support::Compare;
using physlaw::support::Ending;
using physlaw::support::enter_all;
using physlaw::support::FaultCase;
using physlaw::support::kReadsSeven;
using physlaw::support::Launch;
using physlaw::support::only_data_txt;
using physlaw::support::run_cases;
using std::chrono::milliseconds;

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
void enter_all_cut(PhysLaw& record) {
  enter_up_to_single(record);
  record.double_real = 1.2;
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
      // Nothing there yet is no end of the input: the program waits.
      {"non-blocking, the answers late",
       [](Launch& launch) {
         launch.feeds = {{.wait = milliseconds(200), .bytes = "abc 1 2 3 x 0.5 1.25\n"},
                         {.wait = milliseconds(200), .bytes = "7\n"}};
         launch.child_setup = [] { return physlaw::support::set_nonblocking(0); };
       },
       kReadsSeven},
  };
}

// A pipe of one page that already holds all but 96 bytes when the program
// starts (the dialogue takes about 900), read 64 bytes at a time from 200 ms
// on; with `nonblocking`, in non-blocking mode, where a write that does not
// fit fails with EAGAIN instead of waiting.
std::function<void(Launch&)> nearly_full_output(bool nonblocking) {
  return [nonblocking](Launch& launch) {
    launch.output_pipe_capacity = 4096;
    launch.output_prefill = 4000;
    launch.output_read_delay = milliseconds(200);
    launch.output_read_size = 64;
    if (nonblocking) launch.child_setup = [] { return physlaw::support::set_nonblocking(1); };
  };
}

// Standard output: closed, a pipe whose reader has gone (the program ignores
// SIGPIPE), a device that is always full, a terminal of no concern to it.
// The dialogue still runs to its end: data.txt is written as usual.
std::vector<FaultCase> output_cases() {
  auto terminal = std::make_shared<physlaw::support::PseudoTerminal>();
  return {
      {"closed", output_is(physlaw::support::closed_stream()), kReadsSeven, Compare::kFile},
      {"pipe without reader", output_is(physlaw::support::unread_pipe_stream()), kReadsSeven,
       Compare::kFile},
      {"/dev/full", output_is(physlaw::support::file_stream("/dev/full")), kReadsSeven,
       Compare::kFile},
      // The dialogue must wait for room, and lose nothing.
      {"a nearly full pipe, read slowly", nearly_full_output(false), kReadsSeven},
      {"a nearly full non-blocking pipe, read slowly", nearly_full_output(true), kReadsSeven},
      // The key wait takes a standard stream only for the controlling
      // terminal: on another terminal it does not wait (a wait would last
      // until the time limit, as no key comes), and leaves it as it is.
      {.name = "a terminal that is not the controlling one",
       .prepare =
           [terminal](Launch& launch) {
             ASSERT_TRUE(terminal->ok());
             launch.output = physlaw::support::descriptor_stream(terminal->slave());
           },
       .answers = kReadsSeven,
       .compare = Compare::kFile,
       .directory_after =
           [terminal](const fs::path& d) {
             return physlaw::support::settings_restored(*terminal) && only_data_txt(d);
           }},
  };
}

// Limits of the process: a stack of 64 KiB (a C stdio program of the same
// dialogue runs in it), as a service manager or `ulimit -s 64` sets it.
std::vector<FaultCase> process_limit_cases() {
  return {
      {"a stack of 64 KiB (ulimit -s 64)",
       [](Launch& launch) {
         launch.child_setup = [] {
           return physlaw::support::set_resource_limit(RLIMIT_STACK, 64 * 1024);
         };
       },
       kReadsSeven},
  };
}

TEST(StreamFaults, StandardInput) {
  run_cases(input_cases(), false);
}

TEST(StreamFaults, StandardOutput) {
  run_cases(output_cases(), false);
}

TEST(StreamFaults, ProcessLimits) {
  run_cases(process_limit_cases(), false);
}

}  // namespace
