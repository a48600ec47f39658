/*
 * Steps the caller's generator in place, one step per draw.
 */
#include "record/random_source.h"

namespace physlaw::record {

int draw_random(Generator& generator) noexcept {
  // Unsigned overflow wraps, which supplies the modulus.
  generator.state = generator.state * 214013U + 2531011U;
  return static_cast<int>((generator.state >> 16) & 0x7FFFU);
}

}  // namespace physlaw::record
