#pragma once

#include <cstdint>

// The one piece of wide arithmetic in the number engine: a 128-bit unsigned
// value as two 64-bit halves, and the full product of two 64-bit numbers.

namespace physlaw::number::detail {

struct Uint128 {
  std::uint64_t high;
  std::uint64_t low;

  friend constexpr bool operator==(const Uint128&, const Uint128&) = default;
};

// a * b exactly: multiply(2^63, 6) -> {3, 0}; multiply(2^64 - 1, 2^64 - 1)
// -> {2^64 - 2, 1}.
[[nodiscard]] constexpr Uint128 multiply(std::uint64_t a, std::uint64_t b) noexcept;

// kNativeInt128 is true where the product uses the compiler's unsigned
// __int128; elsewhere (32-bit targets) it works on 32-bit halves. Defining PHYSLAW_PORTABLE_INT128
// (CMake option of the same name) selects the portable code on every compiler, so that it is built
// and tested everywhere. The compiler's type does not exist where the portable code is used, so the
// preprocessor chooses, here and nowhere else.
#if defined(__SIZEOF_INT128__) && !defined(PHYSLAW_PORTABLE_INT128)

inline constexpr bool kNativeInt128 = true;

__extension__ typedef unsigned __int128 NativeUint128;

constexpr Uint128 multiply(std::uint64_t a, std::uint64_t b) noexcept {
  NativeUint128 product = static_cast<NativeUint128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

#else

inline constexpr bool kNativeInt128 = false;

constexpr Uint128 multiply(std::uint64_t a, std::uint64_t b) noexcept {
  // Four 32 x 32-bit products; `middle` collects the carries into bit 32.
  std::uint64_t a_low = a & 0xFFFFFFFFU, a_high = a >> 32;
  std::uint64_t b_low = b & 0xFFFFFFFFU, b_high = b >> 32;
  std::uint64_t low_low = a_low * b_low;
  std::uint64_t high_low = a_high * b_low;
  std::uint64_t low_high = a_low * b_high;
  std::uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFFU) + (low_high & 0xFFFFFFFFU);
  return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
          (middle << 32) | (low_low & 0xFFFFFFFFU)};
}

#endif

}  // namespace physlaw::number::detail
