#pragma once

namespace physlaw::number::detail {

// Built with PHYSLAW_FORCE_SLOW_PATHS (CMake option of the same name), the
// number engine takes its slow exact ways everywhere: the notation expands
// every value with leading_digits_exact, and the reading converts every
// number with the general conversion. The results are the same; the option
// lets the whole test suite check those ways on every value it tries.
#if defined(PHYSLAW_FORCE_SLOW_PATHS)
inline constexpr bool kForceSlowPaths = true;
#else
inline constexpr bool kForceSlowPaths = false;
#endif

}  // namespace physlaw::number::detail
