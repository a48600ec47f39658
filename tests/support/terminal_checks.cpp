/*
 * Launches are built in layers: foreground_job extends on_terminal's, and a test may extend the
 * result before a TerminalRun starts it.
 */
#include "support/terminal_checks.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <iterator>

namespace physlaw::support {

TerminalLaunch on_terminal(const TempDir& directory) {
  TerminalLaunch launch;
  launch.directory = directory.path();
  return launch;
}

TerminalLaunch foreground_job(const TempDir& directory) {
  TerminalLaunch launch = on_terminal(directory);
  launch.job = Job::kForeground;
  // Tests that add a set-up step wrap this hook and call it first; replacing it outright would
  // lose the core limit.
  launch.child_setup = [] {
    rlimit none = {0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0;
  };
  return launch;
}

bool reach_key_wait(TerminalRun& run) {
  if (!run.started() || !run.await_text("string: ")) return false;
  // The closing 0 lies outside the prompt's range of 1 till 15, which brings the bad-number
  // message.
  run.type(kQuickAnswers);
  // The message alone is not enough: a key typed before the mode changes could still be echoed.
  return run.await_text(kUnexpectedNumberMessage) && run.await_key_mode();
}

::testing::AssertionResult settings_are(PseudoTerminal& terminal, const termios& expected) {
  const termios now = terminal.settings();
  if (now.c_lflag == expected.c_lflag && now.c_iflag == expected.c_iflag &&
      now.c_oflag == expected.c_oflag && now.c_cflag == expected.c_cflag &&
      std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(expected.c_cc))) {
    return ::testing::AssertionSuccess();
  }
  // If all the printed pairs match, the difference lies in c_cflag or in a control character other
  // than VMIN.
  return ::testing::AssertionFailure()
         << "terminal settings changed: c_lflag " << std::hex << now.c_lflag << " (expected "
         << expected.c_lflag << "), c_iflag " << now.c_iflag << " (expected " << expected.c_iflag
         << "), c_oflag " << now.c_oflag << " (expected " << expected.c_oflag << "), VMIN "
         << std::dec << static_cast<int>(now.c_cc[VMIN]) << " (expected "
         << static_cast<int>(expected.c_cc[VMIN]) << ")";
}

::testing::AssertionResult settings_restored(PseudoTerminal& terminal) {
  return settings_are(terminal, terminal.original());
}

::testing::AssertionResult exited_with_zero(int status) {
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe_status(status);
}

void type_key_and_expect_a_clean_end(TerminalRun& run) {
  // A failed ASSERT leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(run.type("k"));
  EXPECT_TRUE(exited_with_zero(run.await_end())) << run.failures();
}

bool runs_through_a_script() {
  return read_file_bytes(program_path()).starts_with("#!");
}

}  // namespace physlaw::support
