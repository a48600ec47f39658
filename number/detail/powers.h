#pragma once

#include <cstddef>
#include <cstdint>

namespace physlaw::number::detail {

// Powers of small bases as 64-bit integers, generated at compile time:
// kPowersOfTen.of[k] = 10^k for k <= 19 (10^19 < 2^64 < 10^20), and
// kPowersOfFive.of[k] = 5^k for k <= 27 (5^27 < 2^63).

template <std::size_t kCount>
struct PowerList {
  std::uint64_t of[kCount];
  bool exact;  // no product overflowed
};

template <std::size_t kCount>
constexpr PowerList<kCount> make_powers(std::uint64_t base) noexcept {
  PowerList<kCount> powers{};
  powers.of[0] = 1;
  powers.exact = true;
  for (std::size_t k = 1; k < kCount; ++k) {
    powers.of[k] = powers.of[k - 1] * base;
    powers.exact = powers.exact && powers.of[k] / base == powers.of[k - 1];
  }
  return powers;
}

inline constexpr PowerList<20> kPowersOfTen = make_powers<20>(10);
inline constexpr PowerList<28> kPowersOfFive = make_powers<28>(5);
inline constexpr int kLastPowerOfFive = 27;

static_assert(kPowersOfTen.exact && kPowersOfTen.of[19] == 10'000'000'000'000'000'000ULL);
static_assert(kPowersOfFive.exact && kPowersOfFive.of[27] == 7'450'580'596'923'828'125ULL);
static_assert(kPowersOfFive.of[27] < (std::uint64_t{1} << 63));

}  // namespace physlaw::number::detail
