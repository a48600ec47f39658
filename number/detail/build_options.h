#pragma once

namespace physlaw::number::detail {

// Built with PHYSLAW_FORCE_SLOW_PATHS (CMake option of the same name), the
// reading converts every number with the exact general conversion
// (detail/exact_conversion.h) instead of taking the fast way where it
// applies. The results are the same; the option lets the whole test suite
// check the general way on every number it reads. (The notation has no slow
// way: its power table decides every value, as a test checks.)
#if defined(PHYSLAW_FORCE_SLOW_PATHS)
inline constexpr bool kForceSlowPaths = true;
#else
inline constexpr bool kForceSlowPaths = false;
#endif

}  // namespace physlaw::number::detail
