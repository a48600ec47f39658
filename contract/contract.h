#pragma once

// PHYSLAW_ASSERT(condition) states a precondition where it must hold. In a
// checked build (CMake defines PHYSLAW_CHECK_CONTRACTS for the Debug build
// type and for every build with sanitizers) a false condition writes itself
// and its place to the standard error and aborts the process. In every other
// build (Release, RelWithDebInfo, None: as NDEBUG does for assert) it
// compiles to nothing and the condition is not evaluated; its names still
// count as used.

namespace physlaw::contract {

// Writes "physlaw: broken contract: <condition> at <file>:<line>" and a line
// break to the standard error, then aborts. Never returns.
[[noreturn]] void fail(const char* condition, const char* file, int line) noexcept;

// Whether PHYSLAW_ASSERT checks its condition in this build.
#if defined(PHYSLAW_CHECK_CONTRACTS)
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

}  // namespace physlaw::contract

#if defined(PHYSLAW_CHECK_CONTRACTS)
#define PHYSLAW_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::physlaw::contract::fail(#condition, __FILE__, __LINE__))
#else
#define PHYSLAW_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
