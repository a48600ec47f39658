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
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "support/expected_run.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using physlaw::record::PhysLaw;
using physlaw::support::Ending;
using physlaw::support::ExpectedRun;
using physlaw::support::PseudoTerminal;
using physlaw::support::TempDir;
using physlaw::support::TerminalLaunch;
using physlaw::support::TerminalRun;
using std::chrono::milliseconds;

// A run on a fresh terminal in `directory`.
TerminalLaunch on_terminal(const TempDir& directory) {
  TerminalLaunch launch;
  launch.directory = directory.path();
  return launch;
}

::testing::AssertionResult exited_with_zero(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << physlaw::support::describe_status(status);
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
  record = physlaw::support::make_record("newton", 12, -34, 56, 'x', 1.5f, 2.25);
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
  return physlaw::support::with_crlf(text);
}

TEST(Terminal, WholeRunShowsEveryPromptBeforeItsReadAndWaitsForTheKey) {
  TempDir directory;
  TerminalRun run(on_terminal(directory));
  ASSERT_TRUE(run.started()) << run.failures();
  // Each prompt must be on the screen before its answer is typed: nothing
  // is typed until it has appeared.
  for (const Exchange& exchange : kOrdinaryDialogue) {
    ASSERT_TRUE(run.await_text(exchange.prompt)) << run.failures();
    run.type(exchange.answer);
  }
  ASSERT_TRUE(run.await_text("\n*** Press a key to finish. ***")) << run.failures();
  ASSERT_TRUE(run.await_key_mode()) << run.failures();

  // The wait goes on, through a resize signal too, until a key comes.
  ASSERT_TRUE(run.signal(SIGWINCH));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(run.running()) << "the program ended without a key";
  run.type("k");
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();

  EXPECT_EQ(run.after_awaited(), "") << "the key was echoed or more was shown";
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "");

  // The whole transcript and data.txt, for the second the run was seeded with.
  std::string data = physlaw::support::read_file_bytes(directory.file("data.txt"));
  physlaw::support::SeedMatch match = physlaw::support::match_seed(
      run.seeds(), {ordinary_entry, Ending::kReadBack, 7}, [&](const ExpectedRun& expected) {
        return run.transcript() == with_echoed_answers(expected.out) && data == expected.data;
      });
  if (!match.found) {
    EXPECT_EQ(with_echoed_answers(match.run.out), run.transcript()) << "seed " << match.seed;
    EXPECT_EQ(match.run.data, data);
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
    // Keys cut short: the rest is awaited a tenth of a second, then the wait
    // ends with what came.
    {"EscapeBracketAlone", "\x1b["},
    {"SequenceWithoutFinalByte", "\x1b[15"},
    {"SequenceEndedByControlByte", "\x1b[1\x01"},
    {"CharacterWithoutFollower", "\xc3"},
    {"CharacterMissingOneFollower", "\xf0\x9f\x98"},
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
    TerminalRun run(on_terminal(directory));
    ASSERT_TRUE(reach_key_wait(run)) << run.failures();
    run.type(key.bytes);
    EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
    EXPECT_EQ(run.after_awaited(), "") << "the key was echoed or more was shown";
    expect_settings_restored(run.terminal());
    EXPECT_EQ(run.terminal().unread_input(), "");
  }
}

// The bytes of one key come together, but over a slow line or a loaded
// system a few milliseconds apart: each is awaited for a tenth of a second.
// An arrow whose "[A" comes 30 ms after its ESC is one key; 300 ms later it
// is an Escape key alone, and "[A" stays for the next program.
TEST(Terminal, BytesOfOneKeyAreAwaitedATenthOfASecond) {
  struct SplitKey {
    milliseconds gap;
    std::string_view left;
  };
  for (const SplitKey& key : {SplitKey{milliseconds(30), ""}, SplitKey{milliseconds(300), "[A"}}) {
    SCOPED_TRACE(testing::Message() << key.gap.count() << " ms apart");
    TempDir directory;
    TerminalRun run(on_terminal(directory));
    ASSERT_TRUE(reach_key_wait(run)) << run.failures();
    run.type("\x1b");
    std::this_thread::sleep_for(key.gap);
    run.type("[A");
    EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
    expect_settings_restored(run.terminal());
    EXPECT_EQ(run.terminal().unread_input(), key.left);
  }
}

TEST(Terminal, KeyAfterAnEscapeSequenceIsLeftForTheNextProgram) {
  // Only one key is consumed: a second key typed with the arrow stays queued.
  TempDir directory;
  TerminalRun run(on_terminal(directory));
  ASSERT_TRUE(reach_key_wait(run)) << run.failures();
  run.type("\x1b[Az");
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "z");
}

TEST(Terminal, KeyIsReadFromTheTerminalWhenInputIsPiped) {
  // Standard input holds every answer and more besides; the key wait still
  // reads the terminal, and waits until a key is typed there.
  TempDir directory;
  const std::string answers = std::string(kQuickAnswers) + "left over\n";
  TerminalLaunch launch = on_terminal(directory);
  launch.input = physlaw::support::Stream{};  // a pipe holding the answers
  launch.piped_input = answers;
  TerminalRun run(launch);
  ASSERT_TRUE(run.started()) << run.failures();
  ASSERT_TRUE(run.await_text(kBadNumberMessage)) << run.failures();
  ASSERT_TRUE(run.await_key_mode()) << run.failures();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(run.running()) << "the wait ended without a key";
  run.type("k");
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
  EXPECT_EQ(run.after_awaited(), "");
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "");
}

TEST(Terminal, EachPromptShowsBeforeItsAnswerArrivesOnAPipe) {
  // Standard output is the terminal, standard input a pipe that gets each
  // answer only once its prompt is on the screen: every prompt must be shown
  // before the read that waits for its answer, whatever standard input is.
  TempDir directory;
  int answers[2];
  ASSERT_EQ(pipe2(answers, O_CLOEXEC), 0) << std::strerror(errno);
  TerminalLaunch launch = on_terminal(directory);
  launch.input = physlaw::support::descriptor_stream(answers[0]);
  TerminalRun run(launch);
  close(answers[0]);
  ASSERT_TRUE(run.started()) << run.failures();
  for (const Exchange& exchange : kOrdinaryDialogue) {
    if (!run.await_text(exchange.prompt)) break;
    EXPECT_EQ(write(answers[1], exchange.answer.data(), exchange.answer.size()),
              static_cast<ssize_t>(exchange.answer.size()));
  }
  close(answers[1]);
  ASSERT_EQ(run.failures(), "");
  ASSERT_TRUE(run.await_text("\n*** Press a key to finish. ***")) << run.failures();
  ASSERT_TRUE(run.await_key_mode()) << run.failures();
  run.type("k");
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
  expect_settings_restored(run.terminal());

  std::string data = physlaw::support::read_file_bytes(directory.file("data.txt"));
  physlaw::support::SeedMatch match = physlaw::support::match_seed(
      run.seeds(), {ordinary_entry, Ending::kReadBack, 7}, [&](const ExpectedRun& expected) {
        return run.transcript() == physlaw::support::with_crlf(expected.out) &&
               data == expected.data;
      });
  if (!match.found) {
    EXPECT_EQ(physlaw::support::with_crlf(match.run.out), run.transcript())
        << "seed " << match.seed;
  }
}

TEST(Terminal, KeyTypedAheadEndsTheWaitAtOnce) {
  // The "q" is typed together with the answers; it waits in the terminal's
  // queue and ends the key wait as soon as the wait begins.
  TempDir directory;
  TerminalRun run(on_terminal(directory));
  ASSERT_TRUE(run.started()) << run.failures();
  ASSERT_TRUE(run.await_text("string: ")) << run.failures();
  run.type(std::string(kQuickAnswers) + "q");
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
  EXPECT_NE(run.transcript().find(kBadNumberMessage), std::string::npos) << run.transcript();
  expect_settings_restored(run.terminal());
  EXPECT_EQ(run.terminal().unread_input(), "");
}

TEST(Terminal, SignalDuringTheWaitRestoresTheSettingsAndEndsTheProgram) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir directory;
    TerminalRun run(on_terminal(directory));
    ASSERT_TRUE(reach_key_wait(run)) << run.failures();
    ASSERT_TRUE(run.signal(signal_number));
    int status = run.await_end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "wait status " << status;
    expect_settings_restored(run.terminal());
  }
}

}  // namespace
