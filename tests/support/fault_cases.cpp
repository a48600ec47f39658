/*
 * Runs rows of fault cases against the program and checks how each run ended, how long it took,
 * its console text, data.txt and its directory. run_cases picks the rows and hands each to
 * run_case, which injects faults, lets the case prepare, runs the program beside the optional
 * `during` thread and joins that thread before run_checks looks at the result. The lock cases rely
 * on this order, because their hooks pass state to each other through one shared HeldDescriptor.
 */
#include "support/fault_cases.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/files.h"

namespace physlaw::support {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Must agree with kAllAnswers, whose last entry, 7, is the record number and so has no field here.
// 0.5 and 1.25 are exact in binary, so they bring no rounding into the comparison.
void enter_all(PhysLaw& record) {
  std::strcpy(record.text, "abc");
  record.integers[0] = 1;
  record.integers[1] = 2;
  record.integers[2] = 3;
  record.symbol = 'x';
  record.single_real = 0.5f;
  record.double_real = 1.25;
}

const std::string kAllAnswers = "abc 1 2 3 x 0.5 1.25 7\n";
const std::string kOldContent = "old content\r\n";

std::function<void(Launch&)> answers_are(std::string text) {
  return [text](Launch& launch) {
    launch.feeds.clear();
    if (!text.empty()) launch.feeds.push_back({.bytes = text});
  };
}

bool only_data_txt(const fs::path& directory) {
  return directory_entries(directory) == std::vector<std::string>{"data.txt"};
}

bool read_back_failed(const ExpectedRun& run, const Outcome& outcome) {
  // The suffix test comes first: it guarantees that the subtraction below cannot wrap, and that
  // what is cut off is exactly the message the other one replaces.
  return run.out.ends_with(kUnexpectedNumberMessage) &&
         run.out.substr(0, run.out.size() - kUnexpectedNumberMessage.size()) +
                 std::string(kOpenFailureMessage) ==
             outcome.out;
}

// Resetting to -1 lets this be called twice: the destructor, after an explicit release, would
// otherwise close a number that may by then belong to another file.
void HeldDescriptor::release() {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

void lock_data_txt(const fs::path& directory, HeldDescriptor& held) {
  const std::string path = (directory / "data.txt").string();
  write_file_bytes(path, kOldContent);
  // An flock lock belongs to the open file description, so a copy inherited by the program would
  // keep it held after release(); O_CLOEXEC prevents that.
  held.descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held.descriptor, 0) << std::strerror(errno);
  ASSERT_EQ(flock(held.descriptor, LOCK_EX), 0) << std::strerror(errno);
}

namespace {

// Whether a process other than this one has `file` open, by the links of
// /proc/*/fd.
bool opened_elsewhere(const fs::path& file) {
  std::error_code error;
  const std::string self = std::to_string(getpid());
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    // Names that are not all digits are no processes. This process is skipped because the test's
    // own lock descriptor on data.txt would match at once.
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;  // a process may end while it is looked at
    for (const fs::directory_entry& descriptor :
         fs::directory_iterator(process.path() / "fd", gone)) {
      // Links are compared as text, so `file` must be an absolute path with its symlinks resolved;
      // a link that cannot be read gives an empty path and matches nothing.
      if (fs::read_symlink(descriptor.path(), gone) == file) return true;
    }
  }
  return false;
}

// Waits until another process has `file` open, at most 8 s (a bound for a
// run that has gone wrong).
void await_opened_elsewhere(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  // Running out of time is not reported: the caller goes on as if the file had been opened.
  while (!opened_elsewhere(file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
}

}  // namespace

FaultCase lock_held_for(const char* name, milliseconds held, std::vector<SyscallFault> faults) {
  // std::function needs a copyable target and HeldDescriptor cannot be copied, so the hooks share
  // it by pointer; the descriptor is closed at the latest with the last hook.
  auto lock = std::make_shared<HeldDescriptor>();
  FaultCase c = {
      .name = name,
      .prepare = [lock](Launch& launch) { lock_data_txt(launch.directory, *lock); },
      .answers = kReadsSeven,
      .directory_after = [lock](const fs::path& d) { return lock->seen && only_data_txt(d); },
      .during =
          [lock, held](const fs::path& d) {
            // The hold lasts `held` from the moment the program has data.txt
            // open (it opens the file before it asks for the lock), so that
            // it is there to wait, however long its start took.
            await_opened_elsewhere(fs::canonical(d) / "data.txt");
            std::this_thread::sleep_for(held);
            // Read before the release, since the program may empty the file as soon as it gets the
            // lock.
            lock->seen = read_file_bytes((d / "data.txt").string()) == kOldContent;
            lock->release();
          }};
  c.faults = {.file = "data.txt", .faults = std::move(faults)};
  return c;
}

// No `during` hook lets go of the lock, so it is held until `after`, past the checks. `time_limit`
// has to exceed the 5000 ms of at_least, or a run cannot keep to both.
FaultCase locked_for_good(const char* name, milliseconds at_most, milliseconds time_limit) {
  auto lock = std::make_shared<HeldDescriptor>();
  return {.name = name,
          .prepare =
              [lock, time_limit](Launch& launch) {
                lock_data_txt(launch.directory, *lock);
                launch.time_limit = time_limit;
              },
          .answers = kCannotOpen,
          .compare = Compare::kConsole,
          .directory_after =
              [](const fs::path& d) {
                return read_file_bytes((d / "data.txt").string()) == kOldContent &&
                       only_data_txt(d);
              },
          .after = [lock](const fs::path&) { lock->release(); },
          .at_least = milliseconds(5000),
          .at_most = at_most};
}

namespace {

void run_checks(const FaultCase& c, const TempDir& directory, const Outcome& outcome);

// Whether `step` failed an assertion of the current test (an earlier case's
// failure does not count: every case of a table runs).
bool failed_fatally(const std::function<void()>& step) {
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  // ASSERT_* only returns from the function it stands in, so the step's outcome is read from the
  // parts it added: with 2 parts before and 3 after, only index 2 is examined.
  const int before = result.total_part_count();
  step();
  for (int i = before; i < result.total_part_count(); ++i) {
    if (result.GetTestPartResult(i).fatally_failed()) return true;
  }
  return false;
}

// The checks of one case after its run.
void run_checks(const FaultCase& c, const TempDir& directory, const Outcome& outcome) {
  // Whatever the case did to the directory's permissions, the test reads it.
  chmod(directory.path().c_str(), 0700);
  if (c.unprivileged && fs::is_regular_file(directory.file("data.txt")))
    chmod(directory.file("data.txt").c_str(), 0600);
  std::string why;
  ASSERT_TRUE(ended_cleanly(outcome, why)) << why;
  std::string data = read_file_bytes(directory.file("data.txt"));  // a FIFO reads as ""
  SeedMatch match = match_seed(outcome.seeds, c.answers, [&](const ExpectedRun& run) {
    switch (c.compare) {
      case Compare::kConsoleAndFile:
        return run.out == outcome.out && run.data == data;
      case Compare::kFile:
        return run.data == data;
      case Compare::kConsole:
        return run.out == outcome.out;
      case Compare::kCustom:
        // An empty `matches` would throw std::bad_function_call, so a kCustom case has to set it.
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

}  // namespace

void run_case(const FaultCase& c) {
  TempDir directory;
  Launch launch;
  launch.directory = directory.path();
  launch.feeds = {{.bytes = kAllAnswers}};
  launch.unprivileged = c.unprivileged;
  if (!c.faults.faults.empty()) inject_faults(launch, c.faults);
  // After a fatal failure the program is not started, but `after` still undoes whatever `prepare`
  // managed to set up.
  if (c.prepare && failed_fatally([&] { c.prepare(launch); })) {
    if (c.after) c.after(directory.path());
    return;
  }
  std::thread during;
  // Started before the program, so that the hook can watch it open its files; `prepare` has
  // finished by then.
  if (c.during) during = std::thread(c.during, directory.path());
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome;
  if (c.timer_slack_nanoseconds != 0) {
    // A thread of its own: the slack is a thread's, and stretches its sleeps.
    std::thread starter([&] {
      if (prctl(PR_SET_TIMERSLACK, c.timer_slack_nanoseconds) != 0) {
        outcome.problem = std::string("PR_SET_TIMERSLACK: ") + std::strerror(errno);
        return;
      }
      outcome = run_program(launch);
    });
    starter.join();
  } else {
    outcome = run_program(launch);
  }
  // Taken before the join, so that a `during` hook that outlasts the program does not count.
  const auto lasted = std::chrono::steady_clock::now() - start;
  if (during.joinable()) during.join();
  EXPECT_GE(lasted, c.at_least) << "the run ended after "
                                << std::chrono::duration_cast<milliseconds>(lasted).count()
                                << " ms";
  if (c.at_most > milliseconds(0)) {
    EXPECT_LE(lasted, c.at_most) << "the run ended after "
                                 << std::chrono::duration_cast<milliseconds>(lasted).count()
                                 << " ms";
  }
  // A fatal failure in the checks returns from run_checks only, so `after` runs all the same.
  run_checks(c, directory, outcome);
  if (c.after) c.after(directory.path());
}

void run_cases(const std::vector<FaultCase>& cases, bool unprivileged) {
  for (const FaultCase& c : cases) {
    if (c.unprivileged != unprivileged) continue;
    SCOPED_TRACE(c.name);
    run_case(c);
  }
}

}  // namespace physlaw::support
