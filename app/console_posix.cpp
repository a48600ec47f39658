// Console services on POSIX systems: the key wait reads the controlling
// terminal (/dev/tty) in non-canonical mode, and whatever ends or interrupts
// the wait puts the terminal's settings back first.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "app/console.h"

namespace physlaw::app {

namespace {

// What the signal handlers need to put the terminal back, and to put the
// wait's mode back after a stop. A handler is handed nothing but the signal's
// number, so this, with `wait_phase`, the handlers' table and their stack
// below, is the program's one state at namespace scope: everything else the
// run works with (the generator, the records, the streams' and the record
// file's buffers) is its entry's and passed down. It is filled before
// `wait_phase` becomes non-zero, which tells the handlers that a wait runs and
// which of its two modes is in force: 1 for the first byte of a key, 2 for
// the bytes that follow it. `original` holds the settings to give back: those
// found when the wait began or, after a stop, those found when the process
// went on in the foreground (what the user set meanwhile is theirs).
struct WaitTerminal {
  int descriptor;
  termios original;
  termios modes[2];
};
WaitTerminal wait_terminal;
volatile sig_atomic_t wait_phase = 0;

// The handlers of one wait and the dispositions they replaced, static as the
// rest of the wait's state: NSIG `struct sigaction` take about 10 KiB, more
// than a small stack can spare. A signal that was ignored when the wait began
// stays ignored.
struct WaitHandlers {
  sigset_t handled;  // for blocking them all around changes
  bool installed[NSIG];
  struct sigaction previous[NSIG];
};
WaitHandlers wait_handlers;

// The handlers run on a stack of their own, so that a signal that comes while
// the program's stack is nearly used up still finds room for its frame and
// its handler. 64 KiB hold the largest signal frame of today's processors
// (their vector registers included) many times over.
constexpr std::size_t kHandlerStackSize = std::size_t{64} * 1024;
alignas(16) unsigned char handler_stack[kHandlerStackSize];

// The catchable signals whose default action ends the process (the
// real-time signals are added at run time). SIGPIPE and SIGXFSZ are not
// among them: the program ignores both all the time.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

bool is_ending_signal(int signal_number) noexcept {
  for (int ending : kEndingSignals) {
    if (ending == signal_number) return true;
  }
#ifdef SIGRTMIN
  return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
#else
  return false;
#endif
}

// The stop signals that can be caught: from outside (`kill -TSTP`), or from
// the terminal's driver for a background process (SIGTTIN, SIGTTOU).
bool is_stop_signal(int signal_number) noexcept {
  return signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU;
}

// The signals the wait handles: the ending ones, the stop signals and
// SIGCONT.
bool is_wait_signal(int signal_number) noexcept {
  return is_ending_signal(signal_number) || is_stop_signal(signal_number) ||
         signal_number == SIGCONT;
}

// The wait's two modes made from the user's settings `user`: one byte at a
// time, no echo; Ctrl-C, Ctrl-Z, Ctrl-S and the like are keys like any other.
// The second mode awaits each byte that follows a key's first for a tenth of
// a second.
void make_wait_modes(const termios& user, termios (&modes)[2]) noexcept {
  termios raw = user;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  modes[0] = raw;
  modes[1] = raw;
  modes[1].c_cc[VMIN] = 0;
  modes[1].c_cc[VTIME] = 1;
}

// True when `a` and `b` are the same settings: modes, flags and control
// characters. (Every field is compared whatever the others hold: the bits
// that differ are gathered, not looked for.)
bool same_settings(const termios& a, const termios& b) noexcept {
  tcflag_t differences = (a.c_iflag ^ b.c_iflag) | (a.c_oflag ^ b.c_oflag) |
                         (a.c_cflag ^ b.c_cflag) | (a.c_lflag ^ b.c_lflag);
  for (std::size_t index = 0; index < NCCS; ++index)
    differences |= static_cast<tcflag_t>(a.c_cc[index] ^ b.c_cc[index]);
  return differences == 0;
}

// The handlers call only async-signal-safe functions, and keep errno for the
// code they interrupt.

// True while the process is in the terminal's foreground process group. Only
// then are the terminal's settings its to change: a background copy (stopped
// and sent on with `bg`, say) finds the settings of whatever program holds
// the terminal now, and what it saved would overwrite them. The settings it
// gave back when it left the foreground are the user's already.
bool in_foreground(int descriptor) noexcept {
  return tcgetpgrp(descriptor) == getpgrp();
}

// Gives the terminal its settings from before the wait, in the foreground
// only.
void restore_terminal() noexcept {
  if (wait_phase != 0 && in_foreground(wait_terminal.descriptor)) {
    tcsetattr(wait_terminal.descriptor, TCSANOW, &wait_terminal.original);
  }
}

// Puts the mode of the wait's phase back, but only while the process is in
// the terminal's foreground process group: in the background the change
// would stop it, and the next read stops it anyway until it is brought back.
// Settings found there that are not one of the wait's own modes are the
// user's, as the shell gave them back or as the user changed them while the
// process was stopped: they become the ones to give back, and the wait's
// modes are made from them anew. (The wait's own modes are still in force
// after a stop that no handler saw, SIGSTOP under a shell that leaves the
// terminal as it was.)
void resume_wait_mode() noexcept {
  sig_atomic_t phase = wait_phase;
  if (phase == 0 || !in_foreground(wait_terminal.descriptor)) return;
  termios found;
  if (tcgetattr(wait_terminal.descriptor, &found) == 0 &&
      !same_settings(found, wait_terminal.modes[0]) &&
      !same_settings(found, wait_terminal.modes[1])) {
    wait_terminal.original = found;
    make_wait_modes(found, wait_terminal.modes);
  }
  tcsetattr(wait_terminal.descriptor, TCSANOW, &wait_terminal.modes[phase - 1]);
}

// Restores the terminal, then lets the signal end the process as it would
// have without the handler (installed with SA_RESETHAND and SA_NODEFER, so
// the raised signal meets the default action at once). Should the default
// action of some system not end the process after all, the wait goes on as
// before.
extern "C" void restore_and_end(int signal_number);

// A stop signal (SIGTSTP from outside, SIGTTIN or SIGTTOU; the terminal's
// own suspend key is an ordinary key during the wait): restores the terminal,
// then stops the process with the default action. Once the process goes on,
// the handler is installed again and the wait's mode put back (SIGCONT does
// that too, but a process whose process group has no parent shell is not
// stopped at all).
extern "C" void restore_and_stop(int signal_number);

void install(int signal_number, void (*handler)(int), int flags,
             struct sigaction* previous) noexcept {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // A handler's tcsetattr from a background process group must not stop it;
  // the handler of SIGTTOU itself must meet the signal it raises.
  if (signal_number != SIGTTOU) sigaddset(&action.sa_mask, SIGTTOU);
  // SIGCONT waits until a handler has ended (it still continues a stopped
  // process): otherwise its handler would put the wait's mode back inside
  // the stop handler before that handler is installed again, and a second
  // SIGTSTP in that moment would stop the process with the terminal left in
  // the wait's mode.
  sigaddset(&action.sa_mask, SIGCONT);
  sigaction(signal_number, &action, previous);
}

constexpr int kOnceUnblocked = static_cast<int>(SA_RESETHAND | SA_NODEFER);

// The body of both handlers: restores the terminal, raises `signal_number`
// to meet its default action, and should the process go on, installs
// `handler` for it again and puts the wait's mode back.
void restore_and_raise(int signal_number, void (*handler)(int)) noexcept {
  int saved_errno = errno;
  restore_terminal();
  (void)raise(signal_number);
  install(signal_number, handler, kOnceUnblocked, nullptr);
  resume_wait_mode();
  errno = saved_errno;
}

extern "C" void restore_and_end(int signal_number) {
  restore_and_raise(signal_number, restore_and_end);
}

extern "C" void restore_and_stop(int signal_number) {
  restore_and_raise(signal_number, restore_and_stop);
}

// SIGCONT (after `fg`, or after a stop the process could not catch): the
// terminal goes back into the wait's mode.
extern "C" void resume_wait(int) {
  int saved_errno = errno;
  resume_wait_mode();
  errno = saved_errno;
}

// Installs the wait's handlers and keeps the dispositions they replace in
// `handlers`.
void install_handlers(WaitHandlers& handlers) noexcept {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    handlers.installed[signal_number] = false;
    if (!is_wait_signal(signal_number)) continue;
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) continue;  // reserved by the system
    if (signal_number != SIGCONT && current.sa_handler == SIG_IGN) continue;
    if (is_ending_signal(signal_number)) {
      install(signal_number, restore_and_end, kOnceUnblocked, &handlers.previous[signal_number]);
    } else if (is_stop_signal(signal_number)) {
      install(signal_number, restore_and_stop, kOnceUnblocked, &handlers.previous[signal_number]);
    } else {
      install(signal_number, resume_wait, 0, &handlers.previous[signal_number]);
    }
    handlers.installed[signal_number] = true;
  }
}

// Puts back the dispositions that install_handlers replaced.
void remove_handlers(const WaitHandlers& handlers) noexcept {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (handlers.installed[signal_number]) {
      sigaction(signal_number, &handlers.previous[signal_number], nullptr);
    }
  }
}

// Every signal the wait handles (SIGTTOU among them, which a change of the
// terminal's settings from the background would raise).
void fill_handled(sigset_t& handled) noexcept {
  sigemptyset(&handled);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (is_wait_signal(signal_number)) sigaddset(&handled, signal_number);
  }
}

// How long each byte that follows a key's first is awaited: a tenth of a
// second, as the wait's second mode says (VTIME 1).
constexpr int kFollowerMilliseconds = 100;

// Waits until `descriptor`, in non-blocking mode, has a byte to read (or has
// hung up, which the next read reports), for at most `milliseconds` (-1: for
// as long as it takes). False when the time ran out or the wait failed. A
// signal that interrupts the wait counts as ready, so that the read is tried
// again in the mode in force after the handler.
bool await_key_byte(int descriptor, int milliseconds) noexcept {
  pollfd entry = {descriptor, POLLIN, 0};
  int ready = poll(&entry, 1, milliseconds);
  return ready > 0 || (ready < 0 && errno == EINTR);
}

// Reads one byte; false when the terminal delivers none (hang-up, the
// timeout of a follower read, or a read from the background that the system
// refuses). Reads that a signal interrupts are retried, in the mode that is
// in force after the handler. On a terminal left in non-blocking mode (a
// standard stream that a crashed program left so: its flags are shared, and
// stay as they are) "no byte now" is waited out with poll, as long as the
// mode's own wait would take: `milliseconds`, -1 for the first byte.
bool read_key_byte(int descriptor, unsigned char& byte, int milliseconds) noexcept {
  for (;;) {
    ssize_t count = read(descriptor, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        await_key_byte(descriptor, milliseconds)) {
      continue;
    }
    return false;
  }
}

// Reads a byte that follows the first byte of a key.
bool read_follower(int descriptor, unsigned char& byte) noexcept {
  return read_key_byte(descriptor, byte, kFollowerMilliseconds);
}

// Consumes the bytes that follow the first byte of one key press: the rest
// of an escape sequence (CSI "ESC [ ... final", SS3 "ESC O x", the Linux
// console's "ESC [ [ x", or Alt with a key) or of a UTF-8 character. They
// arrive together with the first byte, so each is awaited for at most a
// tenth of a second (the wait's second mode, switched to with the handled
// signals blocked, since a handler may make the modes anew); a lone Escape
// key ends after that.
void consume_rest_of_key(int descriptor, unsigned char first) noexcept {
  sigset_t before;
  sigprocmask(SIG_BLOCK, &wait_handlers.handled, &before);
  wait_phase = 2;
  tcsetattr(descriptor, TCSANOW, &wait_terminal.modes[1]);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  unsigned char byte;
  if (first == 0x1B) {
    if (!read_follower(descriptor, byte)) return;
    if (byte == 'O') {
      read_follower(descriptor, byte);
    } else if (byte == '[') {
      if (!read_follower(descriptor, byte)) return;
      if (byte == '[') {
        read_follower(descriptor, byte);
        return;
      }
      // Parameter and intermediate bytes (0x20 to 0x3F) up to the final byte.
      while (byte >= 0x20 && byte <= 0x3F && read_follower(descriptor, byte)) {
      }
    }
    return;
  }
  int followers = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  for (int i = 0; i < followers && read_follower(descriptor, byte); ++i) {
  }
}

// The controlling terminal, for the key wait: /dev/tty, or when that cannot
// be opened (no descriptor left, EMFILE or ENFILE, or any other error) the
// first standard
// descriptor, 0, 1 or 2, that is the controlling terminal (tcgetpgrp
// succeeds only there). `opened` says whether the descriptor was opened here
// and so is closed again; a standard one stays open. -1 when there is none.
int controlling_terminal(bool& opened) noexcept {
  int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  opened = descriptor >= 0;
  if (opened) return descriptor;
  for (int standard = 0; standard <= 2; ++standard) {
    if (isatty(standard) != 0 && tcgetpgrp(standard) >= 0) return standard;
  }
  return -1;
}

// Makes handler_stack the stack the handlers run on; `before` receives the
// one it replaces. False when the system refuses (the handlers then run on
// the program's stack).
bool use_handler_stack(stack_t& before) noexcept {
  stack_t own = {};
  own.ss_sp = handler_stack;
  own.ss_size = sizeof handler_stack;
  return sigaltstack(&own, &before) == 0;
}

// Closes the descriptor of controlling_terminal when it was opened there.
void release_terminal(int descriptor, bool opened) noexcept {
  if (opened) close(descriptor);
}

}  // namespace

// Neither a write to a closed pipe nor one past the file-size limit ends the
// program: both fail with an error instead (EPIPE, EFBIG). The timer slack,
// which a child inherits (a service manager may set it to seconds), is made
// the least there is, so that no sleep or timed wait ends later than asked:
// the record file's patience of five seconds and the tenth of a second
// awaited for the rest of a key hold as stated.
void prepare_console() noexcept {
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
#ifdef PR_SET_TIMERSLACK
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // 1 ns; 0 would restore the inherited one
#endif
}

// A process outside the terminal's foreground process group (a background
// job) cannot read a key without being stopped, so it does not wait and
// leaves the terminal as it is. Otherwise the handlers are installed and the
// terminal switched with every handled signal blocked, and the same on the
// way back, so that no signal can meet the two half done.
void wait_for_key() noexcept {
  bool opened = false;
  int descriptor = controlling_terminal(opened);
  if (descriptor < 0) return;
  termios original;
  if (!in_foreground(descriptor) || tcgetattr(descriptor, &original) != 0) {
    release_terminal(descriptor, opened);
    return;
  }

  fill_handled(wait_handlers.handled);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &wait_handlers.handled, &before);
  wait_terminal.descriptor = descriptor;
  wait_terminal.original = original;
  make_wait_modes(original, wait_terminal.modes);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  wait_phase = 1;
  stack_t handler_stack_before;
  bool own_stack = use_handler_stack(handler_stack_before);
  install_handlers(wait_handlers);
  // TCSANOW keeps the keys already queued.
  bool switched = tcsetattr(descriptor, TCSANOW, &wait_terminal.modes[0]) == 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);

  unsigned char first;
  if (switched && read_key_byte(descriptor, first, -1)) consume_rest_of_key(descriptor, first);

  sigprocmask(SIG_BLOCK, &wait_handlers.handled, nullptr);
  restore_terminal();
  wait_phase = 0;
  remove_handlers(wait_handlers);
  if (own_stack) sigaltstack(&handler_stack_before, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  release_terminal(descriptor, opened);
}

}  // namespace physlaw::app
