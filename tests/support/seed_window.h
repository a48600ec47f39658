#pragma once

// The program seeds its generator with the time in seconds as it starts, so
// a run from outside may have been seeded with any second from the moment it
// was started to the moment it was seen to end. Checking a run means trying
// every second of that window.

#include <cstdint>
#include <ctime>
#include <optional>

namespace physlaw::support {

// The seconds from `first` to `last`, both included.
struct SeedWindow {
  std::time_t first = 0;
  std::time_t last = 0;
};

// The first second of `window`, as a seed, for which `matches(seed)` holds;
// nothing when none does. `matches` is called once per second, in order.
template <class Matches>
std::optional<std::uint32_t> find_seed(const SeedWindow& window, Matches&& matches) {
  for (std::time_t second = window.first; second <= window.last; ++second) {
    auto seed = static_cast<std::uint32_t>(second);
    if (matches(seed)) return seed;
  }
  return std::nullopt;
}

}  // namespace physlaw::support
