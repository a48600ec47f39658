// The record file in the way or in hostile surroundings: data.txt a
// directory, a link into nowhere, read-only or write-only for an
// unprivileged user; a FIFO, a link to a device, swapped for a FIFO between
// the write and the read; locked or leased by another process for a moment
// or for good; links and permissions that must keep working; a file-size
// limit and a full file system. Each case is a black-box run
// (support/fault_cases.h); where data.txt cannot be written or read the run
// says so, waits for the key (which returns at once without a terminal) and
// ends with status 0, leaving whatever stood in the way as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_cases.h"
#include "support/files.h"
#include "support/pipe.h"
#include "support/private_mounts.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using physlaw::support::Compare;
using physlaw::support::directory_entries;
using physlaw::support::Ending;
using physlaw::support::enter_all;
using physlaw::support::ExpectedRun;
using physlaw::support::FaultCase;
using physlaw::support::HeldDescriptor;
using physlaw::support::kCannotOpen;
using physlaw::support::kCannotWrite;
using physlaw::support::kNoWaitLimit;
using physlaw::support::kOldContent;
using physlaw::support::kReadsSeven;
using physlaw::support::kUnprivilegedId;
using physlaw::support::Launch;
using physlaw::support::lock_held_for;
using physlaw::support::locked_for_good;
using physlaw::support::only_data_txt;
using physlaw::support::Outcome;
using physlaw::support::read_back_failed;
using physlaw::support::read_file_bytes;
using physlaw::support::run_case;
using physlaw::support::run_cases;
using physlaw::support::write_file_bytes;
using std::chrono::milliseconds;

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

void make_fifo(const fs::path& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

bool data_txt_is_fifo(const fs::path& directory) {
  return fs::is_fifo(fs::symlink_status(directory / "data.txt")) && only_data_txt(directory);
}

// Waits until the program has written data.txt in `directory` (it does so
// in one piece); false when it has not within 8 s, a bound for a run that
// has gone wrong.
bool await_data_written(const fs::path& directory) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  std::error_code error;
  while (fs::file_size(directory / "data.txt", error) == 0 || error) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// The way for the record number, opened by a hook of the test once it has
// done what must come before the number (Feed::after_readable): the number
// then follows that event, however long the program took to get there.
class Gate {
 public:
  // The answers up to the number at once, the number once the gate opens.
  void hold_back_the_number(Launch& launch) const {
    ASSERT_TRUE(pipe_.ok()) << "no pipe for the gate";
    launch.feeds = {{.bytes = "abc 1 2 3 x 0.5 1.25\n"},
                    {.bytes = "7\n", .after_readable = pipe_.read_end}};
  }
  void open() const {
    const char byte = 1;
    ssize_t ignored = write(pipe_.write_end, &byte, 1);
    (void)ignored;
  }

 private:
  physlaw::support::Pipe pipe_;
};

// A case whose data.txt is a symbolic link to `target`, which must be there
// unchanged afterwards; the run must not wait.
FaultCase link_case(const char* name, const char* target) {
  return {.name = name,
          .prepare =
              [target](Launch& launch) {
                fs::create_symlink(target, launch.directory / "data.txt");
                launch.time_limit = kNoWaitLimit;
              },
          .answers = kCannotOpen,
          .compare = Compare::kConsole,
          .directory_after =
              [target](const fs::path& d) {
                return fs::is_symlink(d / "data.txt") &&
                       fs::read_symlink(d / "data.txt") == target && only_data_txt(d);
              }};
}

// A process of the test's that holds a write lease on data.txt, as a file
// server takes one: another process's open of the file fails at once with
// EAGAIN when it does not wait, and SIGIO asks the holder to give the lease
// up. The holder does so after `keep_for` (for a lease that is kept, two
// seconds longer than the program's patience, so that a program woken late
// from its last pause still finds it held), and ends. The lease needs the only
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
    ASSERT_TRUE(next_report(10000)) << "the lease could not be taken";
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
  launch.time_limit = milliseconds(10000);
}

// Another reader takes the shared lock on data.txt as soon as the program
// has written it, and keeps it until the run is over: the read-back shares
// it, without waiting. The number comes once the reader holds the lock.
FaultCase shared_lock_during_read_back() {
  auto reader = std::make_shared<HeldDescriptor>();
  auto gate = std::make_shared<Gate>();
  return {
      .name = "another reader holds the shared lock during the read-back",
      .prepare = [gate](Launch& launch) { gate->hold_back_the_number(launch); },
      .answers = kReadsSeven,
      .directory_after = [reader](const fs::path& d) { return reader->seen && only_data_txt(d); },
      .during =
          [reader, gate](const fs::path& d) {
            if (await_data_written(d)) {
              // Waits for the writer's close.
              reader->descriptor = open((d / "data.txt").c_str(), O_RDONLY | O_CLOEXEC);
              reader->seen = reader->descriptor >= 0 && flock(reader->descriptor, LOCK_SH) == 0;
            }
            gate->open();
          },
      .after = [reader](const fs::path&) { reader->release(); }};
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
// working. A case that must not wait has a time limit below the patience.
std::vector<FaultCase> hostile_file_cases() {
  auto fifo_reader = std::make_shared<HeldDescriptor>();
  auto swap_gate = std::make_shared<Gate>();
  return {
      {.name = "data.txt is a FIFO that nobody reads",
       .prepare =
           [](Launch& launch) {
             make_fifo(launch.directory / "data.txt");
             launch.time_limit = kNoWaitLimit;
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
             launch.time_limit = kNoWaitLimit;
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
       .prepare = [swap_gate](Launch& launch) { swap_gate->hold_back_the_number(launch); },
       .answers = {enter_all, Ending::kUnexpectedNumber, 7},
       .compare = Compare::kCustom,
       .matches = [](const ExpectedRun& run, const Outcome& outcome,
                     const std::string&) { return read_back_failed(run, outcome); },
       .directory_after = data_txt_is_fifo,
       .during =
           [swap_gate](const fs::path& d) {
             // The program writes data.txt in one piece, then waits for the
             // number: a FIFO takes the name in between.
             if (await_data_written(d)) {
               std::error_code error;
               if (mkfifo((d / "swap").c_str(), 0600) == 0)
                 fs::rename(d / "swap", d / "data.txt", error);
             }
             swap_gate->open();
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
      locked_for_good("data.txt locked by another process for good"),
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
  };
}

// data.txt locked by another process for good, with the program started
// under a timer slack of `slack` nanoseconds, which it inherits as children
// do from a service manager that sets one: the patience is real time, so
// neither the slack nor the pauses it would stretch make the wait as a
// whole much longer than five seconds (a slack that stretched it would add
// seconds). (A 32-bit system's slack ends at 2^32 - 1 ns.)
FaultCase locked_for_good_under_slack(const char* name, std::uint64_t slack) {
  FaultCase c = locked_for_good(name, milliseconds(6500), milliseconds(8000));
  c.timer_slack_nanoseconds = static_cast<unsigned long>(
      std::min<std::uint64_t>(slack, std::numeric_limits<unsigned long>::max()));
  return c;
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
             lease_data_txt(launch, *lasting_lease, milliseconds(7000));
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

// The working directory on a small tmpfs filled to the brim: data.txt is
// created, but nothing can be written to it. The tmpfs is mounted in the
// case's private mount namespace (see the test).
FaultCase full_file_system_case() {
  return {.name = "a full file system",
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
          .after = [](const fs::path& d) { umount2(d.c_str(), MNT_DETACH); }};
}

TEST(RecordFileFaults, InTheWay) {
  run_cases(record_file_cases(), false);
}

TEST(RecordFileFaults, InTheWayForAnUnprivilegedUser) {
  std::string impossible = physlaw::support::unprivileged_runs_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  run_cases(record_file_cases(), true);
}

TEST(RecordFileFaults, InHostileSurroundings) {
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

INSTANTIATE_TEST_SUITE_P(RecordFileFaults, HeldRecordFile,
                         ::testing::Range<std::size_t>(0, held_file_cases().size()));

// The mount lives in a child's mount namespace of its own: whatever becomes
// of the test, nothing stays mounted on the machine.
TEST(RecordFileFaults, OnAFullFileSystem) {
  std::string impossible = physlaw::support::private_mounts_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  physlaw::support::in_private_mount_namespace([] {
    const FaultCase c = full_file_system_case();
    SCOPED_TRACE(c.name);
    run_case(c);
  });
}

}  // namespace
