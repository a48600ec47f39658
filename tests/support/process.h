#pragma once

// Runs the built program as a child process, the way a user or a script runs
// it: in a working directory of the test's choosing, with each standard
// stream connected to a pipe, a file, a descriptor the test owns or nothing,
// or with a pseudo-terminal as its controlling terminal. Every run is bounded
// in time: a program that does not end is killed, and the run says so. No
// gtest here: the results are plain values for the tests to judge.
//
// A fault case is a Launch with its streams, limits and set-up hook filled in:
//   Launch launch{.directory = dir.path()};
//   launch.feeds = {{.bytes = "abc 1 2 3 x 0.5 1.25 7\n"}};
//   launch.output = file_stream("/dev/full");
//   launch.child_setup = [] { return set_file_size_limit(1); };
//   Outcome outcome = run_program(launch);

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/seed_window.h"

namespace physlaw::support {

// The program under test: $PHYSLAW_EXECUTABLE when set, else the build's own.
const char* program_path();

// What a standard stream of the child is connected to.
enum class StreamKind {
  kPipe,        // input: a pipe fed with Launch::feeds; output: a pipe read into the Outcome
  kClosed,      // the descriptor is closed when the program starts
  kFile,        // the file at `path`: opened for reading (input) or writing (output)
  kUnreadPipe,  // output only: a pipe whose reading end is closed before the start
  kDescriptor,  // a descriptor the test owns (a FIFO's end, a socket, ...), duplicated
  kTerminal,    // TerminalRun only: the pseudo-terminal's slave side
};

struct Stream {
  StreamKind kind = StreamKind::kPipe;
  std::string path;     // for kFile
  int descriptor = -1;  // for kDescriptor
};

inline Stream closed_stream() {
  return Stream{StreamKind::kClosed, "", -1};
}
inline Stream file_stream(std::string path) {
  return Stream{StreamKind::kFile, std::move(path), -1};
}
inline Stream unread_pipe_stream() {
  return Stream{StreamKind::kUnreadPipe, "", -1};
}
inline Stream descriptor_stream(int descriptor) {
  return Stream{StreamKind::kDescriptor, "", descriptor};
}

// Bytes written to the input pipe `wait` after the previous feed (or after
// the start), so that answers can arrive late. With `after_readable`, the
// wait starts only once that descriptor is readable (a pipe that the test
// writes to when the moment for the answer has come): the answer then
// follows an event, not a guess of how long it takes.
struct Feed {
  std::chrono::milliseconds wait{0};
  std::string bytes;
  int after_readable = -1;
};

struct Launch {
  std::filesystem::path directory;  // the working directory; must exist
  Stream input;
  std::vector<Feed> feeds;  // for a piped input; the pipe is closed after the last
  // For a piped input: keep the pipe open after the last feed until the
  // program ends (as a console that nobody types at), instead of closing it.
  bool keep_input_open = false;
  Stream output;
  Stream error;
  // For a piped output: the pipe's capacity (F_SETPIPE_SZ; 0 keeps the
  // system's), and how long the harness waits before it reads anything and
  // how much it reads at a time, so that a slow reader can be played.
  std::size_t output_pipe_capacity = 0;
  std::chrono::milliseconds output_read_delay{0};
  std::size_t output_read_size = 65536;
  // For a piped output: bytes the harness puts into the pipe before the
  // start (and drops again as it reads), so that the program finds it nearly
  // full. The dialogue is smaller than a pipe's atomic write size, so only a
  // pipe that is already nearly full makes it wait.
  std::size_t output_prefill = 0;
  // Start a session of its own (no controlling terminal, a process group of
  // its own that a hang kill takes down whole). TerminalRun always does.
  bool new_session = true;
  // Run as user and group 65534 (when the tests run as root).
  bool unprivileged = false;
  // Runs in the child after its streams, working directory and session are
  // set up and SIGPIPE is back at its default, just before the exec: rlimits,
  // signal dispositions and masks, O_NONBLOCK, process groups. Returns false
  // when it failed; the run then reports a set-up failure. It runs in a child
  // of a possibly multi-threaded process: keep to plain system calls.
  std::function<bool()> child_setup;
  // A command that runs the program, such as a tracer (support/syscall_faults.h):
  // its path and arguments, to which the program's path is added. Empty: the
  // program is executed itself.
  std::vector<std::string> wrapper;
  std::chrono::milliseconds time_limit{10000};
};

struct Outcome {
  std::string problem;            // why the harness could not run the program; empty when it ran
  bool finished = false;          // ended by itself within the time limit
  int status = -1;                // as waitpid reports it
  std::string out;                // a piped output's bytes
  std::string err;                // a piped error's bytes
  std::size_t input_written = 0;  // bytes of the feeds the program's pipe took
  SeedWindow seeds{};             // the seconds the run may have been seeded with
};

// Runs the program as `launch` says and waits for it to end (killing it and
// its process group at the time limit).
Outcome run_program(const Launch& launch);

// "exit status 3", "killed by signal 9 (Killed)", ...
std::string describe_status(int status);

// True when the outcome is a run that ended by itself with status 0 and wrote
// nothing to a piped standard error; otherwise `why` says what went wrong.
bool ended_cleanly(const Outcome& outcome, std::string& why);

// Why runs as user 65534 are impossible here (no privilege to switch, or that
// user cannot execute the program), or empty when they are possible.
std::string unprivileged_runs_impossible();
constexpr uid_t kUnprivilegedId = 65534;

// Child set-up helpers for Launch::child_setup, each returning false on failure.
bool set_file_size_limit(std::size_t bytes);  // RLIMIT_FSIZE, as `ulimit -f`
// Both limits of `resource` (RLIMIT_STACK in bytes, RLIMIT_NOFILE in
// descriptors, ...), as `ulimit -s`, `ulimit -n`.
bool set_resource_limit(int resource, std::size_t value);
bool set_nonblocking(int descriptor);  // O_NONBLOCK on the open file
bool set_signal_disposition(int signal_number, void (*handler)(int));  // SIG_IGN, SIG_DFL

// ---------------------------------------------------------------------------
// Pseudo-terminals

// A pseudo-terminal pair in its usual cooked state: canonical input with
// echo and signals. The test keeps the slave side open, so it can look at the
// settings the program leaves and at the input still queued after the end.
class PseudoTerminal {
 public:
  PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal();

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const termios& original() const { return original_; }
  termios settings() const;

  // The bytes typed at the terminal that nobody has read yet. Switches the
  // terminal to non-canonical input first, so that an unfinished line counts
  // too, and puts back the settings it found; use it once the program ended.
  std::string unread_input();

 private:
  int master_ = -1;
  int slave_ = -1;
  termios original_ = {};
};

// How a terminal run places the program in its session.
enum class Job {
  // The program leads the session itself. Its process group has no parent
  // in the session, so the system never stops it with SIGTSTP.
  kSessionLeader,
  // A stand-in shell leads the session and runs the program as a job: a
  // process group of its own, in the terminal's foreground (kForeground) or
  // not (kBackground), as an interactive shell runs `physlaw` or
  // `physlaw &`. The shell ends as the program ends (with its exit status,
  // or by the same signal).
  kForeground,
  kBackground,
};

// What a terminal run gets besides the terminal itself.
struct TerminalLaunch {
  std::filesystem::path directory;
  // Standard input: the terminal, or (kPipe) a pipe holding `piped_input`,
  // written whole before the start; the terminal stays the controlling one.
  Stream input{StreamKind::kTerminal, "", -1};
  std::string piped_input;
  Stream output{StreamKind::kTerminal, "", -1};
  Stream error{StreamKind::kTerminal, "", -1};
  // As Launch::child_setup; runs after the terminal became the controlling
  // terminal (it may, for example, hand the foreground to another group).
  std::function<bool()> child_setup;
  Job job = Job::kSessionLeader;
  // When not empty, the program's whole environment ("NAME=value" each)
  // instead of the test's own.
  std::vector<std::string> environment;
  std::chrono::milliseconds patience{5000};  // for anything that should take moments
};

// The program running in a session of its own with a PseudoTerminal as its
// controlling terminal (and, by default, as all three standard streams).
// Every wait is bounded by the patience; a failed wait says so through
// failures(), and the destructor kills a program still running.
class TerminalRun {
 public:
  explicit TerminalRun(TerminalLaunch launch);
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun();

  bool started() const { return pid_ > 0; }
  // The program's process (not the stand-in shell of a job).
  pid_t pid() const { return program_pid_; }
  PseudoTerminal& terminal() { return terminal_; }
  SeedWindow seeds() const;

  // Everything the program has shown, as the terminal delivered it.
  const std::string& transcript() const { return transcript_; }
  // The output shown after the last text awaited.
  std::string after_awaited() const { return transcript_.substr(awaited_end_); }
  // What went wrong in the waits so far (empty when nothing did).
  const std::string& failures() const { return failures_; }

  // Reads the terminal's output until `text` appears after the last text
  // awaited; false (and a failure noted) when it has not within the patience.
  bool await_text(std::string_view text);
  // Types `bytes` at the terminal.
  bool type(std::string_view bytes);
  // Waits until the terminal has left canonical input, as the key wait sets
  // it: a key typed before that would be echoed by the terminal itself.
  bool await_key_mode();
  // Waits until the program has read every byte typed so far (the
  // terminal's input queue is empty), in the key wait's mode (non-canonical
  // input, where the queue counts every byte): a key's next part typed after
  // it arrives after the program has taken the first, whatever the
  // scheduler made of the time in between.
  bool await_input_taken();
  // Waits until every signal sent to the program has been dealt with: the
  // program sleeps or is stopped with no signal pending that it does not
  // block, or it has ended. A check of what a handler leaves behind then
  // sees it whole, however late the program ran.
  bool await_quiet();
  // Sends `signal_number` to the program.
  bool signal(int signal_number) const;
  // True while the program has not ended (a stopped program is running).
  bool running();
  // Waits until the program is stopped (SIGTSTP, SIGTTIN, ...), or, after a
  // stop, until it runs again (SIGCONT).
  bool await_stopped();
  bool await_continued();
  bool stopped() const { return stopped_; }
  // Waits for the end and returns the wait status; kills the program and
  // notes a failure when it does not end within the patience. Everything
  // the program showed before its end is in the transcript afterwards.
  int await_end();
  // Reads on until the output after the last text awaited holds `size`
  // bytes or more (such as the terminal's echo of a key typed after the
  // end), at most for the patience; returns that output.
  std::string await_after_awaited(std::size_t size);

 private:
  bool read_output(int timeout_ms);
  void read_to_the_end();
  void note(std::string failure);
  bool poll_status();

  TerminalLaunch launch_;
  PseudoTerminal terminal_;
  pid_t pid_ = -1;          // the child waited for: the program, or a job's shell
  pid_t program_pid_ = -1;  // the program
  bool ended_ = false;
  bool stopped_ = false;
  int status_ = -1;
  std::time_t started_at_ = 0;
  std::time_t ended_at_ = 0;
  std::string transcript_;
  std::size_t awaited_end_ = 0;
  std::string failures_;
};

}  // namespace physlaw::support
