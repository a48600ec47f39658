#pragma once

// GoogleTest checks for runs on a pseudo-terminal (TerminalRun of
// support/process.h), shared by every terminal test: how a run is placed in
// its session, the quick way to the key wait, the terminal's settings the
// program leaves and the clean end after a key.

#include <gtest/gtest.h>
#include <termios.h>

#include <string_view>

#include "support/files.h"
#include "support/messages.h"
#include "support/process.h"

namespace physlaw::support {

// Answers typed on one line that end the run at the bad-number message, so
// that the key wait comes quickly.
inline constexpr std::string_view kQuickAnswers = "w 1 2 3 s 1 2 0\n";

// A run in `directory` on a fresh terminal that leads its session itself.
TerminalLaunch on_terminal(const TempDir& directory);

// A foreground job of a stand-in shell on a fresh terminal, in `directory`,
// that dumps no core.
TerminalLaunch foreground_job(const TempDir& directory);

// Waits for the first prompt, types kQuickAnswers and waits until the
// program is in the key wait; false (with the run's failures noted) when
// any step does not come.
bool reach_key_wait(TerminalRun& run);

// The terminal's settings are `expected`: every flag and control character.
::testing::AssertionResult settings_are(PseudoTerminal& terminal, const termios& expected);

// The terminal's settings are those it had before the program started.
::testing::AssertionResult settings_restored(PseudoTerminal& terminal);

// `status` (as waitpid gives it) is an exit with status 0.
::testing::AssertionResult exited_with_zero(int status);

// Types a key into the key wait and checks that the program then ends with
// status 0.
void type_key_and_expect_a_clean_end(TerminalRun& run);

// Whether the program runs through a script, as the cross builds' tests run
// it under an emulator.
bool runs_through_a_script();

}  // namespace physlaw::support
