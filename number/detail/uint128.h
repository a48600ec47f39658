#pragma once

#include <cstdint>

// The one piece of wide arithmetic in the number engine: a 128-bit unsigned
// value as two 64-bit halves, the full product of two 64-bit numbers and the
// division of a 128-bit number by a 64-bit one.

namespace physlaw::number::detail {

struct Uint128 {
  std::uint64_t high;
  std::uint64_t low;

  friend constexpr bool operator==(const Uint128&, const Uint128&) = default;
};

// a * b exactly: multiply(2^63, 6) -> {3, 0}; multiply(2^64 - 1, 2^64 - 1)
// -> {2^64 - 2, 1}.
[[nodiscard]] constexpr Uint128 multiply(std::uint64_t a, std::uint64_t b) noexcept;

// floor(n / divisor), with the remainder in `remainder`, for n.high < divisor
// (so that the quotient fits 64 bits; divisor is then not 0):
// divide({1, 0}, 3, r) -> 0x5555555555555555 with r = 1.
[[nodiscard]] inline std::uint64_t divide(Uint128 n, std::uint64_t divisor,
                                          std::uint64_t& remainder) noexcept;

// kNativeInt128 is true where the product and the division use the
// compiler's unsigned __int128; elsewhere (32-bit targets) they work on
// 32-bit halves. Defining PHYSLAW_PORTABLE_INT128 (CMake option of the same
// name) selects the portable code on every compiler, so that it is built and
// tested everywhere. The compiler's type does not exist where the portable
// code is used, so the preprocessor chooses, here and nowhere else.
#if defined(__SIZEOF_INT128__) && !defined(PHYSLAW_PORTABLE_INT128)

inline constexpr bool kNativeInt128 = true;

__extension__ typedef unsigned __int128 NativeUint128;

constexpr Uint128 multiply(std::uint64_t a, std::uint64_t b) noexcept {
  NativeUint128 product = static_cast<NativeUint128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

inline std::uint64_t divide(Uint128 n, std::uint64_t divisor, std::uint64_t& remainder) noexcept {
  std::uint64_t quotient = 0;
#if defined(__x86_64__)
  // One divq: the compiler's 128-bit division would not know that the
  // quotient fits, and would call a library routine.
  __asm__("divq %[divisor]"
          : "=a"(quotient), "=d"(remainder)
          : [divisor] "rm"(divisor), "a"(n.low), "d"(n.high));
#else
  NativeUint128 dividend = (static_cast<NativeUint128>(n.high) << 64) | n.low;
  quotient = static_cast<std::uint64_t>(dividend / divisor);
  remainder = static_cast<std::uint64_t>(dividend % divisor);
#endif
  return quotient;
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

inline std::uint64_t divide(Uint128 n, std::uint64_t divisor, std::uint64_t& remainder) noexcept {
  // Long division, one quotient bit at a time. `rest` stays below the
  // divisor; when shifting it out of 64 bits (`carry`), the true value
  // 2^64 + rest exceeds the divisor and the subtraction wraps to the right
  // remainder.
  std::uint64_t quotient = 0;
  std::uint64_t rest = n.high;
  for (int bit = 63; bit >= 0; --bit) {
    bool carry = (rest >> 63) != 0;
    rest = (rest << 1) | ((n.low >> bit) & 1U);
    quotient <<= 1;
    if (carry || rest >= divisor) {
      rest -= divisor;
      quotient |= 1U;
    }
  }
  remainder = rest;
  return quotient;
}

#endif

}  // namespace physlaw::number::detail
