// The system calls' parts that are the same on every platform.

#include "stream/system.h"
#include "system_platform.h"

namespace physlaw::stream {

// Loops over capped single writes until every byte is taken, and paces the retries of a busy open
// or lock with growing pauses against one fixed deadline.
bool write_all(int descriptor, const void* bytes, std::size_t size) noexcept {
  const char* cursor = static_cast<const char*>(bytes);
  while (size > 0) {
    std::size_t chunk = size < platform::kLargestTransfer ? size : platform::kLargestTransfer;
    std::size_t count = platform::write_once(descriptor, cursor, chunk);
    if (count == 0) return false;
    cursor += count;
    size -= count;
  }
  return true;
}

namespace platform {

Patience start_patience() noexcept {
  return Patience{monotonic_milliseconds() + kPatienceMilliseconds, 1};
}

bool pause_patiently(Patience& patience) noexcept {
  std::uint64_t now = monotonic_milliseconds();
  if (now >= patience.deadline) return false;
  std::uint64_t left = patience.deadline - now;
  // The cast cannot truncate: it is reached only when the time left is below the pause, itself at
  // most 50.
  sleep_milliseconds(left < patience.pause ? static_cast<unsigned>(left) : patience.pause);
  // From 1 the pauses run 2, 4, 8, 16, 32, then stay at 50.
  patience.pause = patience.pause < 32 ? 2 * patience.pause : 50;
  return true;
}

}  // namespace platform

}  // namespace physlaw::stream
