#pragma once

// The parts of the system calls that each platform's file provides to the
// shared ones in system.cpp. Private to the stream library and its tests.

#include <cstddef>
#include <cstdint>

namespace physlaw::stream::platform {

// One read or write of at most 1 GiB keeps the count within every type.
inline constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// How long an open or a lock that another process delays is waited for, in
// all, on the monotonic clock.
inline constexpr unsigned kPatienceMilliseconds = 5000;

// One write of 1 to kLargestTransfer bytes (asserted). Returns how many bytes it
// wrote, or 0 when nothing more goes in (an error, or no progress). An
// interrupted write is retried, and on a descriptor in non-blocking mode it
// waits until there is room.
[[nodiscard]] std::size_t write_once(int descriptor, const char* bytes, std::size_t size) noexcept;

// Sleeps for `milliseconds`, any number of them, however often a signal
// interrupts the sleep.
void sleep_milliseconds(unsigned milliseconds) noexcept;

// Milliseconds on a clock that only goes forward, from a fixed point of the
// system's (POSIX CLOCK_MONOTONIC, Windows GetTickCount64). Neither a change
// of the calendar time nor a stretched sleep (a timer slack, a busy system)
// moves the patience's deadline.
std::uint64_t monotonic_milliseconds() noexcept;

// What one attempt to open a file found.
enum class OpenAttempt {
  kOpened,
  kBusy,    // another process delays the open (a lease, a sharing mode)
  kFailed,  // the file cannot be opened
};

// What one attempt to take a lock found.
enum class LockAttempt {
  kTaken,
  kBusy,         // another process holds a conflicting lock
  kUnavailable,  // the file system has no locks: the file is used without one
};

// The patience of one open of the record file, shared by the open and the
// lock that follows it: kPatienceMilliseconds from start_patience on, in
// real time, and the pause before the next attempt.
struct Patience {
  std::uint64_t deadline;
  unsigned pause;
};

Patience start_patience() noexcept;

// Sleeps before the next attempt, with short pauses that grow to 50 ms and
// never reach past the deadline. False, without sleeping, once the deadline
// has passed.
bool pause_patiently(Patience& patience) noexcept;

// Calls `attempt` (returning OpenAttempt or LockAttempt) until it finds
// anything but kBusy, or the patience runs out. Returns what the last
// attempt found.
template <class Attempt>
auto retry_while_busy(Patience& patience, Attempt attempt) noexcept {
  for (;;) {
    auto found = attempt();
    if (found != decltype(found)::kBusy || !pause_patiently(patience)) return found;
  }
}

}  // namespace physlaw::stream::platform
