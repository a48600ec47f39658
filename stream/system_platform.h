#pragma once

// The parts of the system calls that each platform's file provides to the
// shared ones in system.cpp. Private to the stream library.

#include <cstddef>

namespace physlaw::stream::platform {

// One read or write of at most 1 GiB keeps the count within every type.
inline constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// How long a lock that another process holds is waited for.
inline constexpr unsigned kLockPatienceMilliseconds = 5000;

// One write of 1 to kLargestTransfer bytes. Returns how many bytes it
// wrote, or 0 when nothing more goes in (an error, or no progress). An
// interrupted write is retried, and on a descriptor in non-blocking mode it
// waits until there is room.
[[nodiscard]] std::size_t write_once(int descriptor, const char* bytes, std::size_t size);

// Sleeps for `milliseconds`, any number of them, however often a signal
// interrupts the sleep.
void sleep_milliseconds(unsigned milliseconds);

// What one attempt to take a lock found.
enum class LockAttempt {
  kTaken,
  kBusy,         // another process holds a conflicting lock
  kUnavailable,  // the file system has no locks: the file is used without one
};

// Calls `attempt` until it takes the lock or finds that there are none,
// waiting with short, growing pauses for a lock another process holds, at
// most kLockPatienceMilliseconds. False when the lock stays taken.
template <class Attempt>
bool wait_for_lock(Attempt attempt) {
  unsigned waited = 0;
  unsigned step = 1;
  for (;;) {
    if (attempt() != LockAttempt::kBusy) return true;
    if (waited >= kLockPatienceMilliseconds) return false;
    sleep_milliseconds(step);
    waited += step;
    step = step < 32 ? 2 * step : 50;
  }
}

}  // namespace physlaw::stream::platform
