#pragma once

#include <cstdint>

namespace physlaw::record {

// A pseudo-random generator: a linear congruential sequence over 32 bits.
// It is a plain value that its owner passes to whatever draws from it, so
// two runs in one process never share one; the program's entry makes the
// run's generator from the calendar time in whole seconds cut to 32 bits.
// A default generator is the one seeded with 1.
struct Generator {
  std::uint32_t state = 1;
};

// Advances `generator` (state * 214013 + 2531011, modulo 2^32) and returns
// bits 16 to 30 of the new state: a value from 0 to 32767.
// Seeded with 1, the first five draws are 41, 18467, 6334, 26500, 19169.
[[nodiscard]] inline int draw_random(Generator& generator) noexcept {
  generator.state = generator.state * 214013U + 2531011U;
  return static_cast<int>((generator.state >> 16) & 0x7FFFU);
}

}  // namespace physlaw::record
