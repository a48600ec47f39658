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
constexpr PowerList<kCount> make_powers(std::uint64_t base) {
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

static_assert(kPowersOfTen.exact && kPowersOfTen.of[19] == 10'000'000'000'000'000'000ULL);
static_assert(kPowersOfFive.exact && kPowersOfFive.of[27] == 7'450'580'596'923'828'125ULL);
static_assert(kPowersOfFive.of[27] < (std::uint64_t{1} << 63));

// The reciprocals of the powers of five, for dividing by a multiplication:
// shift[k] moves 5^k up until its top bit is bit 63, and
// of[k] = floor(2^127 / (5^k << shift[k])), which has 64 bits (its top bit
// set) for k >= 1 and lies less than 1 below the exact quotient. Then for a
// value n with its top bit at bit 63, the high word of n * of[k] is
// floor(n * 2^63 / (5^k << shift[k])) or one less.
template <std::size_t kCount>
struct Reciprocals {
  std::uint64_t of[kCount];
  int shift[kCount];
};

// floor(2^127 / divisor) for 2^63 < divisor < 2^64, by long division one
// bit at a time (at compile time only).
constexpr std::uint64_t reciprocal_of(std::uint64_t divisor) {
  std::uint64_t rest = std::uint64_t{1} << 63;  // the high word of 2^127, below the divisor
  std::uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = (rest >> 63) != 0;
    rest <<= 1;  // the low word of 2^127 brings in zeros
    quotient <<= 1;
    if (carry || rest >= divisor) {
      rest -= divisor;
      quotient |= 1U;
    }
  }
  return quotient;
}

template <std::size_t kCount>
constexpr Reciprocals<kCount> make_reciprocals(const PowerList<kCount>& powers) {
  Reciprocals<kCount> reciprocals{};
  for (std::size_t k = 1; k < kCount; ++k) {
    int shift = 0;
    while ((powers.of[k] << shift) >> 63 == 0)
      ++shift;
    reciprocals.shift[k] = shift;
    reciprocals.of[k] = reciprocal_of(powers.of[k] << shift);
  }
  return reciprocals;
}

inline constexpr Reciprocals<28> kReciprocalsOfFive = make_reciprocals(kPowersOfFive);

// 2^127 / 5 = 0xCCCC...CCCC.CC..: 5 << 61 = 0xA000000000000000.
static_assert(kReciprocalsOfFive.shift[1] == 61 &&
              kReciprocalsOfFive.of[1] == 0xCCCCCCCCCCCCCCCCULL);
// 5^27 << 1 = 0xCECB8F27F4200F3A.
static_assert(kReciprocalsOfFive.shift[27] == 1 &&
              kReciprocalsOfFive.of[27] == 0x9E74D1B791E07E48ULL);

}  // namespace physlaw::number::detail
