#pragma once

namespace physlaw::number::detail {

// Built with PHYSLAW_FORCE_SLOW_PATHS (CMake option of the same name), the
// reading settles every number by the digit comparison
// (detail/digit_comparison.h), given the product's lower neighbour, instead
// of only the numbers the product leaves undecided, and skips the exact
// quotient. The results are the same; the option lets the whole test suite
// check the exact way on every number it reads. (The notation has no slow
// way: its power table decides every value, as a test checks.)
#if defined(PHYSLAW_FORCE_SLOW_PATHS)
inline constexpr bool kForceSlowPaths = true;
#else
inline constexpr bool kForceSlowPaths = false;
#endif

}  // namespace physlaw::number::detail
