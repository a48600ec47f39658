#pragma once

// The black-box fault cases: one row each, a name, how it changes the
// launch and the working directory, what the answers make of the run, and
// what of the run is compared with the expected run of the second it was
// seeded with. Every run is a black-box run of the built program in a fresh
// working directory, without a controlling terminal (the key wait then
// returns at once) and bounded in time; each one must end with status 0,
// write nothing to standard error and leave nothing in its directory but
// what the case allows.
//
//   run_cases({{.name = "closed", .prepare = ..., .answers = kReadsSeven}}, false);
//
// Also here: the pieces that cases on data.txt share (a lock that the test
// holds, the messages of a failed read-back).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/expected_run.h"
#include "support/messages.h"
#include "support/process.h"
#include "support/syscall_faults.h"

namespace physlaw::support {

// ---------------------------------------------------------------------------
// The answers

// The keyboard entry of kAllAnswers: every field typed.
void enter_all(PhysLaw& record);

// The answers most cases give, and what they make of the run.
extern const std::string kAllAnswers;  // "abc 1 2 3 x 0.5 1.25 7\n"
inline constexpr Answers kReadsSeven = {enter_all, Ending::kReadBack, 7};
inline constexpr Answers kCannotOpen = {enter_all, Ending::kOpenFailure, 7};
inline constexpr Answers kCannotWrite = {enter_all, Ending::kWriteFailure, 7};

// A record file of an earlier run, there before the program starts.
extern const std::string kOldContent;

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
  std::function<bool(const std::filesystem::path&)> directory_after = nullptr;
  // Run as user 65534 (skipped where that is impossible).
  bool unprivileged = false;
  // Runs on a thread of its own while the program runs (it must end by
  // itself), with the working directory: changes made during the run.
  std::function<void(const std::filesystem::path&)> during = nullptr;
  // Runs after the checks: undoes what `prepare` set up beyond the
  // directory's entries (a mount, a descriptor the test holds).
  std::function<void(const std::filesystem::path&)> after = nullptr;
  // Faults injected into the program's system calls (support/syscall_faults.h).
  FaultPlan faults = {};
  // The run lasts at least this long: a patience that must be used up (the
  // time limit of the launch bounds it from above).
  std::chrono::milliseconds at_least{0};
  // When not zero: the run ends within this long, as a patience that nothing
  // may stretch does.
  std::chrono::milliseconds at_most{0};
  // When not zero: the timer slack of the thread that starts the program,
  // which the program inherits as its own and as the one it returns to when
  // it asks for the system's default (as a service manager's slack is).
  unsigned long timer_slack_nanoseconds = 0;
};

// The time limit of a run that must not wait: below the five seconds'
// patience that a wait for data.txt would use up, and far above what a run
// takes even on a machine ten times slower than it should be.
inline constexpr std::chrono::milliseconds kNoWaitLimit{4000};

// Runs one case and checks it.
void run_case(const FaultCase& c);

// Runs the cases of `cases` that run as the unprivileged user or not, as
// `unprivileged` says: every one of them, whatever an earlier one did.
void run_cases(const std::vector<FaultCase>& cases, bool unprivileged);

// ---------------------------------------------------------------------------
// Pieces of cases

// Sets the piped standard input to `text`.
std::function<void(Launch&)> answers_are(std::string text);

// Whether data.txt is all there is in `directory`.
bool only_data_txt(const std::filesystem::path& directory);

// The console text of a run whose read-back open failed: the run that asked
// for the number, with the open-failure message in place of the answer to a
// bad number.
bool read_back_failed(const ExpectedRun& run, const Outcome& outcome);

// A descriptor the hooks of one case share: `prepare` opens it, `during` or
// `after` closes it.
struct HeldDescriptor {
  int descriptor = -1;
  bool seen = false;  // what `during` saw, for `directory_after`
  HeldDescriptor() = default;
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  ~HeldDescriptor() { release(); }
  void release();
};

// data.txt holding kOldContent, with a descriptor of the test's on it that
// holds the exclusive lock.
void lock_data_txt(const std::filesystem::path& directory, HeldDescriptor& held);

// A case whose data.txt another process holds locked for `held` from the
// moment the program has opened it: the program waits, and has not yet
// emptied the file while it waits; `faults` are injected into its calls on
// data.txt.
FaultCase lock_held_for(const char* name, std::chrono::milliseconds held,
                        std::vector<SyscallFault> faults = {});

// A case whose data.txt another process holds locked for good: the open
// fails once the whole patience of five seconds is used up, no later than
// `at_most` (zero: no bound but the time limit), and the old file is left
// as it was. The run's time limit is `time_limit`.
FaultCase locked_for_good(const char* name, std::chrono::milliseconds at_most = {},
                          std::chrono::milliseconds time_limit = std::chrono::milliseconds(10000));

}  // namespace physlaw::support
