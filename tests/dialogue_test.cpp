// Black-box runs of the program: answers piped into standard input, no
// terminal at all (the child starts a new session), a fresh working
// directory for each run. The expected console text and data.txt bytes are
// computed for every second the run may have been seeded with.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using test_support::Ending;
using test_support::expected_run;
using test_support::ExpectedRun;
using test_support::read_file_bytes;
using test_support::TempDir;
using test_support::write_file_bytes;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // as waitpid reports it
  std::time_t started = 0;
  std::time_t ended = 0;
};

enum class Output { kPiped, kClosed };

// Runs the program in `directory` with `input` on standard input and collects
// standard output and standard error. The child gets a session of its own, so
// it has no controlling terminal. The whole run is bounded: after ten seconds
// the child is killed and the test fails.
RunResult run_program(const std::string& input, const TempDir& directory,
                      Output output = Output::kPiped) {
  RunResult result;
  signal(SIGPIPE, SIG_IGN);  // the program need not read all of its input
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return result;
  }
  std::string directory_name = directory.path().string();
  const char* path = test_support::program_path();

  result.started = std::time(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(directory_name.c_str()) != 0 || setsid() < 0) _exit(126);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    signal(SIGPIPE, SIG_DFL);  // ignored signals would stay ignored across exec
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  if (output == Output::kClosed) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto time_left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    return left > 0 ? static_cast<int>(left) : 0;
  };
  int in_fd = in_pipe[1];
  std::size_t written = 0;
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  bool timed_out = false;
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int ready = poll(fds, 3, time_left_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    if (in_fd >= 0 && fds[0].revents != 0) {
      ssize_t count = write(in_fd, input.data() + written, input.size() - written);
      if (count > 0) written += static_cast<std::size_t>(count);
      if (count < 0 || written == input.size()) {  // done, or the program closed it
        close(in_fd);
        in_fd = -1;
      }
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* targets[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (*readers[i] < 0 || fds[i + 1].revents == 0) continue;
      char buffer[4096];
      ssize_t count = read(*readers[i], buffer, sizeof buffer);
      if (count > 0) {
        targets[i]->append(buffer, static_cast<std::size_t>(count));
      } else {
        close(*readers[i]);
        *readers[i] = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  while (!timed_out) {
    pid_t done = waitpid(child, &result.status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (time_left_ms() == 0) timed_out = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (timed_out) {
    kill(child, SIGKILL);
    waitpid(child, &result.status, 0);
    ADD_FAILURE() << "the program did not end within ten seconds; output so far:\n" << result.out;
  }
  result.ended = std::time(nullptr);
  return result;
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
};

void set_all(PhysLaw& record, const char* text, std::int32_t a, std::int32_t b, std::int32_t c,
             char symbol, float single_real, double double_real) {
  record = test_support::make_record(text, a, b, c, symbol, single_real, double_real);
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

// Checks `result` against the expected run of every second from its start
// to its end; reports the differences from the first when none matches.
void expect_run_matches(const DialogueCase& test, const RunResult& result,
                        const std::string& data) {
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
      << "wait status " << result.status;
  EXPECT_EQ(result.err, "");
  for (std::time_t second = result.started; second <= result.ended; ++second) {
    ExpectedRun expected =
        expected_run(static_cast<std::uint32_t>(second), test.enter, test.ending, test.number);
    if (result.out == expected.out && (test.data_is_directory || data == expected.data)) return;
  }
  std::uint32_t seed = static_cast<std::uint32_t>(result.started);
  ExpectedRun expected = expected_run(seed, test.enter, test.ending, test.number);
  ADD_FAILURE() << "no second from " << result.started << " to " << result.ended
                << " matches; differences from seed " << seed << ":";
  EXPECT_EQ(expected.out, result.out);
  if (!test.data_is_directory) {
    EXPECT_EQ(expected.data, data);
  }
}

TEST(Dialogue, PipedRunsShowTheExpectedTextAndLeaveTheExpectedFile) {
  for (const DialogueCase& test : dialogue_cases()) {
    SCOPED_TRACE(test.name);
    TempDir directory;
    std::string data_path = directory.file("data.txt");
    if (test.data_is_directory) std::filesystem::create_directory(data_path);
    RunResult result = run_program(test.input, directory);
    std::string data;
    if (test.data_is_directory) {
      EXPECT_TRUE(std::filesystem::is_directory(data_path));
    } else {
      ASSERT_TRUE(std::filesystem::is_regular_file(data_path));
      data = read_file_bytes(data_path);
    }
    expect_run_matches(test, result, data);
  }
}

TEST(Dialogue, ExistingFileIsReplaced) {
  TempDir directory;
  std::string data_path = directory.file("data.txt");
  write_file_bytes(data_path, std::string(5000, '\n'));
  const DialogueCase test = {"Ordinary", kOrdinaryAnswers + "2\n", ordinary_entry,
                             Ending::kReadBack, 2};
  RunResult result = run_program(test.input, directory);
  expect_run_matches(test, result, read_file_bytes(data_path));
}

TEST(Dialogue, ClosedStandardOutputStillRunsEveryStep) {
  // Writes to the closed pipe fail; the run goes on, writes data.txt and ends
  // with status 0.
  TempDir directory;
  const DialogueCase test = {"Ordinary", kOrdinaryAnswers + "3\n", ordinary_entry,
                             Ending::kReadBack, 3};
  RunResult result = run_program(test.input, directory, Output::kClosed);
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
      << "wait status " << result.status;
  std::string data = read_file_bytes(directory.file("data.txt"));
  bool matched = false;
  for (std::time_t second = result.started; second <= result.ended && !matched; ++second) {
    matched =
        data ==
        expected_run(static_cast<std::uint32_t>(second), test.enter, test.ending, test.number).data;
  }
  EXPECT_TRUE(matched) << "data.txt: " << data;
}

}  // namespace
