#include "record/random_source.h"

namespace physlaw::record {

namespace {
std::uint32_t generator_state = 1;
}  // namespace

void seed_random_source(std::uint32_t seed) {
  generator_state = seed;
}

int draw_random() {
  generator_state = generator_state * 214013U + 2531011U;
  return static_cast<int>((generator_state >> 16) & 0x7FFFU);
}

}  // namespace physlaw::record
