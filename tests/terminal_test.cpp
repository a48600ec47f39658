// The program on a pseudo-terminal that is its controlling terminal, run as
// a user or an interactive shell runs it: prompts shown before each read,
// the closing key wait (no echo, whole escape sequences consumed, nothing
// left unread), and the terminal's settings put back afterwards; then the
// signals that end the key wait, a stop from outside and `fg`, a run in the
// background, another program that takes the terminal over, a stack of
// 16 KiB, and no descriptor to spare.
//
// The test keeps the terminal's slave side open itself, so it can look at
// the settings the program leaves and at the input still queued, after the
// program has ended (support/terminal_checks.h). Every wait is bounded; a
// program that does not end in time is killed and the test fails. Where a
// check follows a signal, it waits until the program has dealt with the
// signal, not for a guessed while.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/expected_run.h"
#include "support/fault_cases.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/pipe.h"
#include "support/private_mounts.h"
#include "support/process.h"
#include "support/terminal_checks.h"

namespace {

namespace fs = std::filesystem;
using physlaw::record::PhysLaw;
using physlaw::support::describe_status;
using physlaw::support::Ending;
using physlaw::support::exited_with_zero;
using physlaw::support::ExpectedRun;
using physlaw::support::foreground_job;
using physlaw::support::Job;
using physlaw::support::kAllAnswers;
using physlaw::support::kOpenFailureMessage;
using physlaw::support::kQuickAnswers;
using physlaw::support::kReadsSeven;
using physlaw::support::kUnexpectedNumberMessage;
using physlaw::support::on_terminal;
using physlaw::support::reach_key_wait;
using physlaw::support::read_file_bytes;
using physlaw::support::runs_through_a_script;
using physlaw::support::settings_are;
using physlaw::support::settings_restored;
using physlaw::support::TempDir;
using physlaw::support::TerminalLaunch;
using physlaw::support::TerminalRun;
using physlaw::support::type_key_and_expect_a_clean_end;
using std::chrono::milliseconds;

// ---------------------------------------------------------------------------
// The whole dialogue and the key that ends it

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
  ASSERT_TRUE(run.await_quiet()) << run.failures();
  EXPECT_TRUE(run.running()) << "the program ended without a key";
  run.type("k");
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();

  EXPECT_EQ(run.after_awaited(), "") << "the key was echoed or more was shown";
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.terminal().unread_input(), "");

  // The whole transcript and data.txt, for the second the run was seeded with.
  std::string data = read_file_bytes(directory.file("data.txt"));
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
    EXPECT_TRUE(settings_restored(run.terminal()));
    EXPECT_EQ(run.terminal().unread_input(), "");
  }
}

// A key typed in two parts: `first`, then `rest` once the program has taken
// `first` and `gap` has passed; `left` is what of it must stay unread. The
// bytes of one key come together, but over a slow line or a loaded system a
// few milliseconds apart: each is awaited for a tenth of a second.
struct SplitKey {
  std::string_view first;
  milliseconds gap;
  std::string_view rest;
  std::string_view left;
};
// An arrow whose "[A" comes 30 ms after its ESC is one key.
constexpr SplitKey kSlowArrow = {"\x1b", milliseconds(30), "[A", ""};
// 300 ms later the ESC is an Escape key alone, and what follows stays for
// the next program.
constexpr SplitKey kEscapeThenArrow = {"\x1b", milliseconds(300), "[A", "[A"};
constexpr SplitKey kEscapeThenLetter = {"\x1b", milliseconds(300), "x", "x"};

// Types `key` into the key wait in its two parts.
void type_split_key(TerminalRun& run, const SplitKey& key) {
  ASSERT_TRUE(run.type(key.first));
  ASSERT_TRUE(run.await_input_taken()) << run.failures();
  std::this_thread::sleep_for(key.gap);
  ASSERT_TRUE(run.type(key.rest));
}

TEST(Terminal, BytesOfOneKeyAreAwaitedATenthOfASecond) {
  for (const SplitKey& key : {kSlowArrow, kEscapeThenArrow}) {
    SCOPED_TRACE(testing::Message() << key.gap.count() << " ms apart");
    TempDir directory;
    TerminalRun run(on_terminal(directory));
    ASSERT_TRUE(reach_key_wait(run)) << run.failures();
    ASSERT_NO_FATAL_FAILURE(type_split_key(run, key));
    EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
    EXPECT_TRUE(settings_restored(run.terminal()));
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
  EXPECT_TRUE(settings_restored(run.terminal()));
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
  ASSERT_TRUE(run.await_text(kUnexpectedNumberMessage)) << run.failures();
  ASSERT_TRUE(run.await_key_mode()) << run.failures();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(run.running()) << "the wait ended without a key";
  run.type("k");
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
  EXPECT_EQ(run.after_awaited(), "");
  EXPECT_TRUE(settings_restored(run.terminal()));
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
  EXPECT_TRUE(settings_restored(run.terminal()));

  std::string data = read_file_bytes(directory.file("data.txt"));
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
  EXPECT_NE(run.transcript().find(kUnexpectedNumberMessage), std::string::npos) << run.transcript();
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.terminal().unread_input(), "");
}

// ---------------------------------------------------------------------------
// Signals and job control, as an interactive shell runs a job: signals that
// end the program during the key wait, a stop from outside and `fg`, and a
// run in the background.

struct TerminalCase {
  const char* name;
  int signal_number;  // sent during the key wait; the program must end by it
  // Ignored when the program starts (nohup, trap '' USR1): then it stays
  // ignored, and the wait goes on until a key ends it.
  bool ignored_at_start = false;
  // Where the program runs: a shell's foreground job, or the leader of its
  // session (as a terminal emulator starts a program in place of a shell).
  Job job = Job::kForeground;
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
  // The program leading its own session.
  cases.push_back(
      {"SIGTERM, the program leading its session", SIGTERM, false, Job::kSessionLeader});
  cases.push_back({"SIGHUP, the program leading its session", SIGHUP, false, Job::kSessionLeader});
  cases.push_back({"SIGINT, the program leading its session", SIGINT, false, Job::kSessionLeader});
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

TEST(Terminal, SignalDuringTheKeyWaitRestoresTheTerminalAndEndsTheProgramUnlessIgnored) {
  for (const TerminalCase& c : ending_signal_cases()) {
    SCOPED_TRACE(c.name);
    if (!can_send(c.signal_number)) {
      std::cout << c.name << " left out: this process cannot send it\n";
      continue;
    }
    TempDir directory;
    TerminalLaunch launch =
        c.job == Job::kSessionLeader ? on_terminal(directory) : foreground_job(directory);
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
      EXPECT_TRUE(run.await_quiet()) << run.failures();
      EXPECT_TRUE(run.running()) << "ended by a signal that was ignored";
      run.type("k");
    }
    int status = run.await_end();
    if (c.ignored_at_start) {
      EXPECT_TRUE(exited_with_zero(status));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
          << describe_status(status);
    }
    EXPECT_TRUE(settings_restored(run.terminal()));
    EXPECT_EQ(run.failures(), "");
  }
}

// The stop signals a handler can catch, from outside (as `kill -TSTP`, or
// SIGTTIN and SIGTTOU, which anyone may send as well as the terminal's
// driver): the terminal is put back before the stop, under a shell that
// leaves the terminal as the stopped job left it (the stand-in shell does, as
// dash does). SIGCONT (as `fg`): the wait's mode is back, and one key, not
// echoed, ends it. Twice, since the handler of the first stop must be there
// for the second.
TEST(Terminal, StopFromOutsideDuringTheKeyWaitAndForegroundAgain) {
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
TEST(Terminal, SettingsChangedWhileStoppedAreKeptAtTheEnd) {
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

// SIGSTOP, which no handler sees, leaves the terminal in the wait's mode; a
// shell puts its own settings back (bash does), and SIGCONT brings the
// wait's mode back, also when SIGCONT was ignored when the program started:
// the wait handles it all the same, since ignoring it cannot keep the
// process from going on.
TEST(Terminal, ContinueAfterAStopNoHandlerSawBringsTheWaitsModeBackEvenIfIgnoredAtTheStart) {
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
TEST(Terminal, StopSignalInAnOrphanedProcessGroupLeavesTheWaitsModeInForce) {
  if (runs_through_a_script()) {
    GTEST_SKIP() << "the program runs through a script (an emulator), whose stop is SIGSTOP, "
                    "which stops an orphaned process group too";
  }
  TempDir directory;
  TerminalRun run(on_terminal(directory));
  ASSERT_TRUE(reach_key_wait(run)) << run.failures();
  ASSERT_TRUE(run.signal(SIGTSTP));
  ASSERT_TRUE(run.await_quiet()) << run.failures();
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
TEST(Terminal, CopyInTheForegroundGroupThatItDoesNotLeadWaitsForTheKey) {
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
TEST(Terminal, WholeRunAndTheKeyWaitsSignalInASixteenKibibyteStack) {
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
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe_status(status);
    EXPECT_TRUE(settings_restored(run.terminal()));
    EXPECT_EQ(run.failures(), "");
  }
  personality(static_cast<unsigned long>(persona));
}

TEST(Terminal, BackgroundJobDoesNotWaitAndLeavesTheTerminalAlone) {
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
  TerminalRun run(launch);
  ASSERT_TRUE(run.started()) << run.failures();
  int status = run.await_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe_status(status);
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
  // The set-up hook that starts the taker (the terminal is standard input).
  std::function<bool()> child_setup() const {
    const int report = report_.write_end;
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
    pollfd ready = {report_.read_end, POLLIN, 0};
    return poll(&ready, 1, 5000) == 1 &&
           read(report_.read_end, bytes, size) == static_cast<ssize_t>(size);
  }

  physlaw::support::Pipe report_;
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

TEST(Terminal, BackgroundCopyLeavesTheTerminalInTheModeOfTheProgramThatHoldsIt) {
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
      ASSERT_TRUE(run.await_quiet()) << run.failures();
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
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe_status(status);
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

// Waits for the key wait under the descriptor limit, checks that it goes
// on without a key, also through a SIGCONT that interrupts it, gives the
// program its descriptors back (`before`) and ends the wait with `key`:
// status 0, the terminal's settings back and nothing of the key left but
// what is not of it.
void key_ends_the_wait_with_descriptors_back(TerminalRun& run, const rlimit& before,
                                             const SplitKey& key = kSlowArrow) {
  ASSERT_TRUE(run.await_key_mode()) << run.failures();
  ASSERT_TRUE(run.await_quiet()) << run.failures();
  ASSERT_TRUE(run.signal(SIGCONT));
  ASSERT_TRUE(run.await_quiet()) << run.failures();
  EXPECT_TRUE(run.running()) << "the wait ended without a key";
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(type_split_key(run, key));
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
  EXPECT_TRUE(settings_restored(run.terminal()));
  EXPECT_EQ(run.terminal().unread_input(), key.left);
}

// Also with the terminal's open file left in non-blocking mode, as a crashed
// program can leave it: the wait still lasts until a key, the bytes of one
// key are awaited a tenth of a second as on a blocking terminal, and the
// mode stays as it was found.
TEST(Terminal, KeyWaitFindsTheTerminalWithNoDescriptorToSpare) {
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
    ASSERT_TRUE(run.await_text(kOpenFailureMessage)) << run.failures();
    key_ends_the_wait_with_descriptors_back(run, before, c.key);
    // What is left of the keys comes after the end: the terminal echoes it.
    EXPECT_EQ(run.await_after_awaited(c.key.left.size()), c.key.left)
        << "the key was echoed or more was shown";
    EXPECT_EQ((fcntl(run.terminal().slave(), F_GETFL) & O_NONBLOCK) != 0, c.nonblocking);
    EXPECT_EQ(run.failures(), "");
  }
}

// Standard input alone on the terminal (the dialogue and the errors go to
// files), and /dev/tty cannot be opened: the wait reads standard input.
// Typed answers are echoed by the terminal itself, so only the files show
// what the program wrote. `block_dev_tty` makes /dev/tty unavailable once
// the first prompt is in the dialogue's file, which shows that the program
// runs, and `unblock` undoes it once the wait has lasted a while without a
// key.
void wait_on_standard_input_alone(TerminalLaunch launch,
                                  const std::function<void(TerminalRun&)>& block_dev_tty,
                                  const std::function<void(TerminalRun&)>& unblock) {
  const fs::path out = launch.directory / "out.txt";
  launch.output = physlaw::support::file_stream(out.string());
  launch.error = physlaw::support::file_stream((launch.directory / "err.txt").string());
  TerminalRun run(launch);
  ASSERT_TRUE(run.started()) << run.failures();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!read_file_bytes(out.string()).ends_with("string: ")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first prompt did not come";
    std::this_thread::sleep_for(milliseconds(1));
  }
  block_dev_tty(run);
  ASSERT_TRUE(run.type(kQuickAnswers));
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
TEST(Terminal, KeyWaitFindsTheTerminalOnStandardInputAloneWithNoDescriptorToSpare) {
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
  EXPECT_TRUE(out.ends_with(kOpenFailureMessage)) << out;
}

// Gives the calling process a mount namespace of its own whose mounts stay
// its own (none reaches the rest of the system), with an empty /dev.
bool hide_dev() {
  return physlaw::support::enter_private_mount_namespace() &&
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
TEST(Terminal, KeyWaitFindsTheTerminalOnStandardInputAloneWithoutDevTty) {
  std::string impossible = hiding_dev_impossible();
  if (!impossible.empty()) GTEST_SKIP() << impossible;
  TempDir directory;
  TerminalLaunch launch = foreground_job(directory);
  launch.child_setup = [core = launch.child_setup] { return core() && hide_dev(); };
  wait_on_standard_input_alone(
      launch, [](TerminalRun&) {}, [](TerminalRun&) {});
  const std::string out = read_file_bytes(directory.file("out.txt"));
  EXPECT_TRUE(out.ends_with(kUnexpectedNumberMessage)) << out;
}

// The same with the terminal on standard error alone: the answers come
// through a pipe and the dialogue goes to a file, so the wait finds the
// terminal on descriptor 2. The limit is set once the program has taken the
// first answer from the pipe, which shows that it runs, and lifted again
// before the key, as above.
TEST(Terminal, KeyWaitFindsTheTerminalOnStandardErrorAlone) {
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
  EXPECT_TRUE(out.ends_with(kOpenFailureMessage)) << out;
  EXPECT_EQ(run.failures(), "");
}

}  // namespace
