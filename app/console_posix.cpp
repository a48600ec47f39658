// Console services on POSIX systems: the key wait reads the controlling
// terminal (/dev/tty) in non-canonical mode.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "app/console.h"

namespace physlaw::app {

namespace {

// What a signal handler needs to put the terminal back. A handler can reach
// nothing else, so this is the one piece of state outside the generator; it
// is set only while the wait runs.
struct SavedTerminal {
  int descriptor;
  termios settings;
};
SavedTerminal saved_terminal;
volatile sig_atomic_t terminal_saved = 0;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Restores the terminal, then lets the signal end the process as it would
// have without the handler (the handler was installed with SA_RESETHAND).
extern "C" void restore_and_reraise(int signal_number) {
  if (terminal_saved != 0) tcsetattr(saved_terminal.descriptor, TCSANOW, &saved_terminal.settings);
  (void)raise(signal_number);
}

// Reads one byte; false when the terminal delivers none (hang-up, or the
// timeout of a follower read). Reads that a signal interrupts are retried.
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
// tenth of a second; a lone Escape key ends after that.
void consume_rest_of_key(int descriptor, termios settings, unsigned char first) {
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 1;
  tcsetattr(descriptor, TCSANOW, &settings);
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

}  // namespace

void prepare_console() {
  (void)signal(SIGPIPE, SIG_IGN);
}

void wait_for_key() {
  int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return;
  termios original;
  if (tcgetattr(descriptor, &original) != 0) {
    close(descriptor);
    return;
  }

  struct sigaction handler = {};
  handler.sa_handler = restore_and_reraise;
  handler.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  sigemptyset(&handler.sa_mask);
  struct sigaction previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];
  saved_terminal = SavedTerminal{descriptor, original};
  terminal_saved = 1;
  for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    sigaction(kEndingSignals[i], &handler, &previous[i]);
  }

  // One byte at a time, no echo; Ctrl-C, Ctrl-Z, Ctrl-S and the like are keys
  // like any other. TCSANOW keeps the keys already queued.
  termios raw = original;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(descriptor, TCSANOW, &raw) == 0) {
    unsigned char first;
    if (read_key_byte(descriptor, first)) consume_rest_of_key(descriptor, raw, first);
    tcsetattr(descriptor, TCSANOW, &original);
  }

  for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    sigaction(kEndingSignals[i], &previous[i], nullptr);
  }
  terminal_saved = 0;
  close(descriptor);
}

}  // namespace physlaw::app
