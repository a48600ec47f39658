#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace physlaw::number::detail {

// An unsigned integer of fixed capacity, usable at compile time and at run
// time: the compile-time construction of the power table, and the digit
// comparison of the conversion's exact way.
// No allocation. An operation whose result would not fit sets `overflow`
// and leaves the value undefined; an overflowed number equals nothing.
template <std::size_t kLimbs>
struct BigInteger {
  static constexpr int kCapacity = static_cast<int>(kLimbs);
  std::uint32_t limbs[kLimbs];  // least significant first; zero from `size` up
  int size;                     // limbs in use, the top one non-zero; 0 for zero
  bool overflow;
};

// `value` as a big integer: big_from<4>(2^32 + 5) has limbs {5, 1}, size 2.
template <std::size_t kLimbs>
constexpr BigInteger<kLimbs> big_from(std::uint64_t value) noexcept {
  BigInteger<kLimbs> n{};
  for (; value != 0; value >>= 32)
    n.limbs[n.size++] = static_cast<std::uint32_t>(value);
  return n;
}

// n = n * factor + addend: the multiply loop of every operation here.
// multiply_add(2^32 - 1, 2^32 - 1, 5) -> 2^64 - 2^33 + 6 (limbs {6, 0xFFFFFFFE}).
template <std::size_t kLimbs>
constexpr void multiply_add(BigInteger<kLimbs>& n, std::uint32_t factor,
                            std::uint32_t addend) noexcept {
  std::uint64_t carry = addend;
  for (int i = 0; i < n.size; ++i) {
    std::uint64_t product = std::uint64_t{n.limbs[i]} * factor + carry;
    n.limbs[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry == 0) return;
  if (n.size == n.kCapacity) {
    n.overflow = true;
    return;
  }
  n.limbs[n.size++] = static_cast<std::uint32_t>(carry);
}

// n = n * base^power (base >= 2), by the largest powers of the base that fit
// 32 bits (5^13 for 5, 10^9 for 10).
template <std::size_t kLimbs>
constexpr void multiply_power(BigInteger<kLimbs>& n, std::uint32_t base,
                              std::int64_t power) noexcept {
  std::uint64_t chunk = base;
  int chunk_length = 1;
  for (; chunk * base <= 0xFFFFFFFFU; chunk *= base)
    ++chunk_length;
  for (; power >= chunk_length && !n.overflow; power -= chunk_length)
    multiply_add(n, static_cast<std::uint32_t>(chunk), 0);
  std::uint32_t rest = 1;
  for (; power > 0; --power)
    rest *= base;
  multiply_add(n, rest, 0);
}

// n = n * 2^bits (bits >= 0): shift_left(3, 40) -> 3 * 2^40 (limbs {0, 0x300}).
template <std::size_t kLimbs>
constexpr void shift_left(BigInteger<kLimbs>& n, std::int64_t bits) noexcept {
  if (n.size == 0 || n.overflow) return;
  std::int64_t whole = bits / 32;
  int part = static_cast<int>(bits % 32);
  if (n.size + whole + 1 > n.kCapacity) {
    n.overflow = true;
    return;
  }
  int shift = static_cast<int>(whole);
  n.limbs[n.size + shift] = 0;
  for (int i = n.size - 1; i >= 0; --i) {
    std::uint64_t wide = std::uint64_t{n.limbs[i]} << part;
    n.limbs[i + shift + 1] |= static_cast<std::uint32_t>(wide >> 32);
    n.limbs[i + shift] = static_cast<std::uint32_t>(wide);
  }
  for (int i = 0; i < shift; ++i)
    n.limbs[i] = 0;
  n.size += shift + 1;
  while (n.size > 0 && n.limbs[n.size - 1] == 0)
    --n.size;
}

// n = floor(n / divisor) (divisor > 0); returns the remainder:
// divide_small(2^32 + 7, 10) -> n = 429496730, returns 3.
template <std::size_t kLimbs>
constexpr std::uint32_t divide_small(BigInteger<kLimbs>& n, std::uint32_t divisor) noexcept {
  std::uint64_t remainder = 0;
  for (int i = n.size - 1; i >= 0; --i) {
    std::uint64_t current = (remainder << 32) | n.limbs[i];
    n.limbs[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  while (n.size > 0 && n.limbs[n.size - 1] == 0)
    --n.size;
  return static_cast<std::uint32_t>(remainder);
}

// The number of significant bits: 0 for zero, 33 for 2^32.
template <std::size_t kLimbs>
constexpr int bit_length(const BigInteger<kLimbs>& n) noexcept {
  if (n.size == 0) return 0;
  return (n.size - 1) * 32 + static_cast<int>(std::bit_width(n.limbs[n.size - 1]));
}

// Bit `position` (bits below 0 and past the capacity count as zero):
// bit_at(5, 2) -> true, bit_at(5, 1) -> false.
template <std::size_t kLimbs>
constexpr bool bit_at(const BigInteger<kLimbs>& n, int position) noexcept {
  if (position < 0 || position >= n.kCapacity * 32) return false;
  return ((n.limbs[position / 32] >> (position % 32)) & 1U) != 0;
}

// The 64 bits of `n` from `position` up: bits_from(2^70 + 1, 10) -> 2^60.
template <std::size_t kLimbs>
constexpr std::uint64_t bits_from(const BigInteger<kLimbs>& n, int position) noexcept {
  std::uint64_t result = 0;
  for (int i = 0; i < 64; ++i) {
    if (bit_at(n, position + i)) result |= std::uint64_t{1} << i;
  }
  return result;
}

// True when every bit below `count` is zero: low_bits_zero(2^70, 70) -> true,
// low_bits_zero(2^70, 71) -> false.
template <std::size_t kLimbs>
constexpr bool low_bits_zero(const BigInteger<kLimbs>& n, int count) noexcept {
  for (int position = 0; position < count; ++position) {
    if (bit_at(n, position)) return false;
  }
  return true;
}

// -1, 0 or 1 as a is less than, equal to or greater than b, for numbers
// that did not overflow: big_compare(5^20 * 2^20, 10^20) -> 0.
template <std::size_t kLimbs>
constexpr int big_compare(const BigInteger<kLimbs>& a, const BigInteger<kLimbs>& b) noexcept {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace physlaw::number::detail
