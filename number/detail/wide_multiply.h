#pragma once

#include <cstdint>

namespace physlaw::number::detail {

// A 128-bit unsigned value as two 64-bit halves, and the full product of two
// 64-bit numbers: the one piece of wide arithmetic that the notation and the
// decimal conversion share.

struct Wide {
  std::uint64_t high;
  std::uint64_t low;
};

// a * b exactly, as high:low.
inline Wide multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Product;
  Product product = static_cast<Product>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
  std::uint64_t a_low = a & 0xFFFFFFFFU, a_high = a >> 32;
  std::uint64_t b_low = b & 0xFFFFFFFFU, b_high = b >> 32;
  std::uint64_t low_low = a_low * b_low;
  std::uint64_t high_low = a_high * b_low;
  std::uint64_t low_high = a_low * b_high;
  std::uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFFU) + (low_high & 0xFFFFFFFFU);
  return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
          (middle << 32) | (low_low & 0xFFFFFFFFU)};
#endif
}

}  // namespace physlaw::number::detail
