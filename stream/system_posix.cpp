// The system calls under the byte streams on POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "contract/contract.h"
#include "stream/system.h"
#include "system_platform.h"

namespace physlaw::stream {

namespace {

using platform::kLargestTransfer;
using platform::LockAttempt;
using platform::OpenAttempt;

// Waits until `descriptor` (in non-blocking mode) is ready for `events`, or
// has hung up or failed, which the next read or write then reports. False
// when the wait itself fails.
bool wait_until_ready(int descriptor, short events) noexcept {
  pollfd entry = {descriptor, events, 0};
  for (;;) {
    if (poll(&entry, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// True when a failed read or write of `descriptor` may be tried again: it
// was interrupted, or the descriptor is non-blocking and now ready for
// `events`.
bool may_retry(int descriptor, short events) noexcept {
  if (errno == EINTR) return true;
  return (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(descriptor, events);
}

// Takes the advisory lock `kind` (LOCK_EX or LOCK_SH) within `patience`.
// False when another process keeps a conflicting one.
bool take_lock(int descriptor, int kind, platform::Patience& patience) noexcept {
  return platform::retry_while_busy(patience, [descriptor, kind] {
           for (;;) {
             if (flock(descriptor, kind | LOCK_NB) == 0) return LockAttempt::kTaken;
             if (errno != EINTR) break;
           }
           // Anything but a held lock means that there are no locks here
           // (ENOLCK, EOPNOTSUPP, ...).
           return errno == EWOULDBLOCK ? LockAttempt::kBusy : LockAttempt::kUnavailable;
         }) != LockAttempt::kBusy;
}

// Opens `path` with `flags` without waiting for anything (a FIFO's other end,
// a device's line) and without making a terminal the controlling one. An
// open that another process delays fails at once in non-blocking mode
// (EAGAIN: a lease that its holder is asked to give up, as a file server
// takes one), so it is tried again within `patience`. Returns the
// descriptor, or -1.
int open_without_waiting(const char* path, int flags, platform::Patience& patience) noexcept {
  int descriptor = -1;
  auto opened = platform::retry_while_busy(patience, [&] {
    do {
      descriptor = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) return OpenAttempt::kOpened;
    return errno == EAGAIN || errno == EWOULDBLOCK ? OpenAttempt::kBusy : OpenAttempt::kFailed;
  });
  return opened == OpenAttempt::kOpened ? descriptor : -1;
}

// Opens `path` as open_without_waiting does and keeps the descriptor only
// when it is a regular file, then clears the non-blocking mode and takes the
// lock `kind`, both within one patience. Returns -1 otherwise.
int open_regular_file(const char* path, int flags, int kind) noexcept {
  platform::Patience patience = platform::start_patience();
  int descriptor = open_without_waiting(path, flags, patience);
  if (descriptor < 0) return -1;
  struct stat status;
  int status_flags = fcntl(descriptor, F_GETFL);
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status_flags < 0 ||
      fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0 ||
      !take_lock(descriptor, kind, patience)) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

int open_for_writing(const char* path) noexcept {
  return open_regular_file(path, O_WRONLY | O_CREAT, LOCK_EX);
}

bool empty_file(int descriptor) noexcept {
  for (;;) {
    if (ftruncate(descriptor, 0) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int open_for_reading(const char* path) noexcept {
  return open_regular_file(path, O_RDONLY, LOCK_SH);
}

// An interrupted close has still released the descriptor, and retrying could
// close a descriptor opened meanwhile; only the other errors tell of lost
// data.
bool close_descriptor(int descriptor) noexcept {
  return close(descriptor) == 0 || errno == EINTR;
}

long read_some(int descriptor, void* buffer, std::size_t capacity) noexcept {
  if (capacity > kLargestTransfer) capacity = kLargestTransfer;
  for (;;) {
    ssize_t count = read(descriptor, buffer, capacity);
    if (count >= 0) return static_cast<long>(count);
    if (!may_retry(descriptor, POLLIN)) return -1;
  }
}

namespace platform {

std::size_t write_once(int descriptor, const char* bytes, std::size_t size) noexcept {
  PHYSLAW_ASSERT(size >= 1 && size <= kLargestTransfer);
  for (;;) {
    ssize_t count = write(descriptor, bytes, size);
    if (count >= 0) return static_cast<std::size_t>(count);  // 0: no progress, nothing more goes in
    if (!may_retry(descriptor, POLLOUT)) return 0;
  }
}

// nanosleep takes whole seconds and the nanoseconds below one second (more
// fails with EINVAL); a signal handled meanwhile leaves the rest to sleep.
void sleep_milliseconds(unsigned milliseconds) noexcept {
  timespec remaining = {static_cast<time_t>(milliseconds / 1000U),
                        static_cast<long>(milliseconds % 1000U) * 1000000L};
  int result;
  do {
    result = nanosleep(&remaining, &remaining);
  } while (result != 0 && errno == EINTR);
}

std::uint64_t monotonic_milliseconds() noexcept {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
}

}  // namespace platform

bool is_terminal(int descriptor) noexcept {
  return isatty(descriptor) != 0;
}

void use_standard_stream_mode(int) noexcept {}

}  // namespace physlaw::stream
