#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace physlaw::support {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

void close_if_open(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// The harness writes to pipes whose reader may be gone: the write must fail
// with EPIPE instead of ending the test process.
void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// A standard stream of the child: the descriptor to put there (the child
// keeps it open), a path to open in the child, or nothing (closed).
struct ChildStream {
  int descriptor = -1;
  const char* path = nullptr;  // opened after the change of directory
  int open_flags = 0;
};

struct ChildPlan {
  ChildStream streams[3];
  const char* directory = nullptr;
  bool new_session = true;
  int controlling_terminal = -1;
  bool unprivileged = false;
  const std::function<bool()>* setup = nullptr;
  Job job = Job::kSessionLeader;
  // The command executed: argv[0] is its path (the program's own when null).
  char* const* argv = nullptr;
  // Its environment (the test's own when null).
  char* const* envp = nullptr;
};

// What the child reports through its status pipe before an exec that failed.
struct ChildFailure {
  int step;
  int error;
};

const char* const kSteps[] = {"set up the session",        "set up the controlling terminal",
                              "change the directory",      "open a standard stream",
                              "set up a standard stream",  "switch to user 65534",
                              "run the set-up hook",       "execute the program",
                              "start the program as a job"};

// The report of a job's shell that the program's process is started: `error`
// is its pid. The program's exec (or failure) follows.
constexpr int kJobStarted = -1;

[[noreturn]] void child_fails(int status_pipe, int step) {
  ChildFailure failure{step, errno};
  ssize_t ignored = write(status_pipe, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// For a job: the child becomes the stand-in shell, which forks the program's
// process and returns in it only. The shell reports the program's pid, waits
// for the program and ends as it ended; it ignores SIGTTOU, as a shell does,
// so that nothing it does to the terminal stops it.
void become_job(const ChildPlan& plan, int status_pipe) {
  signal(SIGTTOU, SIG_IGN);
  pid_t program = fork();
  if (program < 0) child_fails(status_pipe, 8);
  if (program == 0) {
    if (setpgid(0, 0) != 0) child_fails(status_pipe, 8);
    if (plan.job == Job::kForeground && tcsetpgrp(plan.controlling_terminal, getpid()) != 0) {
      child_fails(status_pipe, 8);
    }
    signal(SIGTTOU, SIG_DFL);
    return;
  }
  setpgid(program, program);  // as the program does: whichever comes first
  ChildFailure started{kJobStarted, program};
  ssize_t ignored = write(status_pipe, &started, sizeof started);
  (void)ignored;
  close(status_pipe);
  int status = 0;
  while (waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) _exit(127);
  }
  if (WIFSIGNALED(status)) {
    int signal_number = WTERMSIG(status);
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), signal_number);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// The child's side of a start: only system calls from here to the exec.
[[noreturn]] void become_program(const ChildPlan& plan, int status_pipe, const char* program) {
  signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored across the exec
  if (plan.new_session && setsid() < 0) child_fails(status_pipe, 0);
  if (plan.controlling_terminal >= 0 && ioctl(plan.controlling_terminal, TIOCSCTTY, 0) != 0) {
    child_fails(status_pipe, 1);
  }
  if (plan.job != Job::kSessionLeader) become_job(plan, status_pipe);
  if (chdir(plan.directory) != 0) child_fails(status_pipe, 2);
  // Every stream first goes to a number above 2, so that putting one in
  // place cannot overwrite another that still has to be moved.
  int moved[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    const ChildStream& stream = plan.streams[i];
    int source = stream.descriptor;
    if (stream.path != nullptr) {
      source = open(stream.path, stream.open_flags | O_CLOEXEC, 0600);
      if (source < 0) child_fails(status_pipe, 3);
    }
    if (source >= 0) {
      moved[i] = fcntl(source, F_DUPFD_CLOEXEC, 3);
      if (moved[i] < 0) child_fails(status_pipe, 4);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] >= 0) {
      if (dup2(moved[i], i) < 0) child_fails(status_pipe, 4);
    } else {
      close(i);
    }
  }
  if (plan.unprivileged && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                            setuid(kUnprivilegedId) != 0)) {
    child_fails(status_pipe, 5);
  }
  errno = 0;  // a hook that fails without a system error reports none
  if (plan.setup != nullptr && *plan.setup && !(*plan.setup)()) child_fails(status_pipe, 6);
  char* const* envp = plan.envp != nullptr ? plan.envp : environ;
  if (plan.argv != nullptr) {
    execve(plan.argv[0], plan.argv, envp);
  } else {
    char* const argv[] = {const_cast<char*>(program), nullptr};
    execve(program, argv, envp);
  }
  child_fails(status_pipe, 7);
}

// Starts the program as `plan` says. Returns its pid, or -1 with `problem`
// saying why and `status` the killed child's; waits until the exec has
// happened or failed, but no longer than `deadline` (a stream that blocks on
// open, such as a FIFO nobody opens, would wait forever: `hung` says so).
pid_t spawn(const ChildPlan& plan, Clock::time_point deadline, std::string& problem, bool& hung,
            int& status, pid_t* job_program = nullptr) {
  ignore_broken_pipes();
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) {
    problem = std::string("pipe2: ") + std::strerror(errno);
    return -1;
  }
  const char* program = program_path();
  pid_t child = fork();
  if (child == 0) {
    close(status_pipe[0]);
    become_program(plan, status_pipe[1], program);
  }
  close(status_pipe[1]);
  if (child < 0) {
    problem = std::string("fork: ") + std::strerror(errno);
    close(status_pipe[0]);
    return -1;
  }
  ChildFailure failure{};
  ssize_t count = -1;
  for (;;) {
    pollfd report = {status_pipe[0], POLLIN, 0};
    int ready = poll(&report, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    count = read(status_pipe[0], &failure, sizeof failure);
    if (count < 0 && errno == EINTR) continue;
    if (count == static_cast<ssize_t>(sizeof failure) && failure.step == kJobStarted) {
      if (job_program != nullptr) *job_program = failure.error;
      continue;  // the program's own report follows
    }
    break;
  }
  close(status_pipe[0]);
  if (count == 0) return child;  // the exec closed the pipe
  kill(child, SIGKILL);
  if (job_program != nullptr && *job_program > 0) kill(*job_program, SIGKILL);
  waitpid(child, &status, 0);
  if (count < 0) {
    hung = true;
    problem = "the child did not reach the exec in time";
  } else {
    problem = std::string("the child could not ") + kSteps[failure.step];
    if (failure.error != 0) problem += std::string(": ") + std::strerror(failure.error);
  }
  return -1;
}

// Plans the kinds of stream that need nothing of the harness while the
// program runs: closed, a file opened in the child, a descriptor of the test's.
void plan_plain_stream(const Stream& stream, int index, ChildStream& child) {
  if (stream.kind == StreamKind::kFile) {
    child.path = stream.path.c_str();
    child.open_flags = index == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  } else if (stream.kind == StreamKind::kDescriptor) {
    child.descriptor = stream.descriptor;
  }
}

// Ends a program that overran its time: its whole process group when it has
// one of its own, and the program itself.
void kill_run(pid_t child, bool own_group) {
  if (own_group) kill(-child, SIGKILL);
  kill(child, SIGKILL);
}

}  // namespace

const char* program_path() {
  const char* path = std::getenv("PHYSLAW_EXECUTABLE");
  return path != nullptr && *path != '\0' ? path : PHYSLAW_EXECUTABLE;
}

Outcome run_program(const Launch& launch) {
  Outcome outcome;
  const auto deadline = Clock::now() + launch.time_limit;
  std::string directory = launch.directory.string();
  ChildPlan plan;
  plan.directory = directory.c_str();
  plan.new_session = launch.new_session;
  plan.unprivileged = launch.unprivileged && geteuid() == 0;
  plan.setup = &launch.child_setup;
  // The wrapper's words and the program's path, made before the fork.
  std::vector<std::string> words = launch.wrapper;
  std::vector<char*> argv;
  if (!words.empty()) {
    words.emplace_back(program_path());
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    plan.argv = argv.data();
  }

  // The harness's ends: the input pipe's writing end, the output and error
  // pipes' reading ends. Whatever the child gets is closed here after the start.
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::vector<int> child_ends;
  auto fail = [&](const char* what) {
    outcome.problem = std::string(what) + ": " + std::strerror(errno);
    for (int fd : child_ends)
      close(fd);
    close_if_open(in_fd);
    close_if_open(out_fd);
    close_if_open(err_fd);
    return outcome;
  };
  const Stream* streams[3] = {&launch.input, &launch.output, &launch.error};
  int* own_ends[3] = {&in_fd, &out_fd, &err_fd};
  for (int i = 0; i < 3; ++i) {
    const Stream& stream = *streams[i];
    ChildStream& child = plan.streams[i];
    switch (stream.kind) {
      case StreamKind::kPipe:
      case StreamKind::kUnreadPipe: {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return fail("pipe2");
        int child_end = i == 0 ? ends[0] : ends[1];
        int own_end = i == 0 ? ends[1] : ends[0];
        child_ends.push_back(child_end);
        child.descriptor = child_end;
        if (stream.kind == StreamKind::kUnreadPipe ||
            (i == 0 && launch.feeds.empty() && !launch.keep_input_open)) {
          close(own_end);  // no reader, or nothing to write
        } else {
          *own_ends[i] = own_end;
          if (i == 0) fcntl(own_end, F_SETFL, O_NONBLOCK);
          if (i == 1 && launch.output_pipe_capacity != 0) {
            fcntl(child_end, F_SETPIPE_SZ, static_cast<int>(launch.output_pipe_capacity));
          }
          if (i == 1 && launch.output_prefill != 0) {
            const std::string fill(launch.output_prefill, '#');
            if (write(child_end, fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
              return fail("prefill the output pipe");
            }
          }
        }
        break;
      }
      case StreamKind::kTerminal:
        errno = EINVAL;
        return fail("a terminal stream needs TerminalRun");
      default:
        plan_plain_stream(stream, i, child);
        break;
    }
  }

  outcome.seeds.first = std::time(nullptr);
  bool hung = false;
  pid_t child = spawn(plan, deadline, outcome.problem, hung, outcome.status);
  for (int fd : child_ends)
    close(fd);
  if (child < 0) {
    close_if_open(in_fd);
    close_if_open(out_fd);
    close_if_open(err_fd);
    outcome.seeds.last = std::time(nullptr);
    if (hung) outcome.problem.clear();  // a hang is an outcome, not a harness problem
    return outcome;
  }

  // The program's end wakes the wait at once through a descriptor of the
  // process (where the system has one), so that neither a process that
  // holds the program's pipes open nor a timer slack that stretches the
  // wait's short timeouts delays noticing it.
  int exit_fd = -1;
#ifdef SYS_pidfd_open
  exit_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#endif
  const auto started = Clock::now();
  const auto read_from = started + launch.output_read_delay;
  std::size_t feed = 0;
  std::size_t fed = 0;  // bytes of the current feed written
  // Whether the current feed waits for its descriptor still, and when it is
  // due once it does not.
  auto gated = [&] { return feed < launch.feeds.size() && launch.feeds[feed].after_readable >= 0; };
  bool gate_closed = gated();
  auto feed_due = started + (launch.feeds.empty() ? milliseconds(0) : launch.feeds[0].wait);
  bool ended = false;
  std::vector<char> buffer(std::max<std::size_t>(launch.output_read_size, 1));
  std::size_t prefill_left = launch.output_prefill;  // still to drop from the output
  for (;;) {
    if (!ended) {
      pid_t done = waitpid(child, &outcome.status, WNOHANG);
      if (done == child) {
        ended = true;
        outcome.finished = true;
        outcome.seeds.last = std::time(nullptr);
        close_if_open(in_fd);
        close_if_open(exit_fd);
      }
    }
    if (ended && out_fd < 0 && err_fd < 0) break;
    if (Clock::now() >= deadline) break;
    if (in_fd >= 0 && feed == launch.feeds.size() && !launch.keep_input_open) close_if_open(in_fd);

    const auto now = Clock::now();
    int timeout = milliseconds_until(deadline);
    if (!ended) timeout = std::min(timeout, 2);
    pollfd fds[5] = {{-1, POLLOUT, 0},
                     {-1, POLLIN, 0},
                     {err_fd, POLLIN, 0},
                     {exit_fd, POLLIN, 0},
                     {-1, POLLIN, 0}};
    if (in_fd >= 0 && feed < launch.feeds.size()) {
      if (gate_closed) {
        fds[4].fd = launch.feeds[feed].after_readable;
      } else if (now >= feed_due) {
        fds[0].fd = in_fd;
      } else {
        timeout = std::min(timeout, milliseconds_until(feed_due));
      }
    }
    if (out_fd >= 0) {
      if (now >= read_from) {
        fds[1].fd = out_fd;
      } else {
        timeout = std::min(timeout, milliseconds_until(read_from));
      }
    }
    int ready = poll(fds, 5, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (fds[4].fd >= 0 && fds[4].revents != 0) {
      gate_closed = false;
      feed_due = Clock::now() + launch.feeds[feed].wait;
    }
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
      const std::string& bytes = launch.feeds[feed].bytes;
      ssize_t count = write(in_fd, bytes.data() + fed, bytes.size() - fed);
      if (count > 0) {
        fed += static_cast<std::size_t>(count);
        outcome.input_written += static_cast<std::size_t>(count);
      }
      if (count < 0 && errno != EAGAIN && errno != EINTR) {
        close_if_open(in_fd);  // the program closed its input
      } else if (fed == bytes.size()) {
        ++feed;
        fed = 0;
        gate_closed = gated();
        if (feed < launch.feeds.size()) feed_due = Clock::now() + launch.feeds[feed].wait;
      }
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* targets[2] = {&outcome.out, &outcome.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].fd < 0 || fds[i + 1].revents == 0) continue;
      ssize_t count = read(*readers[i], buffer.data(), buffer.size());
      if (count > 0) {
        std::size_t dropped = 0;
        if (i == 0) {
          dropped = std::min(prefill_left, static_cast<std::size_t>(count));
          prefill_left -= dropped;
        }
        targets[i]->append(buffer.data() + dropped, static_cast<std::size_t>(count) - dropped);
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_if_open(*readers[i]);
      }
    }
  }
  // A program that overran is killed before its input is closed: the end of
  // input would let it finish on its own, and then it would not have hung.
  if (!ended) {
    kill_run(child, launch.new_session);
    waitpid(child, &outcome.status, 0);
    outcome.seeds.last = std::time(nullptr);
  }
  close_if_open(exit_fd);
  close_if_open(in_fd);
  close_if_open(out_fd);
  close_if_open(err_fd);
  return outcome;
}

std::string describe_status(int status) {
  char text[96];
  if (WIFEXITED(status)) {
    std::snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    std::snprintf(text, sizeof text, "killed by signal %d (%s)", WTERMSIG(status),
                  strsignal(WTERMSIG(status)));
  } else if (WIFSTOPPED(status)) {
    std::snprintf(text, sizeof text, "stopped by signal %d", WSTOPSIG(status));
  } else {
    std::snprintf(text, sizeof text, "wait status %d", status);
  }
  return text;
}

bool ended_cleanly(const Outcome& outcome, std::string& why) {
  if (!outcome.problem.empty()) {
    why = "the test could not run the program: " + outcome.problem;
  } else if (!outcome.finished) {
    why = "hung: killed at the time limit";
  } else if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
    why = describe_status(outcome.status);
  } else if (!outcome.err.empty()) {
    why = "wrote to standard error: " + outcome.err;
  } else {
    return true;
  }
  return false;
}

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

bool set_file_size_limit(std::size_t bytes) {
  return set_resource_limit(RLIMIT_FSIZE, bytes);
}

bool set_resource_limit(int resource, std::size_t value) {
  rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

bool set_nonblocking(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool set_signal_disposition(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return sigaction(signal_number, &action, nullptr) == 0;
}

// ---------------------------------------------------------------------------
// Pseudo-terminals

PseudoTerminal::PseudoTerminal() {
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    master_ = -1;
    slave_ = -1;
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  termios cooked = settings();
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  tcsetattr(slave_, TCSANOW, &cooked);
  original_ = settings();
}

PseudoTerminal::~PseudoTerminal() {
  close_if_open(master_);
  close_if_open(slave_);
}

termios PseudoTerminal::settings() const {
  termios now = {};
  tcgetattr(slave_, &now);
  return now;
}

std::string PseudoTerminal::unread_input() {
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

TerminalRun::TerminalRun(TerminalLaunch launch) : launch_(std::move(launch)) {
  if (!terminal_.ok()) {
    note(std::string("openpty: ") + std::strerror(errno));
    return;
  }
  std::string directory = launch_.directory.string();
  ChildPlan plan;
  plan.directory = directory.c_str();
  plan.new_session = true;
  plan.controlling_terminal = terminal_.slave();
  plan.setup = &launch_.child_setup;
  plan.job = launch_.job;
  std::vector<char*> environment;  // made before the fork
  for (std::string& variable : launch_.environment)
    environment.push_back(variable.data());
  environment.push_back(nullptr);
  if (!launch_.environment.empty()) plan.envp = environment.data();
  int input_pipe[2] = {-1, -1};
  const Stream* streams[3] = {&launch_.input, &launch_.output, &launch_.error};
  for (int i = 0; i < 3; ++i) {
    const Stream& stream = *streams[i];
    ChildStream& child = plan.streams[i];
    switch (stream.kind) {
      case StreamKind::kTerminal:
        child.descriptor = terminal_.slave();
        break;
      case StreamKind::kPipe:
        if (i != 0) {
          note("only standard input can be a pipe in a terminal run");
          return;
        }
        // Written whole before the start: the answers must fit the pipe.
        if (pipe2(input_pipe, O_CLOEXEC) != 0 ||
            write(input_pipe[1], launch_.piped_input.data(), launch_.piped_input.size()) !=
                static_cast<ssize_t>(launch_.piped_input.size())) {
          note(std::string("input pipe: ") + std::strerror(errno));
          return;
        }
        close_if_open(input_pipe[1]);
        child.descriptor = input_pipe[0];
        break;
      case StreamKind::kUnreadPipe:
        note("an unread pipe is for run_program");
        return;
      default:
        plan_plain_stream(stream, i, child);
        break;
    }
  }
  started_at_ = std::time(nullptr);
  std::string problem;
  bool hung = false;
  pid_t job_program = -1;
  pid_ = spawn(plan, Clock::now() + launch_.patience, problem, hung, status_, &job_program);
  program_pid_ = launch_.job == Job::kSessionLeader ? pid_ : job_program;
  close_if_open(input_pipe[0]);
  if (pid_ < 0) note(problem);
}

TerminalRun::~TerminalRun() {
  if (pid_ > 0 && !ended_) {
    if (program_pid_ != pid_) kill(-program_pid_, SIGKILL);
    kill_run(pid_, true);
    waitpid(pid_, &status_, 0);
  }
}

SeedWindow TerminalRun::seeds() const {
  return SeedWindow{started_at_, ended_ ? ended_at_ : std::time(nullptr)};
}

void TerminalRun::note(std::string failure) {
  if (!failures_.empty()) failures_ += '\n';
  failures_ += failure;
}

bool TerminalRun::await_text(std::string_view text) {
  auto deadline = Clock::now() + launch_.patience;
  for (;;) {
    std::size_t found = transcript_.find(text, awaited_end_);
    if (found != std::string::npos) {
      awaited_end_ = found + text.size();
      return true;
    }
    if (!read_output(milliseconds_until(deadline))) {
      // Appended piece by piece: for "literal" + std::string&&, GCC 12 at -O3
      // warns of an overlapping copy that cannot happen (-Wrestrict).
      std::string failure = "\"";
      failure += text;
      failure += "\" did not appear; shown so far:\n";
      failure += transcript_;
      note(failure);
      return false;
    }
  }
}

bool TerminalRun::type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(terminal_.master(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      note(std::string("write to the terminal: ") + std::strerror(errno));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

bool TerminalRun::await_key_mode() {
  auto deadline = Clock::now() + launch_.patience;
  while (Clock::now() < deadline) {
    if ((terminal_.settings().c_lflag & ICANON) == 0) return true;
    read_output(2);
  }
  note("the terminal never left canonical mode; shown so far:\n" + transcript_);
  return false;
}

bool TerminalRun::signal(int signal_number) const {
  return program_pid_ > 0 && !ended_ && kill(program_pid_, signal_number) == 0;
}

namespace {

// The file `name` of process `pid` in /proc, open for reading; null when
// the process is gone.
std::FILE* open_proc_file(pid_t pid, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
  return std::fopen(path, "r");
}

// Whether process `pid` is stopped, by the state letter in /proc (a job's
// program is the shell's child, not the test's, so waitpid cannot tell).
bool process_stopped(pid_t pid) {
  std::FILE* file = open_proc_file(pid, "stat");
  if (file == nullptr) return false;
  char line[512];
  bool stopped = false;
  if (std::fgets(line, sizeof line, file) != nullptr) {
    const char* name_end = std::strrchr(line, ')');  // the name may hold blanks
    stopped = name_end != nullptr && (name_end[2] == 'T' || name_end[2] == 't');
  }
  std::fclose(file);
  return stopped;
}

// Whether process `pid` is asleep or stopped with no signal pending that it
// does not block, by /proc; true also when it is gone.
bool process_quiet(pid_t pid) {
  std::FILE* file = open_proc_file(pid, "status");
  if (file == nullptr) return true;
  char line[256];
  char state = '?';
  unsigned long long pending = 0;
  unsigned long long blocked = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long mask = 0;
    if (std::sscanf(line, "State: %c", &state) == 1) continue;
    if (std::sscanf(line, "SigPnd: %llx", &mask) == 1 ||
        std::sscanf(line, "ShdPnd: %llx", &mask) == 1) {
      pending |= mask;
    } else if (std::sscanf(line, "SigBlk: %llx", &mask) == 1) {
      blocked = mask;
    }
  }
  std::fclose(file);
  const bool asleep = state == 'S' || state == 'T' || state == 't' || state == 'Z' || state == 'X';
  return asleep && (pending & ~blocked) == 0;
}

}  // namespace

bool TerminalRun::poll_status() {
  if (ended_ || pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED);
  if (done != pid_) {
    if (program_pid_ != pid_) stopped_ = process_stopped(program_pid_);
    return false;
  }
  if (WIFSTOPPED(status)) {
    stopped_ = true;
  } else if (WIFCONTINUED(status)) {
    stopped_ = false;
  } else {
    status_ = status;
    ended_ = true;
    stopped_ = false;
    ended_at_ = std::time(nullptr);
  }
  return true;
}

bool TerminalRun::running() {
  while (poll_status()) {
  }
  return pid_ > 0 && !ended_;
}

bool TerminalRun::await_stopped() {
  auto deadline = Clock::now() + launch_.patience;
  while (running() && !stopped_) {
    if (Clock::now() >= deadline) {
      note("the program did not stop; shown so far:\n" + transcript_);
      return false;
    }
    read_output(2);
  }
  return stopped_;
}

bool TerminalRun::await_continued() {
  auto deadline = Clock::now() + launch_.patience;
  while (running() && stopped_) {
    if (Clock::now() >= deadline) {
      note("the program did not go on after the stop");
      return false;
    }
    read_output(2);
  }
  return running();
}

int TerminalRun::await_end() {
  auto deadline = Clock::now() + launch_.patience;
  while (running()) {
    if (Clock::now() >= deadline) {
      note("the program did not end; shown so far:\n" + transcript_);
      if (program_pid_ != pid_) kill(-program_pid_, SIGKILL);
      kill_run(pid_, true);
      waitpid(pid_, &status_, 0);
      ended_ = true;
      ended_at_ = std::time(nullptr);
      break;
    }
    read_output(2);
  }
  read_to_the_end();
  return status_;
}

// The terminal hands what is written to one side on to the other through
// the system's own queue of work, which a loaded machine may run late: a
// quiet moment is no proof that nothing more comes. So a mark is written
// to the terminal after the end, through an open file of its own that
// cannot block; it comes out after everything the program wrote, and the
// reading goes on until it does. A poll of the input side first makes the
// system deal with what was typed, so that its echo comes before the mark.
void TerminalRun::read_to_the_end() {
  static constexpr std::string_view kMark = "\x1b]physlaw-test-end\x07";
  pollfd input = {terminal_.slave(), POLLIN, 0};
  poll(&input, 1, 0);
  const std::size_t from = transcript_.size();
  bool marked = false;
  char name[128];
  if (ptsname_r(terminal_.master(), name, sizeof name) == 0) {
    const int side = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (side >= 0) {
      marked = write(side, kMark.data(), kMark.size()) == static_cast<ssize_t>(kMark.size());
      close(side);
    }
  }
  if (!marked) {
    while (read_output(20)) {
    }
    return;
  }
  const auto deadline = Clock::now() + launch_.patience;
  std::size_t found = std::string::npos;
  while ((found = transcript_.find(kMark, from)) == std::string::npos) {
    if (!read_output(milliseconds_until(deadline))) {
      note("the terminal's output did not come to its end");
      return;
    }
  }
  transcript_.erase(found, kMark.size());
}

std::string TerminalRun::await_after_awaited(std::size_t size) {
  const auto deadline = Clock::now() + launch_.patience;
  while (transcript_.size() - awaited_end_ < size && read_output(milliseconds_until(deadline))) {
  }
  return after_awaited();
}

bool TerminalRun::await_input_taken() {
  const auto deadline = Clock::now() + launch_.patience;
  for (;;) {
    // A poll makes the system hand on what was typed; the count after it is
    // what the program has not read.
    pollfd input = {terminal_.slave(), POLLIN, 0};
    poll(&input, 1, 0);
    int waiting = 0;
    if (ioctl(terminal_.slave(), FIONREAD, &waiting) != 0) {
      note(std::string("FIONREAD: ") + std::strerror(errno));
      return false;
    }
    if (waiting == 0) return true;
    if (!running() || Clock::now() >= deadline) {
      note("the program did not read what was typed");
      return false;
    }
    read_output(1);
  }
}

bool TerminalRun::await_quiet() {
  const auto deadline = Clock::now() + launch_.patience;
  while (running() && !process_quiet(program_pid_)) {
    if (Clock::now() >= deadline) {
      note("the program did not settle after a signal");
      return false;
    }
    read_output(1);
  }
  return true;
}

bool TerminalRun::read_output(int timeout_ms) {
  pollfd fd = {terminal_.master(), POLLIN, 0};
  int ready = poll(&fd, 1, timeout_ms);
  if (ready <= 0 || (fd.revents & POLLIN) == 0) return false;
  char buffer[4096];
  ssize_t count = read(terminal_.master(), buffer, sizeof buffer);
  if (count <= 0) return false;
  transcript_.append(buffer, static_cast<std::size_t>(count));
  return true;
}

}  // namespace physlaw::support
