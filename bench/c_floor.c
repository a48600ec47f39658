/* The floor of one piped run: a C program that makes the system calls of
   the program's run, in its order, and does nothing else. It ignores
   SIGPIPE and SIGXFSZ and sets the timer slack, asks whether the standard
   streams are terminals, reads the answers in one read of a quarter
   mebibyte, writes data.txt (open, mode and type checks, lock, empty, one
   write of a whole file's size, close), reads it back (open, checks, lock,
   one read, close), writes the dialogue in one write of its size, and looks
   for a terminal as the key wait does. Its bytes are filler: no formatting,
   no reading rules. What a run of the program costs above this is its own
   work and its libraries' start-up. It is no part of the program:
   tools/run_cost.sh compiles it with gcc -O2, dynamically linked and
   static, and times and counts it next to the program. */

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

/* The sizes of a typical run: data.txt's fifteen records and the dialogue
   with one record read back. */
enum { kFileBytes = 1143, kDialogueBytes = 873 };

static unsigned char input[262144];
static char file_bytes[kFileBytes];
static char dialogue[kDialogueBytes];
static char read_back[16384];

/* What the program does to a descriptor it opened: takes it out of
   non-blocking mode and checks that it is a regular file. */
static int check_file(int file) {
  struct stat status;
  int flags = fcntl(file, F_GETFL);
  if (flags < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int main(void) {
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  (void)isatty(0);
  (void)isatty(1);
  if (read(0, input, sizeof input) < 0) return 1;
  for (int i = 0; i < kFileBytes; ++i)
    file_bytes[i] = 'x';

  int file = open("data.txt", O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (file < 0 || !check_file(file)) return 1;
  if (flock(file, LOCK_EX | LOCK_NB) != 0 || ftruncate(file, 0) != 0 ||
      write(file, file_bytes, sizeof file_bytes) != (ssize_t)sizeof file_bytes) {
    return 1;
  }
  if (close(file) != 0) return 1;

  file = open("data.txt", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0 || !check_file(file)) return 1;
  if (flock(file, LOCK_SH | LOCK_NB) != 0 || read(file, read_back, sizeof read_back) < 0) return 1;
  (void)close(file);

  for (int i = 0; i < kDialogueBytes; ++i)
    dialogue[i] = read_back[i % kFileBytes];
  if (write(1, dialogue, sizeof dialogue) != (ssize_t)sizeof dialogue) return 1;

  /* The key wait's look for a terminal: there is none in a new session. */
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) (void)close(terminal);
  (void)isatty(0);
  (void)isatty(1);
  (void)isatty(2);
  return 0;
}
