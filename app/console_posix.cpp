// Console services on POSIX systems: the key wait reads the controlling
// terminal (/dev/tty) in non-canonical mode, and whatever ends or interrupts
// the wait puts the terminal's settings back first.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "app/console.h"

namespace physlaw::app {

namespace {

// What the signal handlers need to put the terminal back, and to put the
// wait's mode back after a stop. A handler can reach nothing else, so this is
// the one piece of state outside the generator. It is filled before
// `wait_phase` becomes non-zero, which tells the handlers that a wait runs and
// which of its two modes is in force: 1 for the first byte of a key, 2 for
// the bytes that follow it.
struct WaitTerminal {
  int descriptor;
  termios original;
  termios modes[2];
};
WaitTerminal wait_terminal;
volatile sig_atomic_t wait_phase = 0;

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

bool is_ending_signal(int signal_number) {
  for (int ending : kEndingSignals) {
    if (ending == signal_number) return true;
  }
#ifdef SIGRTMIN
  return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
#else
  return false;
#endif
}

// The signals the wait handles: the ending ones, SIGTSTP and SIGCONT.
bool is_wait_signal(int signal_number) {
  return is_ending_signal(signal_number) || signal_number == SIGTSTP || signal_number == SIGCONT;
}

// The handlers call only async-signal-safe functions, and keep errno for the
// code they interrupt.

// True while the process is in the terminal's foreground process group. Only
// then are the terminal's settings its to change: a background copy (stopped
// and sent on with `bg`, say) finds the settings of whatever program holds
// the terminal now, and what it saved would overwrite them. The settings it
// gave back when it left the foreground are the user's already.
bool in_foreground(int descriptor) {
  return tcgetpgrp(descriptor) == getpgrp();
}

// Gives the terminal its settings from before the wait, in the foreground
// only.
void restore_terminal() {
  if (wait_phase != 0 && in_foreground(wait_terminal.descriptor)) {
    tcsetattr(wait_terminal.descriptor, TCSANOW, &wait_terminal.original);
  }
}

// Puts the mode of the wait's phase back, but only while the process is in
// the terminal's foreground process group: in the background the change
// would stop it, and the next read stops it anyway until it is brought back.
void resume_wait_mode() {
  sig_atomic_t phase = wait_phase;
  if (phase != 0 && in_foreground(wait_terminal.descriptor)) {
    tcsetattr(wait_terminal.descriptor, TCSANOW, &wait_terminal.modes[phase - 1]);
  }
}

// Restores the terminal, then lets the signal end the process as it would
// have without the handler (installed with SA_RESETHAND and SA_NODEFER, so
// the raised signal meets the default action at once). Should the default
// action of some system not end the process after all, the wait goes on as
// before.
extern "C" void restore_and_end(int signal_number);

// SIGTSTP from outside (the terminal's own suspend key is an ordinary key
// during the wait): restores the terminal, then stops the process with the
// default action. Once the process goes on, the handler is installed again
// and the wait's mode put back (SIGCONT does that too, but a process whose
// process group has no parent shell is not stopped at all).
extern "C" void restore_and_stop(int);

void install(int signal_number, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  // A handler's tcsetattr from a background process group must not stop it.
  sigaddset(&action.sa_mask, SIGTTOU);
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
void restore_and_raise(int signal_number, void (*handler)(int)) {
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

extern "C" void restore_and_stop(int) {
  restore_and_raise(SIGTSTP, restore_and_stop);
}

// SIGCONT (after `fg`, or after a stop the process could not catch): the
// terminal goes back into the wait's mode.
extern "C" void resume_wait(int) {
  int saved_errno = errno;
  resume_wait_mode();
  errno = saved_errno;
}

// The handlers of one wait and the dispositions they replaced. A signal that
// was ignored when the wait began stays ignored.
struct WaitHandlers {
  sigset_t handled;  // with SIGTTOU, for blocking them all around changes
  bool installed[NSIG];
  struct sigaction previous[NSIG];
};

void install_handlers(WaitHandlers& handlers) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    handlers.installed[signal_number] = false;
    if (!is_wait_signal(signal_number)) continue;
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) continue;  // reserved by the system
    if (signal_number != SIGCONT && current.sa_handler == SIG_IGN) continue;
    if (is_ending_signal(signal_number)) {
      install(signal_number, restore_and_end, kOnceUnblocked, &handlers.previous[signal_number]);
    } else if (signal_number == SIGTSTP) {
      install(signal_number, restore_and_stop, kOnceUnblocked, &handlers.previous[signal_number]);
    } else {
      install(signal_number, resume_wait, 0, &handlers.previous[signal_number]);
    }
    handlers.installed[signal_number] = true;
  }
}

void remove_handlers(const WaitHandlers& handlers) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (handlers.installed[signal_number]) {
      sigaction(signal_number, &handlers.previous[signal_number], nullptr);
    }
  }
}

// Every signal the wait handles, and SIGTTOU.
void fill_handled(sigset_t& handled) {
  sigemptyset(&handled);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (is_wait_signal(signal_number) || signal_number == SIGTTOU)
      sigaddset(&handled, signal_number);
  }
}

// Reads one byte; false when the terminal delivers none (hang-up, the
// timeout of a follower read, or a read from the background that the system
// refuses). Reads that a signal interrupts are retried, in the mode that is
// in force after the handler.
bool read_key_byte(int descriptor, unsigned char& byte) {
  for (;;) {
    ssize_t count = read(descriptor, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && errno == EINTR) continue;
    return false;
  }
}

// Consumes the bytes that follow the first byte of one key press: the rest
// of an escape sequence (CSI "ESC [ ... final", SS3 "ESC O x", the Linux
// console's "ESC [ [ x", or Alt with a key) or of a UTF-8 character. They
// arrive together with the first byte, so each is awaited for at most a
// tenth of a second (the wait's second mode); a lone Escape key ends after
// that.
void consume_rest_of_key(int descriptor, unsigned char first) {
  wait_phase = 2;
  tcsetattr(descriptor, TCSANOW, &wait_terminal.modes[1]);
  unsigned char byte;
  if (first == 0x1B) {
    if (!read_key_byte(descriptor, byte)) return;
    if (byte == 'O') {
      read_key_byte(descriptor, byte);
    } else if (byte == '[') {
      if (!read_key_byte(descriptor, byte)) return;
      if (byte == '[') {
        read_key_byte(descriptor, byte);
        return;
      }
      // Parameter and intermediate bytes (0x20 to 0x3F) up to the final byte.
      while (byte >= 0x20 && byte <= 0x3F && read_key_byte(descriptor, byte)) {
      }
    }
    return;
  }
  int followers = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  for (int i = 0; i < followers && read_key_byte(descriptor, byte); ++i) {
  }
}

// The controlling terminal, for the key wait: /dev/tty, or when that cannot
// be opened (no descriptor left: EMFILE, ENFILE) the first standard
// descriptor, 0, 1 or 2, that is the controlling terminal (tcgetpgrp
// succeeds only there). `opened` says whether the descriptor was opened here
// and so is closed again; a standard one stays open. -1 when there is none.
int controlling_terminal(bool& opened) {
  int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  opened = descriptor >= 0;
  if (opened) return descriptor;
  for (int standard = 0; standard <= 2; ++standard) {
    if (isatty(standard) != 0 && tcgetpgrp(standard) >= 0) return standard;
  }
  return -1;
}

// Closes the descriptor of controlling_terminal when it was opened there.
void release_terminal(int descriptor, bool opened) {
  if (opened) close(descriptor);
}

}  // namespace

// Neither a write to a closed pipe nor one past the file-size limit ends the
// program: both fail with an error instead (EPIPE, EFBIG).
void prepare_console() {
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
}

// A process outside the terminal's foreground process group (a background
// job) cannot read a key without being stopped, so it does not wait and
// leaves the terminal as it is. Otherwise the handlers are installed and the
// terminal switched with every handled signal blocked, and the same on the
// way back, so that no signal can meet the two half done.
void wait_for_key() {
  bool opened = false;
  int descriptor = controlling_terminal(opened);
  if (descriptor < 0) return;
  termios original;
  if (!in_foreground(descriptor) || tcgetattr(descriptor, &original) != 0) {
    release_terminal(descriptor, opened);
    return;
  }

  // One byte at a time, no echo; Ctrl-C, Ctrl-Z, Ctrl-S and the like are keys
  // like any other. TCSANOW keeps the keys already queued.
  termios raw = original;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  termios followers = raw;
  followers.c_cc[VMIN] = 0;
  followers.c_cc[VTIME] = 1;

  WaitHandlers handlers;
  fill_handled(handlers.handled);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handlers.handled, &before);
  wait_terminal = WaitTerminal{descriptor, original, {raw, followers}};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  wait_phase = 1;
  install_handlers(handlers);
  bool switched = tcsetattr(descriptor, TCSANOW, &raw) == 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);

  unsigned char first;
  if (switched && read_key_byte(descriptor, first)) consume_rest_of_key(descriptor, first);

  sigprocmask(SIG_BLOCK, &handlers.handled, nullptr);
  restore_terminal();
  wait_phase = 0;
  remove_handlers(handlers);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  release_terminal(descriptor, opened);
}

}  // namespace physlaw::app
