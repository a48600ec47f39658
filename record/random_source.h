#pragma once

#include <cstdint>

namespace physlaw::record {

// The program's one pseudo-random generator. Its state is 1 until it is
// seeded. Besides it, the only global state is what the key wait's signal
// handlers must reach (app/console_posix.cpp, app/console_windows.cpp).

// Sets the state to `seed`. The program calls it once, with the calendar time
// in whole seconds cut to 32 bits.
void seed_random_source(std::uint32_t seed);

// Advances the state (state * 214013 + 2531011, modulo 2^32) and returns bits
// 16 to 30 of the new state: a value from 0 to 32767.
// Seeded with 1, the first five draws are 41, 18467, 6334, 26500, 19169.
int draw_random();

}  // namespace physlaw::record
