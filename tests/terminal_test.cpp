// The program on a pseudo-terminal that is its controlling terminal and its
// standard streams: prompts shown before each read, the closing key wait
// (no echo, whole escape sequences consumed, nothing left unread), and the
// terminal's settings put back afterwards, also when a signal ends the wait.
//
// The test keeps the terminal's slave side open itself, so it can look at
// the settings the program leaves and at the input still queued, after the
// program has ended. Every wait is bounded; a program that does not end in
// time is killed and the test fails.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_support::TempDir;

constexpr milliseconds kPatience{5000};  // for anything that should take moments

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A pseudo-terminal pair in its usual cooked state: canonical input with
// echo and signals.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios settings = this->settings();
    settings.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    settings.c_iflag |= ICRNL | IXON;
    settings.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave_, TCSANOW, &settings);
    original_ = this->settings();
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const termios& original() const { return original_; }

  termios settings() const {
    termios now = {};
    tcgetattr(slave_, &now);
    return now;
  }

  // The bytes typed at the terminal that nobody has read yet. Switches the
  // terminal to non-canonical input first, so that an unfinished line counts
  // too, and puts back the settings it found; use it only once the program
  // has ended.
  std::string unread_input() {
    const termios found = settings();
    termios raw = found;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
    std::string unread;
    char buffer[256];
    for (;;) {
      ssize_t count = read(slave_, buffer, sizeof buffer);
      if (count <= 0) break;
      unread.append(buffer, static_cast<std::size_t>(count));
    }
    tcsetattr(slave_, TCSANOW, &found);
    return unread;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios original_ = {};
};

// The program running on a PseudoTerminal, in its own session with the
// terminal as controlling terminal and as all three standard streams.
class TerminalRun {
 public:
  // With `piped_input`, standard input is a pipe holding those bytes
  // instead of the terminal; the terminal stays the controlling terminal.
  explicit TerminalRun(const TempDir& directory, const std::string* piped_input = nullptr) {
    if (!terminal_.ok()) return;
    std::string directory_name = directory.path().string();
    const char* path = test_support::program_path();
    int input = terminal_.slave();
    int input_pipe[2] = {-1, -1};
    if (piped_input != nullptr) {
      // The answers fit the pipe's buffer, so they are written before the
      // program starts.
      if (pipe2(input_pipe, O_CLOEXEC) != 0 ||
          write(input_pipe[1], piped_input->data(), piped_input->size()) !=
              static_cast<ssize_t>(piped_input->size())) {
        ADD_FAILURE() << "input pipe: " << std::strerror(errno);
        return;
      }
      close(input_pipe[1]);
      input = input_pipe[0];
    }
    started_ = std::time(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int slave = terminal_.slave();
      if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
      if (chdir(directory_name.c_str()) != 0) _exit(126);
      dup2(input, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      signal(SIGPIPE, SIG_DFL);  // ignored signals would stay ignored across exec
      execl(path, path, static_cast<char*>(nullptr));
      _exit(127);
    }
    if (input_pipe[0] >= 0) close(input_pipe[0]);
    if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  PseudoTerminal& terminal() { return terminal_; }
  std::time_t started_at() const { return started_; }
  std::time_t ended_at() const { return ended_at_; }

  // Everything the program has shown, as the terminal delivered it.
  const std::string& transcript() const { return transcript_; }

  // Reads the terminal's output until `text` appears after the last text
  // awaited; false when it has not appeared within the patience.
  bool await_text(std::string_view text) {
    auto deadline = Clock::now() + kPatience;
    for (;;) {
      std::size_t found = transcript_.find(text, awaited_end_);
      if (found != std::string::npos) {
        awaited_end_ = found + text.size();
        return true;
      }
      if (!read_output(milliseconds_until(deadline))) {
        ADD_FAILURE() << "\"" << text << "\" did not appear; shown so far:\n" << transcript_;
        return false;
      }
    }
  }

  // The output shown after the last text awaited.
  std::string after_awaited() const { return transcript_.substr(awaited_end_); }

  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t count = write(terminal_.master(), bytes.data(), bytes.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        ADD_FAILURE() << "write to the terminal: " << std::strerror(errno);
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
  }

  // Waits until the terminal has left canonical input, as the key wait
  // sets it. A key typed before that would be echoed by the terminal itself,
  // whatever the program does.
  bool await_key_mode() {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      termios now = terminal_.settings();
      if ((now.c_lflag & ICANON) == 0) return true;
      read_output(2);
    }
    ADD_FAILURE() << "the terminal never left canonical mode; shown so far:\n" << transcript_;
    return false;
  }

  bool running() {
    if (ended_) return false;
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      ended_at_ = std::time(nullptr);
    }
    return !ended_;
  }

  // Waits for the program to end and returns its wait status; kills it and
  // fails when it does not end within the patience.
  int await_end() {
    auto deadline = Clock::now() + kPatience;
    while (running()) {
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "the program did not end; shown so far:\n" << transcript_;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        ended_ = true;
        ended_at_ = std::time(nullptr);
        break;
      }
      read_output(2);
    }
    while (read_output(20)) {
    }
    return status_;
  }

 private:
  // Appends what the terminal shows within `timeout_ms`; false when nothing.
  bool read_output(int timeout_ms) {
    pollfd fd = {terminal_.master(), POLLIN, 0};
    int ready = poll(&fd, 1, timeout_ms);
    if (ready <= 0 || (fd.revents & POLLIN) == 0) return false;
    char buffer[4096];
    ssize_t count = read(terminal_.master(), buffer, sizeof buffer);
    if (count <= 0) return false;
    transcript_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  PseudoTerminal terminal_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  std::time_t started_ = 0;
  std::time_t ended_at_ = 0;
  std::string transcript_;
  std::size_t awaited_end_ = 0;
};

::testing::AssertionResult exited_with_zero(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  if (WIFSIGNALED(status)) {
    return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
  }
  return ::testing::AssertionFailure() << "wait status " << status;
}

// The terminal is back in the settings it had before the program started.
void expect_settings_restored(PseudoTerminal& terminal) {
  termios now = terminal.settings();
  const termios& original = terminal.original();
  EXPECT_NE(now.c_lflag & ICANON, 0u);
  EXPECT_NE(now.c_lflag & ECHO, 0u);
  EXPECT_EQ(now.c_lflag, original.c_lflag);
  EXPECT_EQ(now.c_iflag, original.c_iflag);
  EXPECT_EQ(now.c_oflag, original.c_oflag);
  EXPECT_EQ(now.c_cflag, original.c_cflag);
  EXPECT_EQ(now.c_cc[VMIN], original.c_cc[VMIN]);
  EXPECT_EQ(now.c_cc[VTIME], original.c_cc[VTIME]);
}

// Answers on one line that end the run early at the bad-number message, so
// that the key wait comes quickly.
constexpr std::string_view kQuickAnswers = "w 1 2 3 s 1 2 0\n";
constexpr std::string_view kBadNumberMessage =
    "*** You entered unexpected number. Press a key to terminate the program... ***";

// Starts the quick run and waits until it is in the key wait.
bool reach_key_wait(TerminalRun& run) {
  if (!run.started() || !run.await_text("string: ")) return false;
  run.type(kQuickAnswers);
  return run.await_text(kBadNumberMessage) && run.await_key_mode();
}

void ordinary_entry(PhysLaw& record) {
  record = test_support::make_record("newton", 12, -34, 56, 'x', 1.5f, 2.25);
}

struct Exchange {
  std::string_view prompt;  // awaited before `answer` is typed
  std::string_view answer;
};

constexpr Exchange kOrdinaryDialogue[] = {
    {"string: ", "newton\n"},
    {"Enter an integer (3 is/are left): ", "12\n"},
    {"Enter an integer (2 is/are left): ", "-34\n"},
    {"Enter an integer (1 is/are left): ", "56\n"},
    {"Enter a symbol: ", "x\n"},
    {"Enter two real numbers: ", "1.5 2.25\n"},
    {"Enter the number of desired structure (1 till 15): ", "7\n"},
};

// The console text with every answer echoed right after its prompt, and
// every line break shown as CR LF, as the terminal shows it.
std::string with_echoed_answers(std::string text) {
  std::size_t position = 0;
  for (const Exchange& exchange : kOrdinaryDialogue) {
    position = text.find(exchange.prompt, position);
    if (position == std::string::npos) return "(prompt missing from the expected text)";
    position += exchange.prompt.size();
    text.insert(position, exchange.answer);
    position += exchange.answer.size();
  }
  return test_support::with_crlf(text);
}

TEST(Terminal, WholeRunShowsEveryPromptBeforeItsReadAndWaitsForTheKey) {
  TempDir directory;
  TerminalRun run(directory);
  ASSERT_TRUE(run.started());
  // Each prompt must be on the screen before its answer is typed: nothing
  // is typed until it has appeared.
  for (const Exchange& exchange : kOrdinaryDialogue) {
    ASSERT_TRUE(run.await_text(exchange.prompt));
    run.type(exchange.answer);
  }
  ASSERT_TRUE(run.await_text("\n*** Press a key to finish. ***"));
  ASSERT_TRUE(run.await_key_mode());

  // The wait goes on, through a resize signal too, until a key comes.
  kill(run.pid(), SIGWINCH);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(run.running()) << "the program ended without a key";
  run.type("k");
  EXPECT_TRUE(exited_with_zero(run.await_end()));

  EXPECT_EQ(run.after_awaited(), "") << "the key was echoed or more was shown";
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "");

  // The whole transcript and data.txt, for the second the run was seeded with.
  std::string data = test_support::read_file_bytes(directory.file("data.txt"));
  bool matched = false;
  for (std::time_t second = run.started_at(); second <= run.ended_at() && !matched; ++second) {
    test_support::ExpectedRun expected = test_support::expected_run(
        static_cast<std::uint32_t>(second), ordinary_entry, test_support::Ending::kReadBack, 7);
    matched = run.transcript() == with_echoed_answers(expected.out) && data == expected.data;
  }
  if (!matched) {
    test_support::ExpectedRun expected =
        test_support::expected_run(static_cast<std::uint32_t>(run.started_at()), ordinary_entry,
                                   test_support::Ending::kReadBack, 7);
    EXPECT_EQ(with_echoed_answers(expected.out), run.transcript()) << "seed " << run.started_at();
    EXPECT_EQ(expected.data, data);
  }
}

struct KeyCase {
  const char* name;
  std::string_view bytes;
};

constexpr KeyCase kKeys[] = {
    {"Letter", "k"},
    {"Enter", "\r"},
    {"ArrowUp", "\x1b[A"},
    {"F1", "\x1bOP"},
    {"F5", "\x1b[15~"},
    {"ShiftF5", "\x1b[15;2~"},
    {"LinuxConsoleF1", "\x1b[[A"},
    {"AltX", "\x1bx"},
    {"Escape", "\x1b"},
    {"CtrlC", "\x03"},
    {"CtrlBackslash", "\x1c"},
    {"CtrlZ", "\x1a"},
    {"CtrlS", "\x13"},
    {"TwoByteCharacter", "\xc3\xa9"},
    {"ThreeByteCharacter", "\xe2\x82\xac"},
    {"FourByteCharacter", "\xf0\x9f\x98\x80"},
};

TEST(Terminal, OneKeyEndsTheWaitWithoutEchoAndNothingOfItIsLeft) {
  for (const KeyCase& key : kKeys) {
    SCOPED_TRACE(key.name);
    TempDir directory;
    TerminalRun run(directory);
    ASSERT_TRUE(reach_key_wait(run));
    run.type(key.bytes);
    EXPECT_TRUE(exited_with_zero(run.await_end()));
    EXPECT_EQ(run.after_awaited(), "") << "the key was echoed or more was shown";
    expect_settings_restored(run.terminal());
    EXPECT_EQ(run.terminal().unread_input(), "");
  }
}

TEST(Terminal, KeyAfterAnEscapeSequenceIsLeftForTheNextProgram) {
  // Only one key is consumed: a second key typed with the arrow stays queued.
  TempDir directory;
  TerminalRun run(directory);
  ASSERT_TRUE(reach_key_wait(run));
  run.type("\x1b[Az");
  EXPECT_TRUE(exited_with_zero(run.await_end()));
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "z");
}

TEST(Terminal, KeyIsReadFromTheTerminalWhenInputIsPiped) {
  // Standard input holds every answer and more besides; the key wait still
  // reads the terminal, and waits until a key is typed there.
  TempDir directory;
  const std::string answers = std::string(kQuickAnswers) + "left over\n";
  TerminalRun run(directory, &answers);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.await_text(kBadNumberMessage));
  ASSERT_TRUE(run.await_key_mode());
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(run.running()) << "the wait ended without a key";
  run.type("k");
  EXPECT_TRUE(exited_with_zero(run.await_end()));
  EXPECT_EQ(run.after_awaited(), "");
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "");
}

TEST(Terminal, KeyTypedAheadEndsTheWaitAtOnce) {
  // The "q" is typed together with the answers; it waits in the terminal's
  // queue and ends the key wait as soon as the wait begins.
  TempDir directory;
  TerminalRun run(directory);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.await_text("string: "));
  run.type(std::string(kQuickAnswers) + "q");
  EXPECT_TRUE(exited_with_zero(run.await_end()));
  EXPECT_NE(run.transcript().find(kBadNumberMessage), std::string::npos) << run.transcript();
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "");
}

TEST(Terminal, SignalDuringTheWaitRestoresTheSettingsAndEndsTheProgram) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir directory;
    TerminalRun run(directory);
    ASSERT_TRUE(reach_key_wait(run));
    kill(run.pid(), signal_number);
    int status = run.await_end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "wait status " << status;
    expect_settings_restored(run.terminal());
  }
}

TEST(Terminal, UnreadInputCheckSeesAnUnfinishedLine) {
  // The check above relies on this: bytes typed without Enter in canonical
  // mode are found.
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  ASSERT_EQ(write(terminal.master(), "[A", 2), 2);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(terminal.unread_input(), "[A");
}

}  // namespace
