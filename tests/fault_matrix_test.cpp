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
//
// Then the hostile surroundings: a data.txt that is no regular file (a FIFO,
// a link to a device, swapped for a FIFO between the write and the read),
// one held locked by another process, links and permissions that must keep
// working, a full file system, a file-size limit, nearly full and
// non-blocking standard streams, twenty copies in one folder at once, and on
// a pseudo-terminal the signals and job control of an interactive shell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "record/record_ops.h"
#include "support/expected_run.h"
#include "support/files.h"
#include "support/process.h"
#include "support/syscall_faults.h"

namespace {

namespace fs = std::filesystem;
using physlaw::record::PhysLaw;
using physlaw::support::Answers;
using physlaw::support::directory_entries;
using physlaw::support::Ending;
using physlaw::support::ExpectedRun;
using physlaw::support::Job;
using physlaw::support::kUnprivilegedId;
using physlaw::support::Launch;
using physlaw::support::Outcome;
using physlaw::support::read_file_bytes;
using physlaw::support::TempDir;
using physlaw::support::TerminalLaunch;
using physlaw::support::TerminalRun;
using physlaw::support::write_file_bytes;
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
  // Runs on a thread of its own while the program runs (it must end by
  // itself), with the working directory: changes made during the run.
  std::function<void(const fs::path&)> during = nullptr;
  // Runs after the checks: undoes what `prepare` set up beyond the
  // directory's entries (a mount, a descriptor the test holds).
  std::function<void(const fs::path&)> after = nullptr;
  // Needs to mount a file system (skipped where that is impossible).
  bool mounts = false;
  // Faults injected into the program's system calls (support/syscall_faults.h).
  physlaw::support::FaultPlan faults = {};
  // The run lasts at least this long: a patience that must be used up (the
  // time limit of the launch bounds it from above).
  milliseconds at_least{0};
  // When not zero: the run ends within this long, as a patience that nothing
  // may stretch does.
  milliseconds at_most{0};
  // When not zero: the timer slack of the thread that starts the program,
  // which the program inherits as its own and as the one it returns to when
  // it asks for the system's default (as a service manager's slack is).
  unsigned long timer_slack_nanoseconds = 0;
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

// The console text of a run whose read-back open failed: the run that asked
// for the number, with the open-failure message in place of the answer to a
// bad number.
bool read_back_failed(const ExpectedRun& run, const Outcome& outcome) {
  return run.out.ends_with(kAskedMessage) &&
         run.out.substr(0, run.out.size() - kAskedMessage.size()) + kOpenFailedMessage ==
             outcome.out;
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

// The terminal's settings are `expected`.
::testing::AssertionResult settings_are(physlaw::support::PseudoTerminal& terminal,
                                        const termios& expected) {
  const termios now = terminal.settings();
  if (now.c_lflag == expected.c_lflag && now.c_iflag == expected.c_iflag &&
      now.c_oflag == expected.c_oflag && now.c_cflag == expected.c_cflag &&
      std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(expected.c_cc))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "terminal settings changed: c_lflag " << std::hex << now.c_lflag << " (expected "
         << expected.c_lflag << "), c_iflag " << now.c_iflag << " (expected " << expected.c_iflag
         << ")";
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
      // terminal: on another terminal it does not wait, and leaves it as
      // it is.
      {.name = "a terminal that is not the controlling one",
       .prepare =
           [terminal](Launch& launch) {
             ASSERT_TRUE(terminal->ok());
             launch.output = physlaw::support::descriptor_stream(terminal->slave());
             launch.time_limit = milliseconds(2000);
           },
       .answers = kReadsSeven,
       .compare = Compare::kFile,
       .directory_after =
           [terminal](const fs::path& d) {
             return settings_are(*terminal, terminal->original()) && only_data_txt(d);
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
             return run.data == data && read_back_failed(run, outcome);
           },
       .unprivileged = true},
  };
}

// ---------------------------------------------------------------------------
// data.txt in hostile surroundings

constexpr Answers kCannotWrite = {enter_all, Ending::kWriteFailure, 7};

// A descriptor the hooks of one case share: `prepare` opens it, `during` or
// `after` closes it.
struct HeldDescriptor {
  int descriptor = -1;
  bool seen = false;  // what `during` saw, for `directory_after`
  HeldDescriptor() = default;
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  ~HeldDescriptor() { release(); }
  void release() {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
  }
};

void make_fifo(const fs::path& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

bool data_txt_is_fifo(const fs::path& directory) {
  return fs::is_fifo(fs::symlink_status(directory / "data.txt")) && only_data_txt(directory);
}

// Waits until the program has written data.txt in `directory` (it does so
// in one piece), at most 4 s; false when it has not.
bool await_data_written(const fs::path& directory) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  std::error_code error;
  while (fs::file_size(directory / "data.txt", error) == 0 || error) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// A case whose data.txt is a symbolic link to `target`, which must be there
// unchanged afterwards; the run must not wait.
FaultCase link_case(const char* name, const char* target) {
  return {.name = name,
          .prepare =
              [target](Launch& launch) {
                fs::create_symlink(target, launch.directory / "data.txt");
                launch.time_limit = milliseconds(1000);
              },
          .answers = kCannotOpen,
          .compare = Compare::kConsole,
          .directory_after =
              [target](const fs::path& d) {
                return fs::is_symlink(d / "data.txt") &&
                       fs::read_symlink(d / "data.txt") == target && only_data_txt(d);
              }};
}

// data.txt holding kOldContent, with a descriptor of the test's on it that
// holds the exclusive lock.
void lock_data_txt(const fs::path& directory, HeldDescriptor& held) {
  const std::string path = (directory / "data.txt").string();
  write_file_bytes(path, kOldContent);
  held.descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held.descriptor, 0) << std::strerror(errno);
  ASSERT_EQ(flock(held.descriptor, LOCK_EX), 0) << std::strerror(errno);
}

// A process of the test's that holds a write lease on data.txt, as a file
// server takes one: another process's open of the file fails at once with
// EAGAIN when it does not wait, and SIGIO asks the holder to give the lease
// up. The holder does so after `keep_for` (longer than the program's
// patience for a lease that is kept), and ends. The lease needs the only
// open of the file, which the holder owns; the test's own reads of data.txt
// wait for the holder's end.
struct LeaseHolder {
  pid_t pid = -1;
  int report = -1;  // one byte when the lease is taken, one when SIGIO came
  LeaseHolder() = default;
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;
  ~LeaseHolder() { stop(); }

  void start(const fs::path& file, milliseconds keep_for) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
    pid = fork();
    if (pid == 0) {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      sigprocmask(SIG_BLOCK, &io, nullptr);
      int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      char byte = descriptor >= 0 && fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0 ? 1 : 0;
      if (write(ends[1], &byte, 1) != 1 || byte == 0) _exit(1);
      int received = 0;
      sigwait(&io, &received);
      if (write(ends[1], &byte, 1) != 1) _exit(1);
      const long kept = static_cast<long>(keep_for.count());
      timespec interval = {kept / 1000, kept % 1000 * 1000000L};
      nanosleep(&interval, nullptr);
      fcntl(descriptor, F_SETLEASE, F_UNLCK);
      _exit(0);
    }
    close(ends[1]);
    report = ends[0];
    ASSERT_GT(pid, 0) << std::strerror(errno);
    ASSERT_TRUE(next_report(5000)) << "the lease could not be taken";
  }

  // Whether the holder has reported once more within `timeout_ms`.
  bool next_report(int timeout_ms) const {
    pollfd ready = {report, POLLIN, 0};
    char byte = 0;
    return poll(&ready, 1, timeout_ms) == 1 && read(report, &byte, 1) == 1 && byte == 1;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (report >= 0) close(report);
    pid = -1;
    report = -1;
  }
};

// data.txt holding kOldContent under a lease of `holder`'s, kept for
// `keep_for` once the program asks for it; the run may take a little over
// the patience.
void lease_data_txt(Launch& launch, LeaseHolder& holder, milliseconds keep_for) {
  const fs::path path = launch.directory / "data.txt";
  write_file_bytes(path.string(), kOldContent);
  holder.start(path, keep_for);
  launch.time_limit = milliseconds(6000);
}

// A case whose data.txt another process holds locked for `held` from the
// start: the program waits, and has not yet emptied the file while it waits;
// `faults` are injected into its calls on data.txt.
FaultCase lock_held_for(const char* name, milliseconds held,
                        std::vector<physlaw::support::SyscallFault> faults = {}) {
  auto lock = std::make_shared<HeldDescriptor>();
  FaultCase c = {
      .name = name,
      .prepare = [lock](Launch& launch) { lock_data_txt(launch.directory, *lock); },
      .answers = kReadsSeven,
      .directory_after = [lock](const fs::path& d) { return lock->seen && only_data_txt(d); },
      .during =
          [lock, held](const fs::path& d) {
            std::this_thread::sleep_for(held);
            lock->seen = read_file_bytes((d / "data.txt").string()) == kOldContent;
            lock->release();
          }};
  c.faults = {.file = "data.txt", .faults = std::move(faults)};
  return c;
}

// Another reader takes the shared lock on data.txt as soon as the program
// has written it, and keeps it until the run is over: the read-back shares
// it, without waiting.
FaultCase shared_lock_during_read_back() {
  auto reader = std::make_shared<HeldDescriptor>();
  return {
      .name = "another reader holds the shared lock during the read-back",
      .prepare =
          [](Launch& launch) {
            launch.feeds = {{.bytes = "abc 1 2 3 x 0.5 1.25\n"},
                            {.wait = milliseconds(500), .bytes = "7\n"}};
          },
      .answers = kReadsSeven,
      .directory_after = [reader](const fs::path& d) { return reader->seen && only_data_txt(d); },
      .during =
          [reader](const fs::path& d) {
            if (!await_data_written(d)) return;
            // Waits for the writer's close, and is in place long before
            // the number comes.
            reader->descriptor = open((d / "data.txt").c_str(), O_RDONLY | O_CLOEXEC);
            reader->seen = reader->descriptor >= 0 && flock(reader->descriptor, LOCK_SH) == 0;
          },
      .after = [reader](const fs::path&) { reader->release(); }};
}

// Fills the file system of `directory` with the file "filler".
void fill_file_system(const fs::path& directory) {
  const std::string path = (directory / "filler").string();
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(descriptor, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  while (write(descriptor, block.data(), block.size()) > 0) {
  }
  int error = errno;
  close(descriptor);
  ASSERT_EQ(error, ENOSPC) << std::strerror(error);
}

// A data.txt that the run creates gets the permissions 0666 less the
// umask the program inherits, as every program's new files do.
FaultCase created_under_umask(const char* name, mode_t mask) {
  return {.name = name,
          .prepare =
              [mask](Launch& launch) {
                launch.child_setup = [mask] {
                  umask(mask);
                  return true;
                };
              },
          .answers = kReadsSeven,
          .directory_after =
              [mask](const fs::path& d) {
                return fs::status(d / "data.txt").permissions() == fs::perms(0666 & ~mask) &&
                       only_data_txt(d);
              }};
}

// Only a regular file is data.txt, and opening one never waits; a failed
// write is reported; a lock that another process holds is waited for a
// while; data.txt is written in place, so links and permissions keep
// working. A case that must not wait has a time limit of a second.
std::vector<FaultCase> hostile_file_cases() {
  auto fifo_reader = std::make_shared<HeldDescriptor>();
  auto lasting_lock = std::make_shared<HeldDescriptor>();
  return {
      {.name = "data.txt is a FIFO that nobody reads",
       .prepare =
           [](Launch& launch) {
             make_fifo(launch.directory / "data.txt");
             launch.time_limit = milliseconds(1000);
           },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after = data_txt_is_fifo},
      {.name = "data.txt is a FIFO with a reader at its other end",
       .prepare =
           [fifo_reader](Launch& launch) {
             const fs::path path = launch.directory / "data.txt";
             make_fifo(path);
             fifo_reader->descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(fifo_reader->descriptor, 0) << std::strerror(errno);
             launch.time_limit = milliseconds(1000);
           },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after =
           [fifo_reader](const fs::path& d) {
             char byte;  // nothing went into the FIFO, and no writer is left
             return data_txt_is_fifo(d) && read(fifo_reader->descriptor, &byte, 1) == 0;
           },
       .after = [fifo_reader](const fs::path&) { fifo_reader->release(); }},
      link_case("data.txt links to /dev/zero", "/dev/zero"),
      link_case("data.txt links to /dev/full", "/dev/full"),
      {.name = "data.txt swapped for a FIFO between the write and the read",
       .prepare =
           [](Launch& launch) {
             launch.feeds = {{.bytes = "abc 1 2 3 x 0.5 1.25\n"},
                             {.wait = milliseconds(500), .bytes = "7\n"}};
             launch.time_limit = milliseconds(5000);
           },
       .answers = {enter_all, Ending::kUnexpectedNumber, 7},
       .compare = Compare::kCustom,
       .matches = [](const ExpectedRun& run, const Outcome& outcome,
                     const std::string&) { return read_back_failed(run, outcome); },
       .directory_after = data_txt_is_fifo,
       .during =
           [](const fs::path& d) {
             // The program writes data.txt in one piece, then waits for the
             // number: a FIFO takes the name in between.
             if (!await_data_written(d)) return;
             std::error_code error;
             if (mkfifo((d / "swap").c_str(), 0600) == 0)
               fs::rename(d / "swap", d / "data.txt", error);
           }},
      {.name = "a file-size limit of 1024 bytes (ulimit -f 1)",
       .prepare =
           [](Launch& launch) {
             launch.child_setup = [] { return physlaw::support::set_file_size_limit(1024); };
           },
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches =
           [](const ExpectedRun& run, const Outcome& outcome, const std::string& data) {
             return run.out == outcome.out && run.data.size() > 1024 &&
                    data == run.data.substr(0, 1024);
           }},
      lock_held_for("data.txt locked by another process for a moment", milliseconds(300)),
      // Well within the patience of a few seconds.
      lock_held_for("data.txt locked by another process for 1.5 s", milliseconds(1500)),
      shared_lock_during_read_back(),
      {.name = "data.txt locked by another process for good",
       .prepare =
           [lasting_lock](Launch& launch) { lock_data_txt(launch.directory, *lasting_lock); },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after =
           [](const fs::path& d) {
             return read_file_bytes((d / "data.txt").string()) == kOldContent && only_data_txt(d);
           },
       .after = [lasting_lock](const fs::path&) { lasting_lock->release(); }},
      {.name = "data.txt a symbolic link to a file in another folder",
       .prepare =
           [](Launch& launch) {
             fs::create_directory(launch.directory / "elsewhere");
             write_file_bytes((launch.directory / "elsewhere" / "target").string(), kOldContent);
             fs::create_symlink("elsewhere/target", launch.directory / "data.txt");
           },
       .answers = kReadsSeven,
       .directory_after =
           [](const fs::path& d) {
             return fs::is_symlink(d / "data.txt") &&
                    fs::read_symlink(d / "data.txt") == "elsewhere/target" &&
                    directory_entries(d) == std::vector<std::string>{"data.txt", "elsewhere"};
           }},
      {.name = "data.txt with a second hard link",
       .prepare =
           [](Launch& launch) {
             write_file_bytes((launch.directory / "data.txt").string(), kOldContent);
             fs::create_hard_link(launch.directory / "data.txt", launch.directory / "other");
           },
       .answers = kReadsSeven,
       .directory_after =
           [](const fs::path& d) {
             return fs::hard_link_count(d / "data.txt") == 2 &&
                    read_file_bytes((d / "other").string()) ==
                        read_file_bytes((d / "data.txt").string()) &&
                    directory_entries(d) == std::vector<std::string>{"data.txt", "other"};
           }},
      {.name = "data.txt with permissions of its own",
       .prepare =
           [](Launch& launch) {
             write_file_bytes((launch.directory / "data.txt").string(), kOldContent);
             fs::permissions(launch.directory / "data.txt", fs::perms(0640));
           },
       .answers = kReadsSeven,
       .directory_after =
           [](const fs::path& d) {
             return fs::status(d / "data.txt").permissions() == fs::perms(0640) && only_data_txt(d);
           }},
      created_under_umask("a new data.txt under umask 022", 022),
      created_under_umask("a new data.txt under umask 027", 027),
      {.name = "a full file system",
       .prepare =
           [](Launch& launch) {
             ASSERT_EQ(mount("tmpfs", launch.directory.c_str(), "tmpfs", 0, "size=64k"), 0)
                 << std::strerror(errno);
             fill_file_system(launch.directory);
           },
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches = [](const ExpectedRun& run, const Outcome& outcome,
                     const std::string& data) { return run.out == outcome.out && data.empty(); },
       .directory_after =
           [](const fs::path& d) {
             return fs::is_regular_file(d / "data.txt") && fs::file_size(d / "data.txt") == 0 &&
                    directory_entries(d) == std::vector<std::string>{"data.txt", "filler"};
           },
       .after = [](const fs::path& d) { umount2(d.c_str(), MNT_DETACH); },
       .mounts = true},
  };
}

// data.txt locked by another process for good, with the program started
// under a timer slack of `slack` nanoseconds, which it inherits as children
// do from a service manager that sets one: the patience is real time, so
// neither the slack nor the pauses it would stretch make the wait as a
// whole longer than five seconds and a little. (A 32-bit system's slack
// ends at 2^32 - 1 ns.)
FaultCase locked_for_good_under_slack(const char* name, std::uint64_t slack) {
  auto lock = std::make_shared<HeldDescriptor>();
  return {.name = name,
          .prepare =
              [lock](Launch& launch) {
                lock_data_txt(launch.directory, *lock);
                launch.time_limit = milliseconds(7000);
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
          .at_most = milliseconds(5500),
          .timer_slack_nanoseconds = static_cast<unsigned long>(
              std::min<std::uint64_t>(slack, std::numeric_limits<unsigned long>::max()))};
}

// data.txt held by another process, waited for within a patience of five
// seconds in real time: a lock under a timer slack, a lease given up at
// once and one kept for longer.
std::vector<FaultCase> held_file_cases() {
  auto brief_lease = std::make_shared<LeaseHolder>();
  auto lasting_lease = std::make_shared<LeaseHolder>();
  return {
      locked_for_good_under_slack("data.txt locked for good, under a timer slack of 50 ms",
                                  50'000'000),
      locked_for_good_under_slack("data.txt locked for good, under a timer slack of 10 s",
                                  10'000'000'000),
      {.name = "data.txt under a lease that its holder gives up when asked",
       .prepare =
           [brief_lease](Launch& launch) { lease_data_txt(launch, *brief_lease, milliseconds(0)); },
       .answers = kReadsSeven,
       .directory_after =
           [brief_lease](const fs::path& d) {
             return brief_lease->next_report(0) && only_data_txt(d);
           },
       .after = [brief_lease](const fs::path&) { brief_lease->stop(); }},
      {.name = "data.txt under a lease that its holder keeps beyond the patience",
       .prepare =
           [lasting_lease](Launch& launch) {
             lease_data_txt(launch, *lasting_lease, milliseconds(5500));
           },
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after =
           [lasting_lease](const fs::path& d) {
             return lasting_lease->next_report(0) &&
                    read_file_bytes((d / "data.txt").string()) == kOldContent && only_data_txt(d);
           },
       .after = [lasting_lease](const fs::path&) { lasting_lease->stop(); },
       .at_least = milliseconds(5000)},
  };
}

// Why file systems cannot be mounted here (the tests do not run as root, or
// the system refuses), or empty when they can.
std::string mounts_impossible() {
  if (geteuid() != 0) return "mounting a small tmpfs needs root";
  TempDir probe;
  if (mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  umount2(probe.path().c_str(), MNT_DETACH);
  return "";
}

void run_checks(const FaultCase& c, const TempDir& directory, const Outcome& outcome);

// Whether `step` failed an assertion of the current test (an earlier case's
// failure does not count: every case of a table runs).
bool failed_fatally(const std::function<void()>& step) {
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int before = result.total_part_count();
  step();
  for (int i = before; i < result.total_part_count(); ++i) {
    if (result.GetTestPartResult(i).fatally_failed()) return true;
  }
  return false;
}

// Runs one case and checks it.
void run_case(const FaultCase& c) {
  TempDir directory;
  Launch launch;
  launch.directory = directory.path();
  launch.feeds = {{.bytes = kAllAnswers}};
  launch.unprivileged = c.unprivileged;
  if (!c.faults.faults.empty()) physlaw::support::inject_faults(launch, c.faults);
  if (c.prepare && failed_fatally([&] { c.prepare(launch); })) {
    if (c.after) c.after(directory.path());
    return;
  }
  std::thread during;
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
      outcome = physlaw::support::run_program(launch);
    });
    starter.join();
  } else {
    outcome = physlaw::support::run_program(launch);
  }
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
  run_checks(c, directory, outcome);
  if (c.after) c.after(directory.path());
}

// The checks of one case after its run.
void run_checks(const FaultCase& c, const TempDir& directory, const Outcome& outcome) {
  // Whatever the case did to the directory's permissions, the test reads it.
  chmod(directory.path().c_str(), 0700);
  if (c.unprivileged && fs::is_regular_file(directory.file("data.txt")))
    chmod(directory.file("data.txt").c_str(), 0600);
  std::string why;
  ASSERT_TRUE(physlaw::support::ended_cleanly(outcome, why)) << why;
  std::string data = read_file_bytes(directory.file("data.txt"));  // a FIFO reads as ""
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

void run_cases(const std::vector<FaultCase>& cases, bool unprivileged, bool mounts = false) {
  for (const FaultCase& c : cases) {
    if (c.unprivileged != unprivileged || c.mounts != mounts) continue;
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

TEST(FaultMatrix, ProcessLimits) {
  run_cases(process_limit_cases(), false);
}

TEST(FaultMatrix, RecordFileInTheWay) {
  run_cases(record_file_cases(), false);
}

TEST(FaultMatrix, RecordFileForAnUnprivilegedUser) {
  std::string impossible = physlaw::support::unprivileged_runs_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  run_cases(record_file_cases(), true);
}

TEST(FaultMatrix, RecordFileInHostileSurroundings) {
  run_cases(hostile_file_cases(), false);
}

// Each case runs as a test of its own, side by side with the others: those
// that use up the patience take five seconds each.
class HeldRecordFile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HeldRecordFile, IsWaitedForWithinThePatience) {
  const FaultCase c = held_file_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  run_case(c);
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, HeldRecordFile,
                         ::testing::Range<std::size_t>(0, held_file_cases().size()));

TEST(FaultMatrix, RecordFileOnAFullFileSystem) {
  std::string impossible = mounts_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  run_cases(hostile_file_cases(), false, true);
}

// ---------------------------------------------------------------------------
// Failing system calls, injected into the program's own calls on data.txt.

// A fault plan for the calls on data.txt.
physlaw::support::FaultPlan on_data_txt(std::vector<physlaw::support::SyscallFault> faults) {
  return {.file = "data.txt", .faults = std::move(faults)};
}

// The run wrote the whole file and reported the failure to write it.
bool whole_file_but_write_failure(const ExpectedRun& run, const Outcome& outcome,
                                  const std::string& data) {
  return run.out == outcome.out && data == run.data;
}

// A read of data.txt that fails with an error is reported, not shown as a
// record that was read: the first read fails while record 7 is looked up,
// or while record 1 (looked up without reading) is read. The end of the
// file is no error: a file that ends at once reads as the zeroed record.
bool shows_zeroed_record_seven(const ExpectedRun& run, const Outcome& outcome, const std::string&) {
  const std::string shown = "\n*** The structure #7 is read. ***\n";
  physlaw::support::StringSink record;
  physlaw::record::print_record(PhysLaw{}, record.sink());
  const std::size_t cut = run.out.find(shown);
  return cut != std::string::npos &&
         run.out.substr(0, cut) + shown + record.str() + "\n*** Press a key to finish. ***" ==
             outcome.out;
}

std::vector<FaultCase> system_call_cases() {
  return {
      {.name = "the close after the write fails (EIO)",
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches = whole_file_but_write_failure,
       .faults = on_data_txt({{.call = "close", .effect = "error=EIO"}})},
      // Interrupted opens and locks are tried again; a file system without
      // locks has the file used without one.
      {.name = "the first open of data.txt is interrupted (EINTR)",
       .answers = kReadsSeven,
       .faults = on_data_txt({{.call = "openat", .effect = "error=EINTR"}})},
      {.name = "the first lock of data.txt is interrupted (EINTR)",
       .answers = kReadsSeven,
       .faults = on_data_txt({{.call = "flock", .effect = "error=EINTR"}})},
      {.name = "data.txt on a file system without locks (ENOLCK)",
       .answers = kReadsSeven,
       .faults = on_data_txt({{.call = "flock", .effect = "error=ENOLCK", .when = "1+"}})},
      // A descriptor that cannot be checked or set up counts as a file that
      // cannot be opened.
      {.name = "the check of data.txt's kind fails (fstat: EIO)",
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .faults = on_data_txt({{.call = "newfstatat", .effect = "error=EIO"},
                              {.call = "fstat", .effect = "error=EIO"}})},
      {.name = "reading the open's flags fails (fcntl F_GETFL: EIO)",
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .faults = on_data_txt({{.call = "fcntl", .effect = "error=EIO"}})},
      {.name = "clearing the non-blocking mode fails (fcntl F_SETFL: EIO)",
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .faults = on_data_txt({{.call = "fcntl", .effect = "error=EIO", .when = "2"}})},
      {.name = "the emptying of data.txt fails (EIO)",
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches = [](const ExpectedRun& run, const Outcome& outcome,
                     const std::string& data) { return run.out == outcome.out && data.empty(); },
       .faults = on_data_txt({{.call = "ftruncate", .effect = "error=EIO"}})},
      // Interrupted calls on the open file are tried again. (An interrupted
      // close cannot be played: the injection skips the call, so the file
      // would stay open and locked, where the system has closed it.)
      {.name = "the emptying of data.txt is interrupted (EINTR)",
       .answers = kReadsSeven,
       .faults = on_data_txt({{.call = "ftruncate", .effect = "error=EINTR"}})},
      {.name = "the first read of data.txt is interrupted (EINTR)",
       .answers = kReadsSeven,
       .faults = on_data_txt({{.call = "read", .effect = "error=EINTR"}})},
      {.name = "the first read of data.txt fails (EIO) while record 7 is looked up",
       .answers = {enter_all, Ending::kReadFailure, 7},
       .faults = on_data_txt({{.call = "read", .effect = "error=EIO"}})},
      {.name = "the first read of data.txt fails (EIO) while record 1 is read",
       .prepare = answers_are("abc 1 2 3 x 0.5 1.25 1\n"),
       .answers = {enter_all, Ending::kReadFailure, 1},
       .faults = on_data_txt({{.call = "read", .effect = "error=EIO"}})},
      {.name = "the first read of data.txt finds the end",
       .answers = kReadsSeven,
       .compare = Compare::kCustom,
       .matches = shows_zeroed_record_seven,
       .faults = on_data_txt({{.call = "read", .effect = "retval=0"}})},
  };
}

TEST(FaultMatrix, FailingSystemCalls) {
  std::string unavailable = physlaw::support::syscall_faults_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  run_cases(system_call_cases(), false);
}

// ---------------------------------------------------------------------------
// Every error path of the system calls under the streams: each call on
// data.txt failing with an error, interrupted (EINTR, retried) or finding
// the descriptor not ready (EAGAIN, waited for with poll); a file system
// without locks; and the standard streams' reads and writes interrupted,
// not ready, or their wait failing.

using physlaw::support::SyscallFault;

// The run reported that the read-back could not open data.txt, after
// writing it whole.
bool read_back_not_opened(const ExpectedRun& run, const Outcome& outcome, const std::string& data) {
  return run.data == data && read_back_failed(run, outcome);
}

// The run reported the failure to write data.txt, which holds `content`.
std::function<bool(const ExpectedRun&, const Outcome&, const std::string&)> write_failed_leaving(
    std::string content) {
  return [content](const ExpectedRun& run, const Outcome& outcome, const std::string& data) {
    return run.out == outcome.out && data == content;
  };
}

// A run whose calls on data.txt meet `faults` and that still ends as usual.
FaultCase goes_on_despite(const char* name, std::vector<SyscallFault> faults) {
  return {.name = name, .answers = kReadsSeven, .faults = on_data_txt(std::move(faults))};
}

// A run whose read-back cannot open data.txt because of `faults`.
FaultCase read_back_fails(const char* name, std::vector<SyscallFault> faults) {
  return {.name = name,
          .answers = {enter_all, Ending::kUnexpectedNumber, 7},
          .compare = Compare::kCustom,
          .matches = read_back_not_opened,
          .faults = on_data_txt(std::move(faults))};
}

// The open and the lock share one patience of five seconds: an open that
// takes 3 s (delayed, as a file server may delay it) leaves 2 s for a lock
// that another process holds for good, not five more.
FaultCase open_delayed_then_locked_for_good() {
  auto lock = std::make_shared<HeldDescriptor>();
  FaultCase c = {.name = "the open takes 3 s, then the lock is held for good: 5 s in all",
                 .prepare =
                     [lock](Launch& launch) {
                       lock_data_txt(launch.directory, *lock);
                       launch.time_limit = milliseconds(9000);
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
                 .at_most = milliseconds(5700)};
  c.faults = on_data_txt({{.call = "openat", .effect = "delay_enter=3000000"}});
  return c;
}

std::vector<FaultCase> record_file_call_cases() {
  const std::string kOldFile = "old content\r\n";
  return {
      // Opening for the write: the open, the mode's check and change, the
      // lock.
      {.name = "the open for the write fails (EACCES)",
       .answers = kCannotOpen,
       .compare = Compare::kConsole,
       .directory_after = [](const fs::path& d) { return directory_entries(d).empty(); },
       .faults = on_data_txt({{.call = "openat", .effect = "error=EACCES"}})},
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
      // Emptying, writing and closing.
      {.name = "emptying data.txt fails (ftruncate, EIO)",
       .prepare =
           [kOldFile](Launch& launch) {
             write_file_bytes((launch.directory / "data.txt").string(), kOldFile);
           },
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches = write_failed_leaving(kOldFile),
       .faults = on_data_txt({{.call = "ftruncate", .effect = "error=EIO"}})},
      {.name = "the write of data.txt fails (EIO)",
       .answers = kCannotWrite,
       .compare = Compare::kCustom,
       .matches = write_failed_leaving(""),
       .faults = on_data_txt({{.call = "write", .effect = "error=EIO"}})},
      goes_on_despite("the write of data.txt is interrupted (EINTR)",
                      {{.call = "write", .effect = "error=EINTR"}}),
      goes_on_despite("the write of data.txt finds no room at first (EAGAIN, then poll)",
                      {{.call = "write", .effect = "error=EAGAIN"}}),
      // An interrupted close has closed the descriptor all the same: the
      // write counts as done. (Injected, the close does not happen and its
      // lock stays, so the run ends before the read-back.)
      {.name = "the close after the write is interrupted (EINTR)",
       .prepare = answers_are("abc 1 2 3 x 0.5 1.25 0\n"),
       .answers = {enter_all, Ending::kUnexpectedNumber},
       .faults = on_data_txt({{.call = "close", .effect = "error=EINTR"}})},
      // Opening for the read-back.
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
      // Reading back and closing.
      goes_on_despite("the read of data.txt finds nothing at first (EAGAIN, then poll)",
                      {{.call = "read", .effect = "error=EAGAIN"}}),
      goes_on_despite(
          "the wait for data.txt is interrupted (poll, EINTR)",
          {{.call = "read", .effect = "error=EAGAIN"}, {.call = "poll", .effect = "error=EINTR"}}),
      {.name = "the wait for data.txt fails (poll, EINVAL)",
       .answers = {enter_all, Ending::kReadFailure, 7},
       .faults = on_data_txt({{.call = "read", .effect = "error=EAGAIN"},
                              {.call = "poll", .effect = "error=EINVAL"}})},
      goes_on_despite("the close after the read-back fails (EIO): nothing written is lost",
                      {{.call = "close", .effect = "error=EIO", .when = "2"}}),
      // A file system without locks: the file is used without one.
      goes_on_despite("locks not supported by the file system (EOPNOTSUPP)",
                      {{.call = "flock", .effect = "error=EOPNOTSUPP", .when = "1+"}}),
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

TEST(FaultMatrix, FailingSystemCallsOnTheRecordFile) {
  std::string unavailable = physlaw::support::syscall_faults_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  run_cases(record_file_call_cases(), false);
}

TEST(FaultMatrix, FailingSystemCallsOnTheStandardStreams) {
  std::string unavailable = physlaw::support::syscall_faults_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  run_cases(standard_stream_call_cases(), false);
}

// ---------------------------------------------------------------------------
// Twenty copies in one folder at once, seeded with two different seconds:
// whatever order their writes and reads take, data.txt is one whole run's
// file in the end, and every copy reads back a record of one whole file.

using Clock = std::chrono::system_clock;

// Sleeps until `fraction` of the current second (from 0 to 1) has passed.
void sleep_until_fraction(double fraction) {
  auto now = Clock::now();
  auto second = std::chrono::floor<std::chrono::seconds>(now);
  auto target =
      second + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fraction));
  if (target <= now) target += std::chrono::seconds(1);
  std::this_thread::sleep_until(target);
}

TEST(FaultMatrix, TwentyCopiesInOneFolderLeaveOneWholeRunsFile) {
  // Each copy asks for the last record, the one a file torn between two
  // runs (the start of one, the end of the other) spoils first.
  constexpr std::size_t kCopies = 20;
  constexpr int kRounds = 5;
  const Answers answers = {enter_all, Ending::kReadBack, 15};
  const std::string prompt = "Enter the number of desired structure (1 till 15): ";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    TempDir directory;
    std::vector<Outcome> outcomes(kCopies);
    std::vector<std::thread> copies;
    // One start a millisecond from 10 ms before a second to 10 ms after it.
    sleep_until_fraction(0.99);
    for (std::size_t i = 0; i < kCopies; ++i) {
      copies.emplace_back([&, i] {
        Launch launch;
        launch.directory = directory.path();
        launch.feeds = {{.bytes = "abc 1 2 3 x 0.5 1.25 15\n"}};
        outcomes[i] = physlaw::support::run_program(launch);
      });
      std::this_thread::sleep_for(milliseconds(1));
    }
    for (std::thread& copy : copies)
      copy.join();

    physlaw::support::SeedWindow all = outcomes[0].seeds;
    for (const Outcome& outcome : outcomes) {
      std::string why;
      ASSERT_TRUE(physlaw::support::ended_cleanly(outcome, why)) << why;
      all.first = std::min(all.first, outcome.seeds.first);
      all.last = std::max(all.last, outcome.seeds.last);
    }
    std::vector<ExpectedRun> runs;
    for (std::time_t second = all.first; second <= all.last; ++second) {
      runs.push_back(physlaw::support::expected_run(static_cast<std::uint32_t>(second), answers));
    }
    const std::string data = read_file_bytes(directory.file("data.txt"));
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(),
                            [&](const ExpectedRun& run) { return run.data == data; }))
        << "data.txt is no whole run's file:\n"
        << data;
    // A copy's dialogue up to the number is its own; what it reads back may
    // come from any copy's file, but from a whole one.
    std::set<std::size_t> seeds_seen;
    for (const Outcome& outcome : outcomes) {
      bool matched = false;
      for (std::size_t own = 0; own < runs.size() && !matched; ++own) {
        const std::string& out = runs[own].out;
        const std::size_t asked = out.find(prompt) + prompt.size();
        if (outcome.out.compare(0, asked, out, 0, asked) != 0) continue;
        seeds_seen.insert(own);
        for (const ExpectedRun& file : runs) {
          const std::size_t file_asked = file.out.find(prompt) + prompt.size();
          if (outcome.out.substr(asked) == file.out.substr(file_asked)) matched = true;
        }
      }
      EXPECT_TRUE(matched) << "a copy's dialogue is no whole run's:\n" << outcome.out;
    }
    if (seeds_seen.size() < 2) {
      std::cout << "round " << round << ": every copy had the same seed\n";
    }
  }
}

// ---------------------------------------------------------------------------
// On a pseudo-terminal, run as an interactive shell runs a job: signals that
// end the program during the key wait, a stop from outside and `fg`, and a
// run in the background.

// Answers typed on one line that end the run at the bad-number message, so
// that the key wait comes quickly.
constexpr std::string_view kQuickAnswers = "w 1 2 3 s 1 2 0\n";

// A foreground job on a fresh terminal that dumps no core.
TerminalLaunch foreground_job(const TempDir& directory) {
  TerminalLaunch launch;
  launch.directory = directory.path();
  launch.job = Job::kForeground;
  launch.child_setup = [] {
    rlimit none = {0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0;
  };
  return launch;
}

bool reach_key_wait(TerminalRun& run) {
  if (!run.started() || !run.await_text("string: ")) return false;
  run.type(kQuickAnswers);
  return run.await_text(kAskedMessage) && run.await_key_mode();
}

// The terminal's settings as they were before the program started.
::testing::AssertionResult settings_restored(physlaw::support::PseudoTerminal& terminal) {
  return settings_are(terminal, terminal.original());
}

struct TerminalCase {
  const char* name;
  int signal_number;  // sent during the key wait; the program must end by it
  // Ignored when the program starts (nohup, trap '' USR1): then it stays
  // ignored, and the wait goes on until a key ends it.
  bool ignored_at_start = false;
};

std::vector<TerminalCase> ending_signal_cases() {
  std::vector<TerminalCase> cases = {
      {"SIGUSR1", SIGUSR1},     {"SIGALRM", SIGALRM}, {"SIGUSR2", SIGUSR2}, {"SIGPROF", SIGPROF},
      {"SIGVTALRM", SIGVTALRM}, {"SIGXCPU", SIGXCPU}, {"SIGIO", SIGIO},     {"SIGPWR", SIGPWR},
      {"SIGSYS", SIGSYS},       {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},
      {"SIGFPE", SIGFPE},       {"SIGILL", SIGILL},   {"SIGSEGV", SIGSEGV}, {"SIGTERM", SIGTERM},
      {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT},
  };
  cases.push_back({"SIGRTMIN", SIGRTMIN});
  cases.push_back({"SIGRTMIN+5", SIGRTMIN + 5});
  cases.push_back({"SIGRTMAX", SIGRTMAX});
  cases.push_back({"SIGHUP ignored at the start (nohup)", SIGHUP, true});
  cases.push_back(
      {"SIGINT ignored at the start (a job of a shell without job control)", SIGINT, true});
  cases.push_back({"SIGQUIT ignored at the start", SIGQUIT, true});
  cases.push_back({"SIGUSR1 ignored at the start (trap '' USR1)", SIGUSR1, true});
  cases.push_back({"SIGTERM ignored at the start", SIGTERM, true});
  cases.push_back({"SIGRTMIN ignored at the start", SIGRTMIN, true});
  // Stop signals ignored at the start stay ignored too: the copy neither
  // stops nor ends.
  cases.push_back({"SIGTSTP ignored at the start", SIGTSTP, true});
  cases.push_back({"SIGTTIN ignored at the start", SIGTTIN, true});
  cases.push_back({"SIGTTOU ignored at the start", SIGTTOU, true});
  return cases;
}

// Whether this process can send the signal at all. A real-time signal is
// raised here while blocked, then taken back: under qemu-user (the cross
// builds' tests) the two highest are the emulator's own and cannot be sent.
bool can_send(int signal_number) {
  if (signal_number < SIGRTMIN) return true;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &only, &before) != 0) return false;
  bool sent = raise(signal_number) == 0;
  if (sent) {
    timespec no_wait{};
    sigtimedwait(&only, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return sent;
}

TEST(FaultMatrix, SignalDuringTheKeyWaitRestoresTheTerminalAndEndsTheProgramUnlessIgnored) {
  for (const TerminalCase& c : ending_signal_cases()) {
    SCOPED_TRACE(c.name);
    if (!can_send(c.signal_number)) {
      std::cout << c.name << " left out: this process cannot send it\n";
      continue;
    }
    TempDir directory;
    TerminalLaunch launch = foreground_job(directory);
    if (c.ignored_at_start) {
      launch.child_setup = [core = launch.child_setup, signal_number = c.signal_number] {
        return core() && physlaw::support::set_signal_disposition(signal_number, SIG_IGN);
      };
    }
    TerminalRun run(launch);
    if (!reach_key_wait(run)) {
      ADD_FAILURE() << run.failures();
      continue;
    }
    EXPECT_TRUE(run.signal(c.signal_number));
    if (c.ignored_at_start) {
      std::this_thread::sleep_for(milliseconds(300));
      EXPECT_TRUE(run.running()) << "ended by a signal that was ignored";
      run.type("k");
    }
    int status = run.await_end();
    if (c.ignored_at_start) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << physlaw::support::describe_status(status);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
          << physlaw::support::describe_status(status);
    }
    EXPECT_TRUE(settings_restored(run.terminal()));
    EXPECT_EQ(run.failures(), "");
  }
}

// Types a key into the key wait and checks that the program then ends with
// status 0.
void type_key_and_expect_a_clean_end(TerminalRun& run) {
  ASSERT_TRUE(run.type("k"));
  const int status = run.await_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << physlaw::support::describe_status(status);
}

// The stop signals a handler can catch, from outside (as `kill -TSTP`, or
// SIGTTIN and SIGTTOU, which anyone may send as well as the terminal's
// driver): the terminal is put back before the stop, under a shell that
// leaves the terminal as the stopped job left it (the stand-in shell does, as
// dash does). SIGCONT (as `fg`): the wait's mode is back, and one key, not
// echoed, ends it. Twice, since the handler of the first stop must be there
// for the second.
TEST(FaultMatrix, StopFromOutsideDuringTheKeyWaitAndForegroundAgain) {
  for (int stop_signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop_signal));
    TempDir directory;
    TerminalRun run(foreground_job(directory));
    ASSERT_TRUE(reach_key_wait(run)) << run.failures();
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(testing::Message() << "stop " << round);
      ASSERT_TRUE(run.signal(stop_signal));
      ASSERT_TRUE(run.await_stopped()) << run.failures();
      EXPECT_TRUE(settings_restored(run.terminal()));
      ASSERT_TRUE(run.signal(SIGCONT));
      ASSERT_TRUE(run.await_continued()) << run.failures();
      ASSERT_TRUE(run.await_key_mode()) << run.failures();
      EXPECT_EQ(run.terminal().settings().c_lflag & ECHO, 0U);
    }
    ASSERT_NO_FATAL_FAILURE(type_key_and_expect_a_clean_end(run));
    EXPECT_EQ(run.after_awaited().find('k'), std::string::npos) << "the key was echoed";
    EXPECT_TRUE(settings_restored(run.terminal()));
    EXPECT_EQ(run.terminal().unread_input(), "");
    EXPECT_EQ(run.failures(), "");
  }
}

// What the user sets while the program is stopped is theirs: as `stty erase
// '^H' -ixon` at the shell, then `fg` and a key. The wait's mode after the
// stop is made from the new settings, and they are what the end leaves; a
// second stop and change count as the first.
TEST(FaultMatrix, SettingsChangedWhileStoppedAreKeptAtTheEnd) {
  TempDir directory;
  TerminalRun run(foreground_job(directory));
  ASSERT_TRUE(reach_key_wait(run)) << run.failures();
  termios changed = run.terminal().original();
  const cc_t kErase[] = {0x08, 0x17};  // Ctrl-H, then Ctrl-W
  for (cc_t erase : kErase) {
    SCOPED_TRACE(testing::Message() << "erase " << static_cast<int>(erase));
    ASSERT_TRUE(run.signal(SIGTSTP));
    ASSERT_TRUE(run.await_stopped()) << run.failures();
    EXPECT_TRUE(settings_are(run.terminal(), changed));
    changed.c_cc[VERASE] = erase;
    changed.c_iflag &= static_cast<tcflag_t>(~IXON);
    ASSERT_EQ(tcsetattr(run.terminal().slave(), TCSANOW, &changed), 0) << std::strerror(errno);
    ASSERT_TRUE(run.signal(SIGCONT));
    ASSERT_TRUE(run.await_continued()) << run.failures();
    ASSERT_TRUE(run.await_key_mode()) << run.failures();
    EXPECT_EQ(run.terminal().settings().c_cc[VERASE], erase);
  }
  ASSERT_NO_FATAL_FAILURE(type_key_and_expect_a_clean_end(run));
  EXPECT_TRUE(settings_are(run.terminal(), changed));
  EXPECT_EQ(run.terminal().unread_input(), "");
  EXPECT_EQ(run.failures(), "");
}

// Whether the program runs through a script, as the cross builds' tests run
// it under an emulator.
bool runs_through_a_script() {
  return read_file_bytes(physlaw::support::program_path()).starts_with("#!");
}

// SIGSTOP, which no handler sees, leaves the terminal in the wait's mode; a
// shell puts its own settings back (bash does), and SIGCONT brings the
// wait's mode back, also when SIGCONT was ignored when the program started:
// the wait handles it all the same, since ignoring it cannot keep the
// process from going on.
TEST(FaultMatrix, ContinueAfterAStopNoHandlerSawBringsTheWaitsModeBackEvenIfIgnoredAtTheStart) {
  TempDir directory;
  TerminalLaunch launch = foreground_job(directory);
  launch.child_setup = [core = launch.child_setup] {
    return core() && physlaw::support::set_signal_disposition(SIGCONT, SIG_IGN);
  };
  TerminalRun run(launch);
  ASSERT_TRUE(reach_key_wait(run)) << run.failures();
  ASSERT_TRUE(run.signal(SIGSTOP));
  ASSERT_TRUE(run.await_stopped()) << run.failures();
  EXPECT_EQ(run.terminal().settings().c_lflag & ICANON, 0U) << "the wait's mode was left";
  const termios& user = run.terminal().original();
  ASSERT_EQ(tcsetattr(run.terminal().slave(), TCSANOW, &user), 0) << std::strerror(errno);
  ASSERT_TRUE(run.signal(SIGCONT));
  ASSERT_TRUE(run.await_continued()) << run.failures();
  ASSERT_TRUE(run.await_key_mode()) << run.failures();
  ASSERT_NO_FATAL_FAILURE(type_key_and_expect_a_clean_end(run));
  EXPECT_EQ(run.after_awaited().find('k'), std::string::npos) << "the key was echoed";
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.failures(), "");
}

// A process group with no parent in the session (the program leads the
// session itself) is orphaned: the system does not stop it for SIGTSTP. The
// handler has put the terminal back for the stop that does not come, so it
// puts the wait's mode back at once, and the wait goes on in it.
TEST(FaultMatrix, StopSignalInAnOrphanedProcessGroupLeavesTheWaitsModeInForce) {
  if (runs_through_a_script()) {
    GTEST_SKIP() << "the program runs through a script (an emulator), whose stop is SIGSTOP, "
                    "which stops an orphaned process group too";
  }
  TempDir directory;
  TerminalLaunch launch;
  launch.directory = directory.path();
  launch.job = Job::kSessionLeader;
  TerminalRun run(launch);
  ASSERT_TRUE(reach_key_wait(run)) << run.failures();
  ASSERT_TRUE(run.signal(SIGTSTP));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(run.running() && !run.stopped()) << "stopped, or ended";
  EXPECT_EQ(run.terminal().settings().c_lflag & (ICANON | ECHO), 0U) << "the wait's mode is gone";
  ASSERT_NO_FATAL_FAILURE(type_key_and_expect_a_clean_end(run));
  EXPECT_EQ(run.after_awaited().find('k'), std::string::npos) << "the key was echoed";
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.failures(), "");
}

// A copy in the terminal's foreground process group that is not the group's
// leader (as the second command of a pipeline, `answers | physlaw`, is) is in
// the foreground all the same: it waits for a key. The set-up hook starts a
// leader for a new group, moves the program into it and gives that group the
// foreground.
TEST(FaultMatrix, CopyInTheForegroundGroupThatItDoesNotLeadWaitsForTheKey) {
  TempDir directory;
  TerminalLaunch launch = foreground_job(directory);
  launch.child_setup = [core = launch.child_setup] {
    if (!core()) return false;
    pid_t leader = fork();
    if (leader < 0) return false;
    if (leader == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Nothing of the harness stays open: it waits for the exec to close
      // its descriptors.
      for (int descriptor = 3; descriptor < 1024; ++descriptor)
        close(descriptor);
      setpgid(0, 0);
      for (;;)
        pause();
    }
    // The foreground moves while the program is still in it (from the
    // background the change would stop it), and the program follows.
    setpgid(leader, leader);  // as the leader does itself: whichever comes first
    return tcsetpgrp(0, leader) == 0 && setpgid(0, leader) == 0 && getpgrp() != getpid();
  };
  TerminalRun run(launch);
  ASSERT_TRUE(reach_key_wait(run)) << run.failures();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(run.running()) << "the wait ended without a key";
  ASSERT_NO_FATAL_FAILURE(type_key_and_expect_a_clean_end(run));
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.terminal().unread_input(), "");
  EXPECT_EQ(run.failures(), "");
}

// A stack of 16 KiB with an environment of 4 KiB, a quarter of it (the
// system puts the environment on the same stack): the whole run, the key
// wait and the handler of the signal that ends it fit, and the terminal's
// settings are put back exactly, twenty times. The address randomization is
// off for these runs: it moves the stack's start down by up to 8 KiB at
// random, and the C library's own start-up of a static program takes about
// 5 KiB, so that with it even a C program of the same dialogue fails now
// and then.
TEST(FaultMatrix, WholeRunAndTheKeyWaitsSignalInASixteenKibibyteStack) {
#ifdef PHYSLAW_SANITIZED_PROGRAM
  GTEST_SKIP() << "a sanitizer's run time needs a larger stack than the program";
#endif
  if (runs_through_a_script()) {
    GTEST_SKIP()
        << "the program runs through a script (an emulator), which needs a stack of its own";
  }
  // Inherited by the programs started from here on.
  const int persona = personality(0xffffffff);
  if (persona == -1 || personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1) {
    GTEST_SKIP() << "the address randomization cannot be turned off here: " << std::strerror(errno);
  }
  const std::string name = "PHYSLAW_TEST_FILLER=";
  const std::string filler = name + std::string(4096 - name.size() - 1, 'x');
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(testing::Message() << "run " << round);
    TempDir directory;
    TerminalLaunch launch = foreground_job(directory);
    launch.child_setup = [core = launch.child_setup] {
      return core() && physlaw::support::set_resource_limit(RLIMIT_STACK, 16 * 1024);
    };
    launch.environment = {filler};
    TerminalRun run(launch);
    if (!run.started() || !run.await_text("string: ") || !run.type(kAllAnswers) ||
        !run.await_text("\n*** Press a key to finish. ***") || !run.await_key_mode()) {
      ADD_FAILURE() << run.failures();
      break;
    }
    EXPECT_TRUE(run.signal(SIGTERM));
    int status = run.await_end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << physlaw::support::describe_status(status);
    EXPECT_TRUE(settings_restored(run.terminal()));
    EXPECT_EQ(run.failures(), "");
  }
  personality(static_cast<unsigned long>(persona));
}

TEST(FaultMatrix, BackgroundJobDoesNotWaitAndLeavesTheTerminalAlone) {
  // As `physlaw <answers >out &` from an interactive shell: the key wait
  // returns at once, with the terminal's settings untouched, and the run is
  // the whole ordinary one.
  TempDir directory;
  TempDir capture;
  TerminalLaunch launch;
  launch.directory = directory.path();
  launch.job = Job::kBackground;
  launch.input = physlaw::support::Stream{physlaw::support::StreamKind::kPipe, "", -1};
  launch.piped_input = kAllAnswers;
  launch.output = physlaw::support::file_stream(capture.file("out"));
  launch.patience = milliseconds(2000);
  TerminalRun run(launch);
  ASSERT_TRUE(run.started()) << run.failures();
  int status = run.await_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << physlaw::support::describe_status(status);
  EXPECT_TRUE(settings_restored(run.terminal()));
  const std::string out = read_file_bytes(capture.file("out"));
  const std::string data = read_file_bytes(directory.file("data.txt"));
  physlaw::support::SeedMatch match = physlaw::support::match_seed(
      run.seeds(), kReadsSeven,
      [&](const ExpectedRun& expected) { return expected.out == out && expected.data == data; });
  EXPECT_TRUE(match.found) << "console text\n" << out << "\nexpected\n" << match.run.out;
  EXPECT_EQ(run.failures(), "");
}

// ---------------------------------------------------------------------------
// A copy in the background while another program holds the terminal in its
// own mode, as after `kill -TSTP`, `bg` and a pager started in the
// foreground, or as a job that takes the foreground while the copy waits:
// whatever signal reaches the copy, the settings stay the other program's.

// The other program's mode: no line editing and no echo, as a pager sets it,
// unlike both the user's settings and the key wait's.
termios taker_mode(termios settings) {
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

// A process in the program's session, started by the program's set-up hook
// just before the exec, that takes the terminal over when told (SIGUSR1):
// it moves the foreground to a process group of its own and sets
// taker_mode, as a shell's next foreground job does (from the user's
// settings, whatever the program has made of them meanwhile). Told again
// (SIGUSR2), it puts the user's settings back and hands the foreground back
// to the group it took it from, as a shell does when that job has ended and
// then `fg` brings the program's job back. It reports its pid, then one byte for each
// step (1 when it succeeded) on `report`, and dies with the program.
class TerminalTaker {
 public:
  TerminalTaker() {
    if (pipe2(report_, O_CLOEXEC) != 0) report_[0] = report_[1] = -1;
  }
  TerminalTaker(const TerminalTaker&) = delete;
  TerminalTaker& operator=(const TerminalTaker&) = delete;
  ~TerminalTaker() {
    for (int end : report_)
      if (end >= 0) close(end);
  }

  // The set-up hook that starts the taker (the terminal is standard input).
  std::function<bool()> child_setup() const {
    const int report = report_[1];
    return [report] {
      termios settings;  // the user's, as the program starts
      if (tcgetattr(0, &settings) != 0) return false;
      pid_t taker = fork();
      if (taker != 0) return taker > 0;
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Only the report stays open: the harness waits for the exec to close
      // its own descriptors.
      for (int descriptor = 3; descriptor < 1024; ++descriptor)
        if (descriptor != report) close(descriptor);
      setpgid(0, 0);
      sigset_t take;
      sigemptyset(&take);
      sigaddset(&take, SIGUSR1);
      sigset_t give_back;
      sigemptyset(&give_back);
      sigaddset(&give_back, SIGUSR2);
      sigset_t both = take;
      sigaddset(&both, SIGUSR2);
      sigprocmask(SIG_BLOCK, &both, nullptr);
      pid_t self = getpid();
      if (write(report, &self, sizeof self) != sizeof self) _exit(1);
      int received = 0;
      sigwait(&take, &received);
      signal(SIGTTOU, SIG_IGN);
      const pid_t before = tcgetpgrp(0);
      const termios taken = taker_mode(settings);
      char done = tcsetpgrp(0, getpgrp()) == 0 && tcsetattr(0, TCSANOW, &taken) == 0 ? 1 : 0;
      if (write(report, &done, 1) != 1) _exit(1);
      sigwait(&give_back, &received);
      done = tcsetattr(0, TCSANOW, &settings) == 0 && tcsetpgrp(0, before) == 0 ? 1 : 0;
      if (write(report, &done, 1) != 1) _exit(1);
      for (;;)
        pause();
    };
  }

  // Tells the taker to take the terminal and waits until it holds it.
  ::testing::AssertionResult take_terminal() {
    pid_t taker = 0;
    char holds = 0;
    if (!read_report(&taker, sizeof taker)) return ::testing::AssertionFailure() << "no taker";
    if (kill(taker, SIGUSR1) != 0 || !read_report(&holds, 1) || holds != 1) {
      return ::testing::AssertionFailure() << "the taker could not take the terminal";
    }
    taker_ = taker;
    return ::testing::AssertionSuccess();
  }

  // Tells the taker to hand the foreground back and waits until it has.
  ::testing::AssertionResult give_terminal_back() {
    char done = 0;
    if (taker_ <= 0 || kill(taker_, SIGUSR2) != 0 || !read_report(&done, 1) || done != 1) {
      return ::testing::AssertionFailure() << "the taker could not give the terminal back";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  bool read_report(void* bytes, std::size_t size) {
    pollfd ready = {report_[0], POLLIN, 0};
    return poll(&ready, 1, 5000) == 1 &&
           read(report_[0], bytes, size) == static_cast<ssize_t>(size);
  }

  int report_[2] = {-1, -1};
  pid_t taker_ = -1;
};

struct BackgroundCase {
  const char* name;
  // Whether the copy is stopped from outside before the taker takes the
  // terminal (and so gave the terminal back already), or still waits.
  bool stopped_first;
  // Whether the stopped copy is sent on in the background (SIGCONT alone,
  // as `bg`) before it is ended.
  bool continued_in_background = false;
  // Whether the copy, sent on in the background, is then brought back to
  // the foreground (the other program gives the terminal back, then
  // SIGCONT, as `fg`) and ended by a key, instead of by SIGTERM.
  bool foreground_again = false;
};

TEST(FaultMatrix, BackgroundCopyLeavesTheTerminalInTheModeOfTheProgramThatHoldsIt) {
  const BackgroundCase cases[] = {
      // kill -TSTP, bg, a pager in the foreground, then kill %1 (SIGTERM
      // and SIGCONT).
      {"stopped, then ended by SIGTERM in the background", true},
      // Another job takes the foreground while the copy waits: a stop from
      // outside, then the end.
      {"stopped by SIGTSTP in the background, then ended by SIGTERM", false},
      // kill -TSTP, a pager in the foreground, bg: the copy goes on in the
      // background, where it must not put its wait's mode back.
      {"stopped, sent on with SIGCONT in the background, then ended by SIGTERM", true, true},
      // The stop in the background, bg, and fg once the other job is done:
      // the wait's mode is back, and one key ends the wait.
      {"stopped by SIGTSTP in the background, sent on, then in the foreground again", false, true,
       true},
  };
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir directory;
    TerminalTaker taker;
    TerminalLaunch launch = foreground_job(directory);
    launch.child_setup = [core = launch.child_setup, start = taker.child_setup()] {
      return core() && start();
    };
    TerminalRun run(launch);
    ASSERT_TRUE(reach_key_wait(run)) << run.failures();
    const termios taken = taker_mode(run.terminal().original());
    if (c.stopped_first) {
      ASSERT_TRUE(run.signal(SIGTSTP));
      ASSERT_TRUE(run.await_stopped()) << run.failures();
      EXPECT_TRUE(settings_restored(run.terminal()));
      ASSERT_TRUE(taker.take_terminal());
    } else {
      ASSERT_TRUE(taker.take_terminal());
      std::this_thread::sleep_for(milliseconds(100));
      ASSERT_TRUE(run.running() && !run.stopped()) << "stopped before the signal";
      ASSERT_TRUE(run.signal(SIGTSTP));
      ASSERT_TRUE(run.await_stopped()) << run.failures();
      EXPECT_TRUE(settings_are(run.terminal(), taken));
    }
    if (c.continued_in_background) {
      // Its next read in the background stops it again at once (SIGTTIN),
      // often before a look at its state could see it run.
      ASSERT_TRUE(run.signal(SIGCONT));
      std::this_thread::sleep_for(milliseconds(200));
      EXPECT_TRUE(settings_are(run.terminal(), taken));
    }
    if (c.foreground_again) {
      ASSERT_TRUE(taker.give_terminal_back());
      ASSERT_TRUE(run.signal(SIGCONT));
      ASSERT_TRUE(run.await_key_mode()) << run.failures();
      ASSERT_NO_FATAL_FAILURE(type_key_and_expect_a_clean_end(run));
      EXPECT_TRUE(settings_restored(run.terminal()));
      EXPECT_EQ(run.failures(), "");
      continue;
    }
    ASSERT_TRUE(run.signal(SIGTERM));
    ASSERT_TRUE(run.signal(SIGCONT));
    int status = run.await_end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << physlaw::support::describe_status(status);
    EXPECT_TRUE(settings_are(run.terminal(), taken));
    EXPECT_EQ(run.failures(), "");
  }
}

// ---------------------------------------------------------------------------
// No descriptor to spare (ulimit -n 3, with the three standard streams on
// the terminal): /dev/tty cannot be opened, but the key wait still finds the
// terminal through a standard stream, waits, and one key ends it. The limit
// is set once the program runs (as `prlimit --nofile=3: --pid`): a program
// linked dynamically needs a descriptor of its own to start. data.txt
// cannot be opened either. The limit is lifted again before the key, so
// that an instrumented build can write its report or profile at the end.

// A key typed in two parts: `first`, then `rest` after `gap`; `left` is what
// of it must stay unread. The parts of one key are awaited for a tenth of a
// second each.
struct SplitKey {
  std::string_view first;
  milliseconds gap;
  std::string_view rest;
  std::string_view left;
};
constexpr SplitKey kSlowArrow = {"\x1b", milliseconds(30), "[A", ""};
constexpr SplitKey kEscapeThenLetter = {"\x1b", milliseconds(300), "x", "x"};

// Waits for the key wait under the descriptor limit, checks that it goes
// on without a key, also through a SIGCONT that interrupts it, gives the
// program its descriptors back (`before`) and ends the wait with `key`:
// status 0, the terminal's settings back and nothing of the key left but
// what is not of it.
void key_ends_the_wait_with_descriptors_back(TerminalRun& run, const rlimit& before,
                                             const SplitKey& key = kSlowArrow) {
  ASSERT_TRUE(run.await_key_mode()) << run.failures();
  std::this_thread::sleep_for(milliseconds(100));
  ASSERT_TRUE(run.signal(SIGCONT));
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(run.running()) << "the wait ended without a key";
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);
  ASSERT_TRUE(run.type(key.first));
  std::this_thread::sleep_for(key.gap);
  ASSERT_TRUE(run.type(key.rest));
  int status = run.await_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << physlaw::support::describe_status(status);
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.terminal().unread_input(), key.left);
}

// Also with the terminal's open file left in non-blocking mode, as a crashed
// program can leave it: the wait still lasts until a key, the bytes of one
// key are awaited a tenth of a second as on a blocking terminal, and the
// mode stays as it was found.
TEST(FaultMatrix, KeyWaitFindsTheTerminalWithNoDescriptorToSpare) {
  struct Case {
    const char* name;
    bool nonblocking;
    SplitKey key;
  };
  const Case cases[] = {
      {"blocking terminal, an arrow over a slow line", false, kSlowArrow},
      {"non-blocking terminal, an arrow over a slow line", true, kSlowArrow},
      {"non-blocking terminal, Escape and a letter 300 ms later", true, kEscapeThenLetter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir directory;
    TerminalRun run(foreground_job(directory));
    ASSERT_TRUE(run.started() && run.await_text("string: ")) << run.failures();
    rlimit before = {};
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, nullptr, &before), 0) << std::strerror(errno);
    const rlimit three = {3, before.rlim_max};
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &three, nullptr), 0) << std::strerror(errno);
    // The program's standard streams share the open file of the test's side.
    if (c.nonblocking) {
      ASSERT_TRUE(physlaw::support::set_nonblocking(run.terminal().slave()));
    }
    ASSERT_TRUE(run.type(kQuickAnswers));
    ASSERT_TRUE(run.await_text(kOpenFailedMessage)) << run.failures();
    key_ends_the_wait_with_descriptors_back(run, before, c.key);
    // What is left of the keys comes after the end: the terminal echoes it.
    EXPECT_EQ(run.after_awaited(), c.key.left) << "the key was echoed or more was shown";
    EXPECT_EQ((fcntl(run.terminal().slave(), F_GETFL) & O_NONBLOCK) != 0, c.nonblocking);
    EXPECT_EQ(run.failures(), "");
  }
}

// Standard input alone on the terminal (the dialogue and the errors go to
// files), and /dev/tty cannot be opened: the wait reads standard input.
// Typed answers are echoed by the terminal itself, so only the files show
// what the program wrote. `block_dev_tty` makes /dev/tty unavailable once
// the program has taken its first answer, which shows that it runs, and
// `unblock` undoes it once the wait has lasted a while without a key.
void wait_on_standard_input_alone(TerminalLaunch launch,
                                  const std::function<void(TerminalRun&)>& block_dev_tty,
                                  const std::function<void(TerminalRun&)>& unblock) {
  const fs::path out = launch.directory / "out.txt";
  launch.output = physlaw::support::file_stream(out.string());
  launch.error = physlaw::support::file_stream((launch.directory / "err.txt").string());
  TerminalRun run(launch);
  ASSERT_TRUE(run.started()) << run.failures();
  const std::string_view first = kQuickAnswers.substr(0, 2);
  ASSERT_TRUE(run.type(first));
  int waiting = 1;
  for (int i = 0; i < 500 && waiting > 0; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(ioctl(run.terminal().slave(), FIONREAD, &waiting), 0) << std::strerror(errno);
  }
  ASSERT_EQ(waiting, 0) << "the program did not take its first answer";
  block_dev_tty(run);
  ASSERT_TRUE(run.type(kQuickAnswers.substr(first.size())));
  ASSERT_TRUE(run.await_key_mode()) << run.failures();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(run.running()) << "the wait ended without a key";
  unblock(run);
  ASSERT_NO_FATAL_FAILURE(type_key_and_expect_a_clean_end(run));
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.terminal().unread_input(), "");
  EXPECT_EQ(read_file_bytes((launch.directory / "err.txt").string()), "");
  EXPECT_EQ(run.failures(), "");
}

// No descriptor to spare (EMFILE): the limit is set once the program runs,
// and lifted again once it waits, as above.
TEST(FaultMatrix, KeyWaitFindsTheTerminalOnStandardInputAloneWithNoDescriptorToSpare) {
  if (runs_through_a_script()) {
    GTEST_SKIP() << "the program runs through a script (an emulator), which needs descriptors of "
                    "its own to load a dynamic program";
  }
  TempDir directory;
  rlimit before = {};
  wait_on_standard_input_alone(
      foreground_job(directory),
      [&before](TerminalRun& run) {
        ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, nullptr, &before), 0) << std::strerror(errno);
        const rlimit three = {3, before.rlim_max};
        ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &three, nullptr), 0) << std::strerror(errno);
      },
      [&before](TerminalRun& run) {
        ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);
      });
  const std::string out = read_file_bytes(directory.file("out.txt"));
  EXPECT_TRUE(out.ends_with(kOpenFailedMessage)) << out;
}

// Gives the calling process a mount namespace of its own whose mounts stay
// its own (none reaches the rest of the system), with an empty /dev.
bool hide_dev() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/dev", "tmpfs", 0, "size=16k") == 0;
}

// Why hide_dev is impossible here (no root, or a root folder that is no
// mount point, as in a chroot), or empty when it works; tried in a child
// of its own.
std::string hiding_dev_impossible() {
  if (geteuid() != 0) return "a mount namespace of its own needs root";
  pid_t child = fork();
  if (child == 0) _exit(hide_dev() ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "cannot start a probe process";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "cannot hide /dev in a private mount namespace here";
  }
  return "";
}

// /dev/tty missing (ENOENT, as in a container without it): any error of the
// open, not only the lack of a descriptor, has the wait fall back to the
// standard stream. The program runs in a mount namespace of its own, with
// an empty /dev.
TEST(FaultMatrix, KeyWaitFindsTheTerminalOnStandardInputAloneWithoutDevTty) {
  std::string impossible = hiding_dev_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  TempDir directory;
  TerminalLaunch launch = foreground_job(directory);
  launch.child_setup = [core = launch.child_setup] { return core() && hide_dev(); };
  wait_on_standard_input_alone(
      launch, [](TerminalRun&) {}, [](TerminalRun&) {});
  const std::string out = read_file_bytes(directory.file("out.txt"));
  EXPECT_TRUE(out.ends_with(kAskedMessage)) << out;
}

// The same with the terminal on standard error alone: the answers come
// through a pipe and the dialogue goes to a file, so the wait finds the
// terminal on descriptor 2. The limit is set once the program has taken the
// first answer from the pipe, which shows that it runs, and lifted again
// before the key, as above.
TEST(FaultMatrix, KeyWaitFindsTheTerminalOnStandardErrorAlone) {
  TempDir directory;
  int answers[2];
  ASSERT_EQ(pipe2(answers, O_CLOEXEC), 0) << std::strerror(errno);
  TerminalLaunch launch = foreground_job(directory);
  launch.input = physlaw::support::descriptor_stream(answers[0]);
  launch.output = physlaw::support::file_stream(directory.file("out.txt"));
  TerminalRun run(launch);
  close(answers[0]);
  ASSERT_TRUE(run.started()) << run.failures();
  const std::string_view first = kQuickAnswers.substr(0, 2);
  ASSERT_EQ(write(answers[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  int waiting = 1;
  for (int i = 0; i < 500 && waiting > 0; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(ioctl(answers[1], FIONREAD, &waiting), 0) << std::strerror(errno);
  }
  ASSERT_EQ(waiting, 0) << "the program did not take its first answer";
  rlimit before = {};
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, nullptr, &before), 0) << std::strerror(errno);
  const rlimit three = {3, before.rlim_max};
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &three, nullptr), 0) << std::strerror(errno);
  const std::string_view rest = kQuickAnswers.substr(first.size());
  ASSERT_EQ(write(answers[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(answers[1]);
  key_ends_the_wait_with_descriptors_back(run, before);
  EXPECT_EQ(run.transcript(), "") << "the program wrote to the terminal";
  std::string out = read_file_bytes(directory.file("out.txt"));
  EXPECT_TRUE(out.ends_with(kOpenFailedMessage)) << out;
  EXPECT_EQ(run.failures(), "");
}

}  // namespace
