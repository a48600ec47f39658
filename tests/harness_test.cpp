// The process harness itself, on the built program: the fault cases rest on
// it reporting a hang, a failed set-up and late answers as they happened.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/process.h"

namespace {

using physlaw::support::Job;
using physlaw::support::Launch;
using physlaw::support::Outcome;
using physlaw::support::run_program;
using physlaw::support::TempDir;
using physlaw::support::TerminalLaunch;
using physlaw::support::TerminalRun;
using std::chrono::milliseconds;

TEST(Harness, ProgramWaitingForInputIsKilledAtTheTimeLimit) {
  TempDir directory;
  Launch launch;
  launch.directory = directory.path();
  launch.keep_input_open = true;  // the first prompt waits for ever
  launch.time_limit = milliseconds(1000);
  auto started = std::chrono::steady_clock::now();
  Outcome outcome = run_program(launch);
  EXPECT_EQ(outcome.problem, "");
  EXPECT_FALSE(outcome.finished);
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGKILL)
      << physlaw::support::describe_status(outcome.status);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  std::string why;
  EXPECT_FALSE(physlaw::support::ended_cleanly(outcome, why));
  EXPECT_EQ(why, "hung: killed at the time limit");
}

TEST(Harness, FailedSetUpIsReportedAndTheProgramNotRun) {
  TempDir directory;
  Launch launch;
  launch.directory = directory.path();
  launch.child_setup = [] { return false; };
  Outcome outcome = run_program(launch);
  EXPECT_EQ(outcome.problem, "the child could not run the set-up hook");
  EXPECT_TRUE(physlaw::support::directory_entries(directory.path()).empty());

  launch.child_setup = nullptr;
  launch.directory = directory.path() / "missing";
  outcome = run_program(launch);
  EXPECT_EQ(outcome.problem, "the child could not change the directory: No such file or directory");
}

TEST(Harness, LateAnswersReachTheProgramInOrder) {
  // The number comes a while after the other answers; the program reads it
  // all the same and shows record 2.
  TempDir directory;
  Launch launch;
  launch.directory = directory.path();
  launch.feeds = {{.bytes = "w 1 2 3 s 0.5 0.25\n"}, {.wait = milliseconds(200), .bytes = "2\n"}};
  auto started = std::chrono::steady_clock::now();
  Outcome outcome = run_program(launch);
  std::string why;
  ASSERT_TRUE(physlaw::support::ended_cleanly(outcome, why)) << why;
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(200));
  EXPECT_EQ(outcome.input_written, 21U);
  EXPECT_NE(outcome.out.find("*** The structure #2 is read. ***"), std::string::npos)
      << outcome.out;
}

TEST(Harness, SetUpHookRunsInTheChildJustBeforeTheProgram) {
  // The hook changes the child's working directory after the harness set
  // it: data.txt appears where the hook went.
  TempDir directory;
  std::filesystem::create_directory(directory.path() / "inner");
  Launch launch;
  launch.directory = directory.path();
  launch.feeds = {{.bytes = "w 1 2 3 s 0.5 0.25 2\n"}};
  launch.child_setup = [] { return chdir("inner") == 0; };
  Outcome outcome = run_program(launch);
  std::string why;
  ASSERT_TRUE(physlaw::support::ended_cleanly(outcome, why)) << why;
  EXPECT_TRUE(std::filesystem::is_regular_file(directory.path() / "inner" / "data.txt"));
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "data.txt"));
}

TEST(Harness, UnreadInputCheckSeesAnUnfinishedLine) {
  // The terminal tests rely on this: bytes typed without Enter in canonical
  // mode are found.
  physlaw::support::PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  ASSERT_EQ(write(terminal.master(), "[A", 2), 2);
  // No pause: a read of the terminal first makes the system hand on what
  // was typed, however late it would do so by itself.
  EXPECT_EQ(terminal.unread_input(), "[A");
}

TEST(Harness, JobRunsInAProcessGroupOfItsOwnThatStopsAndEndsAsTheProgramDoes) {
  // The hook runs in the program's process: it checks where the job put it
  // (a group of its own in the shell's session, in the terminal's foreground
  // or not) and fails the start otherwise.
  for (Job job : {Job::kForeground, Job::kBackground}) {
    const bool foreground = job == Job::kForeground;
    SCOPED_TRACE(foreground ? "foreground" : "background");
    TempDir directory;
    TerminalLaunch launch;
    launch.directory = directory.path();
    launch.job = job;
    launch.child_setup = [foreground] {
      bool own_group = getpgrp() == getpid() && getsid(0) != getpid();
      return own_group && (tcgetpgrp(2) == getpgrp()) == foreground;
    };
    if (!foreground) {
      // A background job that read the terminal would be stopped at once.
      launch.input = physlaw::support::Stream{physlaw::support::StreamKind::kPipe, "", -1};
    }
    TerminalRun run(launch);
    ASSERT_TRUE(run.started()) << run.failures();
    ASSERT_TRUE(run.await_text("string: ")) << run.failures();
    if (foreground) {
      // Stopped and continued as the program, killed as the program.
      ASSERT_TRUE(run.signal(SIGSTOP));
      EXPECT_TRUE(run.await_stopped()) << run.failures();
      ASSERT_TRUE(run.signal(SIGCONT));
      EXPECT_TRUE(run.await_continued()) << run.failures();
      ASSERT_TRUE(run.signal(SIGKILL));
      int status = run.await_end();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << physlaw::support::describe_status(status);
    } else {
      // The input ends at once and the run ends by itself: its exit status
      // comes through the shell.
      int status = run.await_end();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << physlaw::support::describe_status(status);
    }
  }
}

}  // namespace
