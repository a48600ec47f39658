// The program under faults of its surroundings: standard input closed, empty
// or cut off; standard output closed, a pipe nobody reads, or a full device;
// data.txt in the way or impossible to write. Every run is a black-box run of
// the built program in a fresh working directory, without a controlling
// terminal (the key wait then returns at once) and bounded in time; each one
// must end with status 0, write nothing to standard error and leave nothing
// in its directory but data.txt. Then record files edited between runs, read
// through read_record_at, and answers far longer than any buffer, delivered
// in windows of every size.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "number/real_reader.h"
#include "record_file/record_file.h"
#include "stream/scan.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Ending;
using test_support::expected_run;
using test_support::read_file_bytes;
using test_support::TempDir;
using test_support::write_file_bytes;

constexpr uid_t kUnprivilegedId = 65534;

const char* program_path() {
  const char* path = std::getenv("PHYSLAW_EXECUTABLE");
  return path != nullptr && *path != '\0' ? path : PHYSLAW_EXECUTABLE;
}

// ---------------------------------------------------------------------------
// Running the program

enum class Input { kClosed, kDevNull, kText };
enum class Output { kFile, kClosed, kUnreadPipe, kDevFull };

struct Launch {
  Input input = Input::kText;
  std::string text;  // for Input::kText, delivered through a pipe
  Output output = Output::kFile;
  bool unprivileged = false;  // run as user and group 65534 when the tests run as root
};

struct Outcome {
  bool finished = false;  // false: killed after the time limit
  int status = -1;        // as waitpid reports it
  std::string out;        // for Output::kFile
  std::string err;
  std::time_t started = 0;
  std::time_t ended = 0;
};

// Exit codes of the child before the program starts.
constexpr int kSetupFailed = 121;
constexpr int kExecFailed = 122;

// Runs the program in `directory` as `launch` says. Standard error always
// goes to a file outside the directory. After ten seconds the whole session
// is killed and the run reported as unfinished.
Outcome run_program(const Launch& launch, const fs::path& directory) {
  Outcome outcome;
  TempDir capture;
  std::string out_path = capture.file("out");
  std::string err_path = capture.file("err");
  int out_fd = -1;
  int in_pipe[2] = {-1, -1};
  int unread_pipe[2] = {-1, -1};
  int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (launch.output == Output::kFile) {
    out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } else if (launch.output == Output::kDevFull) {
    out_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  } else if (launch.output == Output::kUnreadPipe) {
    if (pipe2(unread_pipe, O_CLOEXEC) == 0) {
      close(unread_pipe[0]);  // the reader is gone before the program starts
      out_fd = unread_pipe[1];
    }
  }
  if (launch.input == Input::kText) {
    // The answers of these runs fit in the pipe's buffer: all of them are
    // written, and the pipe closed, before the program starts.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || launch.text.size() > 60000 ||
        write(in_pipe[1], launch.text.data(), launch.text.size()) !=
            static_cast<ssize_t>(launch.text.size())) {
      ADD_FAILURE() << "cannot prepare standard input";
      return outcome;
    }
    close(in_pipe[1]);
  }
  if (err_fd < 0 || (launch.output != Output::kClosed && out_fd < 0)) {
    ADD_FAILURE() << "cannot prepare the output files: " << std::strerror(errno);
    return outcome;
  }
  bool drop = launch.unprivileged && geteuid() == 0;
  std::string directory_name = directory.string();
  const char* path = program_path();

  outcome.started = std::time(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Only the descriptors set up here survive the exec (the rest are
    // close-on-exec); a closed stream is closed last, so no other file can
    // take its number.
    signal(SIGPIPE, SIG_DFL);  // the program itself must choose to ignore it
    if (setsid() < 0 || chdir(directory_name.c_str()) != 0) _exit(kSetupFailed);
    if (dup2(err_fd, 2) < 0) _exit(kSetupFailed);
    if (out_fd >= 0 && dup2(out_fd, 1) < 0) _exit(kSetupFailed);
    if (launch.input == Input::kText && dup2(in_pipe[0], 0) < 0) _exit(kSetupFailed);
    if (launch.input == Input::kDevNull) {
      int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null_fd < 0 || dup2(null_fd, 0) < 0) _exit(kSetupFailed);
    }
    if (launch.input == Input::kClosed) close(0);
    if (launch.output == Output::kClosed) close(1);
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                 setuid(kUnprivilegedId) != 0)) {
      _exit(kSetupFailed);
    }
    execl(path, path, static_cast<char*>(nullptr));
    _exit(kExecFailed);
  }
  close(err_fd);
  if (out_fd >= 0) close(out_fd);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return outcome;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pid_t done = waitpid(child, &outcome.status, WNOHANG);
    if (done == child) {
      outcome.finished = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, &outcome.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  outcome.ended = std::time(nullptr);
  if (launch.output == Output::kFile) outcome.out = read_file_bytes(out_path);
  outcome.err = read_file_bytes(err_path);
  return outcome;
}

// Status 0 after a normal exit, within the time limit, nothing on standard
// error; a setup failure of the child is reported as such.
::testing::AssertionResult ended_cleanly(const Outcome& outcome) {
  if (!outcome.finished) return ::testing::AssertionFailure() << "hung: killed after 10 s";
  if (WIFSIGNALED(outcome.status)) {
    return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(outcome.status);
  }
  if (!WIFEXITED(outcome.status)) return ::testing::AssertionFailure() << "did not exit";
  int code = WEXITSTATUS(outcome.status);
  if (code == kSetupFailed || code == kExecFailed) {
    return ::testing::AssertionFailure() << "the test could not start the program (" << code << ")";
  }
  if (code != 0) return ::testing::AssertionFailure() << "exit status " << code;
  if (!outcome.err.empty()) {
    return ::testing::AssertionFailure() << "wrote to standard error: " << outcome.err;
  }
  return ::testing::AssertionSuccess();
}

// The names in `directory`, sorted.
std::vector<std::string> entries(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Why runs as an unprivileged user are impossible here, or empty when they
// are possible: switching to user 65534 must work and that user must be able
// to run the program.
std::string unprivileged_runs_impossible() {
  if (geteuid() != 0) return "";  // the tests already run unprivileged
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
        setuid(kUnprivilegedId) != 0) {
      _exit(1);
    }
    _exit(access(program_path(), X_OK) == 0 ? 0 : 2);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return "cannot start a probe process";
  }
  if (WEXITSTATUS(status) == 1) return "cannot switch to user and group 65534 (no privilege)";
  if (WEXITSTATUS(status) == 2) return "user 65534 cannot execute the program at its build path";
  return "";
}

// Hands `directory` to the unprivileged user, with `mode`.
void give_to_unprivileged(const fs::path& directory, mode_t mode) {
  if (geteuid() == 0) {
    ASSERT_EQ(chown(directory.c_str(), kUnprivilegedId, kUnprivilegedId), 0)
        << std::strerror(errno);
  }
  ASSERT_EQ(chmod(directory.c_str(), mode), 0) << std::strerror(errno);
}

// The expected console text for any second from the run's start to its end
// (the seed is the time in seconds), or the first candidate when none
// matches; `matched` tells which.
struct Expectation {
  test_support::ExpectedRun run;
  bool matched = false;
};

Expectation expect_output(const Outcome& outcome, void (*enter)(PhysLaw&), Ending ending,
                          int number,
                          const std::function<bool(const test_support::ExpectedRun&)>& matches) {
  Expectation expectation;
  for (std::time_t second = outcome.started; second <= outcome.ended; ++second) {
    test_support::ExpectedRun run =
        expected_run(static_cast<std::uint32_t>(second), enter, ending, number);
    if (matches(run)) return Expectation{run, true};
    if (second == outcome.started) expectation.run = run;
  }
  return expectation;
}

// ---------------------------------------------------------------------------
// Standard input: closed, empty, cut off in the middle of an answer or after
// the first line

// What the keyboard entry makes of the single record for each input.
void enter_nothing(PhysLaw&) {}
void enter_abc(PhysLaw& record) {
  std::strcpy(record.text, "abc");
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

struct InputCase {
  const char* name;
  Input input;
  const char* text;
  void (*enter)(PhysLaw&);
  Ending ending;
  int number;
};

const InputCase kInputCases[] = {
    {"closed", Input::kClosed, "", enter_nothing, Ending::kUnexpectedNumber, 0},
    {"/dev/null", Input::kDevNull, "", enter_nothing, Ending::kUnexpectedNumber, 0},
    {"empty pipe", Input::kText, "", enter_nothing, Ending::kUnexpectedNumber, 0},
    {"cut in the word", Input::kText, "ab", [](PhysLaw& r) { std::strcpy(r.text, "ab"); },
     Ending::kUnexpectedNumber, 0},
    {"cut in a word longer than the text", Input::kText, "abcdefghijklmnopqrstuvwxyzabcdefghij",
     enter_long_word, Ending::kUnexpectedNumber, 0},
    {"cut in the first integer", Input::kText, "abc 12", enter_abc_12, Ending::kUnexpectedNumber,
     0},
    {"cut after a sign", Input::kText, "abc 12 -", enter_abc_12, Ending::kUnexpectedNumber, 0},
    {"cut in single_real", Input::kText, "abc 1 2 3 x 0.7", enter_up_to_single,
     Ending::kUnexpectedNumber, 0},
    {"cut in double_real", Input::kText, "abc 1 2 3 x 0.7 1.2", enter_all_cut,
     Ending::kUnexpectedNumber, 0},
    {"cut in the record number", Input::kText, "abc 1 2 3 x 0.5 1.25 1", enter_all,
     Ending::kReadBack, 1},
    {"cut after the first line, a word", Input::kText, "abc\n", enter_abc,
     Ending::kUnexpectedNumber, 0},
    {"cut after the first line, some answers", Input::kText, "abc 12\n", enter_abc_12,
     Ending::kUnexpectedNumber, 0},
    {"cut after the first line, every field", Input::kText, "abc 1 2 3 x 0.5 1.25\n", enter_all,
     Ending::kUnexpectedNumber, 0},
    {"second line without line break", Input::kText, "abc 1 2 3 x 0.5 1.25\n15", enter_all,
     Ending::kReadBack, 15},
};

TEST(FaultMatrix, StandardInput) {
  for (const InputCase& c : kInputCases) {
    SCOPED_TRACE(c.name);
    TempDir directory;
    Launch launch;
    launch.input = c.input;
    launch.text = c.text;
    Outcome outcome = run_program(launch, directory.path());
    ASSERT_TRUE(ended_cleanly(outcome));
    std::string data = read_file_bytes(directory.file("data.txt"));
    Expectation expected =
        expect_output(outcome, c.enter, c.ending, c.number,
                      [&](const test_support::ExpectedRun& run) { return run.out == outcome.out; });
    EXPECT_TRUE(expected.matched) << "console text\n"
                                  << outcome.out << "\nexpected\n"
                                  << expected.run.out;
    EXPECT_EQ(data, expected.run.data);
    EXPECT_EQ(entries(directory.path()), std::vector<std::string>{"data.txt"});
  }
}

// ---------------------------------------------------------------------------
// Standard output: closed, a pipe whose reader has gone (the program ignores
// SIGPIPE), a device that is always full. The dialogue still runs to its
// end: data.txt is written as usual.

TEST(FaultMatrix, StandardOutput) {
  const struct {
    const char* name;
    Output output;
  } cases[] = {
      {"closed", Output::kClosed},
      {"pipe without reader", Output::kUnreadPipe},
      {"/dev/full", Output::kDevFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir directory;
    Launch launch;
    launch.text = "abc 1 2 3 x 0.5 1.25 7\n";
    launch.output = c.output;
    Outcome outcome = run_program(launch, directory.path());
    ASSERT_TRUE(ended_cleanly(outcome));
    std::string data = read_file_bytes(directory.file("data.txt"));
    Expectation expected =
        expect_output(outcome, enter_all, Ending::kReadBack, 7,
                      [&](const test_support::ExpectedRun& run) { return run.data == data; });
    EXPECT_TRUE(expected.matched) << "data.txt is not the one of any second of the run";
    EXPECT_EQ(entries(directory.path()), std::vector<std::string>{"data.txt"});
  }
}

// ---------------------------------------------------------------------------
// data.txt cannot be written: the open-failure message, the key wait (which
// returns at once) and status 0; whatever stood in the way is left as it was.

struct FileCase {
  const char* name;
  bool unprivileged;
  // Prepares the working directory.
  void (*prepare)(const fs::path& directory);
  // True when the directory is as it must be after the run.
  bool (*unchanged)(const fs::path& directory);
};

const std::string kOldContent = "old content\r\n";

const FileCase kFileCases[] = {
    {"data.txt is a directory", false,
     [](const fs::path& d) { fs::create_directory(d / "data.txt"); },
     [](const fs::path& d) {
       return fs::is_directory(d / "data.txt") && fs::is_empty(d / "data.txt") &&
              entries(d) == std::vector<std::string>{"data.txt"};
     }},
    {"data.txt is a symbolic link into a missing folder", false,
     [](const fs::path& d) { fs::create_symlink("missing/data.txt", d / "data.txt"); },
     [](const fs::path& d) {
       return fs::is_symlink(d / "data.txt") &&
              fs::read_symlink(d / "data.txt") == "missing/data.txt" &&
              entries(d) == std::vector<std::string>{"data.txt"};
     }},
    {"data.txt is read-only, run by an unprivileged user", true,
     [](const fs::path& d) {
       give_to_unprivileged(d, 0755);
       write_file_bytes((d / "data.txt").string(), kOldContent);
       if (geteuid() == 0) {
         ASSERT_EQ(chown((d / "data.txt").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
       }
       ASSERT_EQ(chmod((d / "data.txt").c_str(), 0444), 0);
     },
     [](const fs::path& d) {
       return read_file_bytes((d / "data.txt").string()) == kOldContent &&
              entries(d) == std::vector<std::string>{"data.txt"};
     }},
    {"working directory not writable, run by an unprivileged user", true,
     [](const fs::path& d) { give_to_unprivileged(d, 0555); },
     [](const fs::path& d) { return entries(d).empty(); }},
};

void run_file_case(const FileCase& c) {
  TempDir directory;
  c.prepare(directory.path());
  Launch launch;
  launch.text = "abc 1 2 3 x 0.5 1.25 7\n";
  launch.unprivileged = c.unprivileged;
  Outcome outcome = run_program(launch, directory.path());
  chmod(directory.path().c_str(), 0700);  // so that the directory can be removed
  ASSERT_TRUE(ended_cleanly(outcome));
  Expectation expected =
      expect_output(outcome, enter_all, Ending::kOpenFailure, 7,
                    [&](const test_support::ExpectedRun& run) { return run.out == outcome.out; });
  EXPECT_TRUE(expected.matched) << "console text\n"
                                << outcome.out << "\nexpected\n"
                                << expected.run.out;
  chmod(directory.path().c_str(), c.unprivileged ? 0555 : 0700);
  EXPECT_TRUE(c.unchanged(directory.path()));
  chmod(directory.path().c_str(), 0700);
}

TEST(FaultMatrix, RecordFileInTheWay) {
  for (const FileCase& c : kFileCases) {
    if (c.unprivileged) continue;
    SCOPED_TRACE(c.name);
    run_file_case(c);
  }
}

TEST(FaultMatrix, RecordFileNotWritableForAnUnprivilegedUser) {
  std::string impossible = unprivileged_runs_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  for (const FileCase& c : kFileCases) {
    if (!c.unprivileged) continue;
    SCOPED_TRACE(c.name);
    run_file_case(c);
  }
}

// data.txt can be written but not read back (write-only for an unprivileged
// user): the file is written, the number is asked for, and the second open
// fails with the same message.
TEST(FaultMatrix, RecordFileCannotBeReadBack) {
  std::string impossible = unprivileged_runs_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  TempDir directory;
  give_to_unprivileged(directory.path(), 0755);
  std::string path = directory.file("data.txt");
  write_file_bytes(path, kOldContent);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  Launch launch;
  launch.text = "abc 1 2 3 x 0.5 1.25 7\n";
  launch.unprivileged = true;
  Outcome outcome = run_program(launch, directory.path());
  ASSERT_TRUE(ended_cleanly(outcome));
  chmod(path.c_str(), 0600);
  std::string data = read_file_bytes(path);

  const std::string asked =
      "*** You entered unexpected number. Press a key to terminate the program... ***";
  const std::string failed =
      "*** Unable to open file \".\\data.txt\".Press a key to terminate the program... ***";
  Expectation expected = expect_output(
      outcome, enter_all, Ending::kUnexpectedNumber, 7, [&](const test_support::ExpectedRun& run) {
        return run.data == data && run.out.ends_with(asked) &&
               run.out.substr(0, run.out.size() - asked.size()) + failed == outcome.out;
      });
  EXPECT_TRUE(expected.matched) << "console text\n" << outcome.out;
  EXPECT_EQ(entries(directory.path()), std::vector<std::string>{"data.txt"});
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
  EXPECT_EQ(write_record_file(records, path.c_str()), WriteOutcome::kWritten);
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

PhysLaw make(const char* text, std::int32_t a, std::int32_t b, std::int32_t c, int symbol,
             float single_real, double double_real) {
  return test_support::make_record(text, a, b, c, symbol, single_real, double_real);
}

struct EditCase {
  const char* name;
  std::string (*edit)(const std::string& file);
  int number;
  PhysLaw expected;
};

const PhysLaw kZero = make("", 0, 0, 0, 0, 0.0f, 0.0);

const EditCase kEditCases[] = {
    {"as written", [](const std::string& f) { return f; }, 3, numbered_record(3)},
    {"emptied", [](const std::string&) { return std::string(); }, 1, kZero},
    {"cut inside the text", [](const std::string& f) { return cut_after(f, "reco"); }, 1,
     make("reco", 0, 0, 0, 0, 0.0f, 0.0)},
    {"cut inside the integers", [](const std::string& f) { return cut_after(f, "2 20"); }, 2,
     make("record02", 2, 20, 0, 0, 0.0f, 0.0)},
    {"cut between CR and LF", [](const std::string& f) { return cut_after(f, "record05\r"); }, 5,
     make("record05", 0, 0, 0, 0, 0.0f, 0.0)},
    {"cut inside single_real", [](const std::string& f) { return cut_after(f, "\nF\r\n2."); }, 5,
     make("record05", 5, 500, -5, 'F', 2.0f, 0.0)},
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
     3, make("garbage", 0, 0, 0, 'h', 0.0f, 0.0)},
    {"garbage in the integers",
     [](const std::string& f) { return replace_first(f, "4 400 -4 ", "12 x7 9 "); }, 4,
     make("record04", 12, 0, 0, 'x', 7.0f, 9.0)},
    {"garbage in double_real",
     [](const std::string& f) { return replace_first(f, "1.500000 0.750000", "1.500000 ,75"); }, 3,
     make("record03", 3, 300, -3, 'D', 1.5f, 0.0)},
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
     make("record05", 5, 500, -5, 0, 0.0f, 0.0)},
    {"0x1A inside single_real",
     [](const std::string& f) {
       return replace_first(f, "2.500000 ",
                            "2.\x1A"
                            "500000 ");
     },
     5, make("record05", 5, 500, -5, 'F', 2.0f, 0.0)},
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
     make("qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", 0, 0, 0, 'q', 0.0f, 0.0)},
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
    ASSERT_TRUE(read_record_at(c.number, record, path.c_str()));
    EXPECT_RECORD_EQ(c.expected, record);
    EXPECT_NE(std::memchr(record.text, '\0', sizeof record.text), nullptr);
  }
}

TEST(EditedRecordFile, MissingFileLeavesTheRecordUntouched) {
  TempDir directory;
  PhysLaw record;
  std::memset(&record, 0xA5, sizeof record);
  PhysLaw before = record;
  EXPECT_FALSE(read_record_at(1, record, directory.file("data.txt").c_str()));
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

// ---------------------------------------------------------------------------
// Answers far longer than any buffer. The source hands out `window` bytes per
// refill, so every run of digits, white space or word bytes crosses many
// window ends, at every alignment.

struct WindowSource {
  ByteSource source;
  const std::string* text;
  std::size_t offset;
  std::size_t window;
};

bool refill_window(ByteSource& source) {
  auto& self = *static_cast<WindowSource*>(source.context);
  if (self.offset >= self.text->size()) return false;
  std::size_t size = std::min(self.window, self.text->size() - self.offset);
  source.next = reinterpret_cast<const unsigned char*>(self.text->data()) + self.offset;
  source.end = source.next + size;
  self.offset += size;
  return true;
}

void start_window_source(WindowSource& self, const std::string& text, std::size_t window) {
  self = WindowSource{ByteSource{nullptr, nullptr, refill_window, &self, false}, &text, 0, window};
}

const std::size_t kWindows[] = {1, 3, 7, 8, 9, 64, 4093, 1 << 20};

std::string zeros(std::size_t count) {
  return std::string(count, '0');
}

// A digit string of `count` digits of a fixed pseudo-random pattern that
// starts with a non-zero digit.
std::string digits(std::size_t count) {
  std::string text;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245U + 12345U;
    text += static_cast<char>('0' + (state >> 16) % 10);
  }
  if (!text.empty()) text[0] = '7';
  return text;
}

struct LongReal {
  const char* name;
  std::string text;
  std::uint32_t float_bits;
  std::uint64_t double_bits;
  std::size_t taken;  // bytes the conversion takes
};

std::vector<LongReal> long_reals() {
  std::vector<LongReal> cases;
  auto add = [&](const char* name, std::string text, float f, double d) {
    std::size_t taken = text.find(' ');
    cases.push_back(LongReal{name, std::move(text), std::bit_cast<std::uint32_t>(f),
                             std::bit_cast<std::uint64_t>(d),
                             taken == std::string::npos ? 0 : taken});
  };
  // Just above the float tie 16777217 and below the double tie 2^53 + 1:
  // only a digit far past the kept ones tells them from the ties.
  add("tie plus a far tail, after the point", "16777217." + zeros(5000) + "1 ", 16777218.0f,
      16777217.0);
  add("tie plus a far tail, integer digits scaled back",
      "16777217" + zeros(5000) + "." + zeros(3000) + "1e-5000 ", 16777218.0f, 16777217.0);
  add("double tie plus a far tail", "9007199254740993." + zeros(2000) + "1 ", 9007199254740992.0f,
      9007199254740994.0);
  add("exact tie, long zero tail", "16777217" + zeros(3000) + "e-3000 ", 16777216.0f, 16777217.0);
  add("leading zeros after the point", "0." + zeros(4000) + "5e4001 ", 5.0f, 5.0);
  add("leading zeros before the point", zeros(5000) + "2.5 ", 2.5f, 2.5);
  add("long exponent with leading zeros", "3e+" + zeros(3000) + "2 ", 300.0f, 300.0);
  add("long exponent, saturated", "1e-" + digits(3000) + " ", 0.0f, 0.0);
  add("long random digits, scaled to one third", "0." + std::string(3000, '3') + " ",
      0x1.555556p-2f, 0x1.5555555555555p-2);
  return cases;
}

TEST(LongAnswers, RealNumbersAcrossWindows) {
  for (const LongReal& c : long_reals()) {
    for (std::size_t window : kWindows) {
      SCOPED_TRACE(::testing::Message() << c.name << ", window " << window);
      WindowSource in;
      start_window_source(in, c.text, window);
      float single_value = -1.0f;
      begin_read_call(in.source);
      ASSERT_TRUE(scan_float(in.source, single_value));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(single_value), c.float_bits)
          << std::hexfloat << single_value;
      EXPECT_EQ(in.offset - static_cast<std::size_t>(in.source.end - in.source.next), c.taken);

      start_window_source(in, c.text, window);
      double double_value = -1.0;
      begin_read_call(in.source);
      ASSERT_TRUE(scan_double(in.source, double_value));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(double_value), c.double_bits)
          << std::hexfloat << double_value;
    }
  }
}

// The regression test of a fault in the conversion: a number with more than
// 800 significant digits and a non-zero digit past them was read ten times
// too large ("16777217.000...0001" as 167772176.0f).
TEST(LongAnswers, TruncatedDigitsKeepTheirScale) {
  const struct {
    std::string text;
    float expected;
  } cases[] = {
      {"16777217." + zeros(792) + "1", 16777218.0f},
      {"1." + zeros(799) + "1", 1.0f},
      {"0.5" + zeros(800) + "1", 0.5f},
      {"7" + zeros(799) + "3e-800", 7.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + "... (" + std::to_string(c.text.size()) + " bytes)");
    ByteSource in = memory_source(c.text.data(), c.text.size());
    float value = 0.0f;
    ASSERT_TRUE(scan_float(in, value));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
        << std::hexfloat << value;
  }
}

// The value of a digit string modulo 2^32, one digit at a time.
std::uint32_t modular_value(const std::string& digit_text) {
  std::uint32_t value = 0;
  for (char c : digit_text)
    value = value * 10U + static_cast<std::uint32_t>(c - '0');
  return value;
}

TEST(LongAnswers, IntegersAcrossWindows) {
  // Around 32 digits the value stops depending on the digits before the
  // last 32 (10^32 = 2^32 * 5^32); 10^31 is still 2^31 modulo 2^32.
  const struct {
    std::string text;
    std::int32_t expected;
  } cases[] = {
      {"1" + zeros(31), std::numeric_limits<std::int32_t>::min()},
      {"-1" + zeros(31), std::numeric_limits<std::int32_t>::min()},
      {"3" + zeros(31) + "7", 7},
      {"1" + zeros(30) + "5", -2147483643},  // 10^31 + 5 = 2^31 + 5 modulo 2^32
      {digits(10000) + zeros(30) + "42", 42},
      {"+" + digits(33), static_cast<std::int32_t>(modular_value(digits(33)))},
      {digits(64), static_cast<std::int32_t>(modular_value(digits(64)))},
      {"-" + digits(777) + "4294967295",
       static_cast<std::int32_t>(0U - modular_value(digits(777) + "4294967295"))},
      {zeros(5000) + "2147483647", 2147483647},
  };
  for (const auto& c : cases) {
    for (std::size_t window : kWindows) {
      SCOPED_TRACE(::testing::Message() << c.text.substr(0, 40) << "... (" << c.text.size()
                                        << " bytes), window " << window);
      std::string text = c.text + " rest";
      WindowSource in;
      start_window_source(in, text, window);
      std::int32_t value = 0;
      ASSERT_TRUE(scan_integer(in.source, value));
      EXPECT_EQ(value, c.expected);
      char rest[8];
      EXPECT_TRUE(scan_word(in.source, rest, 7) && std::string(rest) == "rest");
    }
  }
}

TEST(LongAnswers, WordsAndWhiteSpaceAcrossWindows) {
  const std::string word =
      std::string(3, ' ') + std::string(100000, 'w') + std::string("\x80\0z rest", 8);
  std::string white;
  for (int i = 0; i < 20000; ++i)
    white += " \t\n\v\f\r"[i % 6];
  white += "7 rest";
  for (std::size_t window : kWindows) {
    SCOPED_TRACE(::testing::Message() << "window " << window);
    WindowSource in;
    char text[kTextWidth + 1];
    start_window_source(in, word, window);
    ASSERT_TRUE(scan_word(in.source, text, kTextWidth));
    EXPECT_EQ(std::string(text), std::string(kTextWidth, 'w'));
    discard_rest_of_word(in.source);  // through the 0x80 and zero bytes
    ASSERT_TRUE(scan_word(in.source, text, kTextWidth));
    EXPECT_EQ(std::string(text), "rest");

    start_window_source(in, white, window);
    std::int32_t value = 0;
    ASSERT_TRUE(scan_integer(in.source, value));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(scan_word(in.source, text, kTextWidth));
    EXPECT_EQ(std::string(text), "rest");
  }
}

}  // namespace
