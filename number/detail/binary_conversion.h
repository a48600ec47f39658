#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "number/detail/build_options.h"
#include "number/detail/decimal.h"
#include "number/detail/digit_comparison.h"
#include "number/detail/ieee.h"
#include "number/detail/powers.h"
#include "number/detail/powers_of_ten.h"
#include "number/detail/uint128.h"

namespace physlaw::number::detail {

// The conversion of a decimal number to the nearest float or double, an
// exact half-way case going to the neighbour nearer zero (ties toward zero);
// too large becomes infinity, too small a subnormal or zero. Three ways, the
// first that applies deciding:
//   1. the exact quotient: a significand and a power of ten that the type
//      holds exactly, 10^0 or 10^-1 to 10^-22 (10^-10 for float), and one
//      division, which rounds once and cannot meet a half-way case;
//   2. the product: the significand times the 128-bit power of ten of
//      detail/powers_of_ten.h, for every exponent, which decides unless the
//      product lies too near a half-way point to tell which side it is on;
//   3. the digit comparison (detail/digit_comparison.h): the digits against
//      that half-way point, exactly, with big integers.
// Inline, so that a reader converts a short number without a call.

template <class Float>
struct BinaryFormat;

template <>
struct BinaryFormat<double> {
  static constexpr int kPrecision = 53;
  static constexpr int kMinUnit = -1074;  // the last bit of the subnormals and the smallest normals
  static constexpr int kMaxUnit = 971;    // the last bit of the largest binade
  // For these exponents of a significand of at most 19 digits, the product
  // decides; below, even (2^64 - 1) * 10^exponent is at most half the
  // smallest subnormal and rounds to zero; above, every non-zero
  // significand overflows.
  static constexpr int kMinExponent = -342;
  static constexpr int kMaxExponent = 308;
  static constexpr int kExactPowers = 22;  // 10^22 = 5^22 * 2^22 with 5^22 < 2^53
};

template <>
struct BinaryFormat<float> {
  static constexpr int kPrecision = 24;
  static constexpr int kMinUnit = -149;
  static constexpr int kMaxUnit = 104;
  static constexpr int kMinExponent = -64;
  static constexpr int kMaxExponent = 38;
  static constexpr int kExactPowers = 10;  // 5^10 < 2^24
};

static_assert(BinaryFormat<double>::kMinExponent >= kMinPowerOfTen &&
              BinaryFormat<double>::kMaxExponent <= kMaxPowerOfTen);

// The precision in which the compiler evaluates an operation on the type
// (FLT_EVAL_METHOD), or 0 when it does not say.
template <class Float>
constexpr int evaluation_precision() {
  if (FLT_EVAL_METHOD == 0) return BinaryFormat<Float>::kPrecision;
  if (FLT_EVAL_METHOD == 1) return std::numeric_limits<double>::digits;
  if (FLT_EVAL_METHOD == 2) return std::numeric_limits<long double>::digits;
  return 0;
}

// True when a division of two values of the type, stored into the type,
// rounds the exact quotient once: it is evaluated in the type itself, or in a
// format with at least twice the precision plus two bits, whose rounding
// the second one never changes. The x87 unit of 32-bit x86 divides doubles
// to 64 bits and then rounds again to 53, which is one unit off for some
// quotients: there doubles take the product.
template <class Float>
inline constexpr bool kDivisionRoundsOnce =
    evaluation_precision<Float>() == BinaryFormat<Float>::kPrecision
    || evaluation_precision<Float>() >= 2 * BinaryFormat<Float>::kPrecision + 2;

// The powers of ten that the type holds exactly, 10^k = 5^k * 2^k for
// 5^k < 2^precision: each entry is the exact 5^k times the exact 2^k.
template <class Float>
struct ExactPowers {
  Float of[BinaryFormat<Float>::kExactPowers + 1];
};

template <class Float>
constexpr ExactPowers<Float> make_exact_powers() {
  constexpr int kLast = BinaryFormat<Float>::kExactPowers;
  static_assert(kPowersOfFive.of[kLast] < (std::uint64_t{1} << BinaryFormat<Float>::kPrecision));
  static_assert(kPowersOfFive.of[kLast + 1] >=
                (std::uint64_t{1} << BinaryFormat<Float>::kPrecision));
  ExactPowers<Float> powers{};
  for (int k = 0; k <= kLast; ++k) {
    powers.of[k] =
        static_cast<Float>(kPowersOfFive.of[k]) * static_cast<Float>(std::uint64_t{1} << k);
  }
  return powers;
}

template <class Float>
inline constexpr ExactPowers<Float> kExactPowersOfTen = make_exact_powers<Float>();
static_assert(kExactPowersOfTen<double>.of[22] == 1e22 && kExactPowersOfTen<float>.of[10] == 1e10f);

// An integer of more bits than the type's precision, rounded to it: the
// bits below the kept ones against half of their unit, a tie toward zero;
// the kept bits times their unit are exact in a double, and so in the type:
//   rounded_integer<double>(2^53 + 1) -> 2^53;  (2^53 + 3) -> 2^53 + 4.
template <class Float>
[[nodiscard, gnu::always_inline]] inline Float rounded_integer(std::uint64_t value) noexcept {
  const int dropped = static_cast<int>(std::bit_width(value)) - BinaryFormat<Float>::kPrecision;
  const std::uint64_t rest = value & ((std::uint64_t{1} << dropped) - 1);
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  const std::uint64_t kept = (value >> dropped) + (rest > half ? 1 : 0);
  const double unit = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + dropped) << 52);
  return static_cast<Float>(static_cast<double>(static_cast<std::int64_t>(kept)) * unit);
}

// The exact quotient: significand * 10^exponent into `out` when the type
// holds the significand (at most 2^precision) and 10^-exponent exactly, and
// the division rounds once; for exponent 0, the integer itself, rounded
// directly when it has more bits; false, leaving `out` unchanged,
// elsewhere (zero included, for the exponents it takes). The quotient is
// never a half-way case, which would need a significand of at least
// 2^precision * 5^-exponent:
//   exact_quotient(25164, -4, d) -> true, d = 2.5164;  exact_quotient(3, 1, d) -> false
//   exact_quotient(9007199254740993, 0, d) -> true, d = 2^53 (a tie)
template <class Float>
[[nodiscard, gnu::always_inline]] inline bool exact_quotient(std::uint64_t significand,
                                                             std::int64_t exponent,
                                                             Float& out) noexcept {
  constexpr std::uint64_t kExactValues = std::uint64_t{1} << BinaryFormat<Float>::kPrecision;
  if (exponent > 0) return false;
  if (significand > kExactValues) {
    if (exponent != 0) return false;
    out = rounded_integer<Float>(significand);
    return true;
  }
  // Through a signed integer, which it fits: one instruction on most processors.
  const auto value = static_cast<Float>(static_cast<std::int64_t>(significand));
  if (exponent == 0) {
    out = value;
    return true;
  }
  if (!kDivisionRoundsOnce<Float> || exponent < -BinaryFormat<Float>::kExactPowers) return false;
  out = value / kExactPowersOfTen<Float>.of[-exponent];
  return true;
}

// What the product tells of the nearest value.
enum class Product : unsigned char {
  kDown = 0,   // the value rounded toward zero is the nearest
  kUp = 1,     // the next one up is: the bits plus kUp's value
  kUndecided,  // one of the two: the digit comparison must tell
};

// The product when x lies on a half-way point (see product_conversion) and
// the power is rounded (powers with a zero low half decide every case
// before): a value that is a binary fraction (5^-exponent divides the
// significand) lies on it; any other may lie on either side. Inline, so
// that the product calls no function; only exact half-way cases come here.
[[nodiscard]] inline Product on_half_way_point(std::uint64_t significand, int exponent) noexcept {
  if (exponent < 0 && exponent >= -kLastPowerOfFive &&
      significand % kPowersOfFive.of[-exponent] == 0) {
    return Product::kDown;
  }
  return Product::kUndecided;
}

// The product of significand (not 0) and 10^exponent (kMinExponent to
// kMaxExponent of the type), truncated = the significand is short of the
// value by an amount from 0 to 1 exclusive (non-zero digits followed it).
// Sets `bits` to the bits of the value rounded toward zero (of the nearer
// of the two neighbours when the answer is kDown, of the lower one else),
// infinity's when it overflows.
//
// With the significand normalized to w (its top bit at bit 63) and the
// table's power T (rounded up, or exact), x = floor(w * T / 2^64) has 127 or
// 128 bits, and the exact value scaled alike, X, lies in (x - 1, x + 1):
// T is at most 1 too large and w below 2^64. For a truncated significand X
// lies up to (T + 1) * 2^lz / 2^64 + 1 higher, lz being the normalizing
// shift. Rounding decides at the bit below the result's last bit (the
// round bit): X above the half-way point rounds up, at or below it down.
// Only when x is the half-way point itself (round bit set, the rest zero),
// or lies below it by less than the error, can X be on either side: then the
// product of an exact power (0 <= exponent <= 55) is exact, so is one whose
// value is a binary fraction (5^-exponent divides the significand), and the
// rest are undecided.
//   product_conversion<double>(9007199254740993, 0) -> kDown, 2^53 (a tie)
//   product_conversion<double>(1, 23) -> kDown, bits of 99999999999999991611392 (1e23 is
//   the tie between it and 100000000000000008388608)
// Where a product x (its high word) is rounded: the place of the round bit
// in the high word, and the power of two of the result's last bit; a
// subnormal result has fewer bits, so its round bit lies higher.
struct RoundingPlace {
  int round_bit;
  int unit;
};

template <class Float>
[[nodiscard, gnu::always_inline]] inline RoundingPlace rounding_place(std::uint64_t high,
                                                                      int exponent,
                                                                      int shift) noexcept {
  using Format = BinaryFormat<Float>;
  const int top = static_cast<int>(high >> 63);
  RoundingPlace place{62 + top - Format::kPrecision,
                      191 + top - Format::kPrecision + binary_exponent(exponent) - shift};
  if (place.unit < Format::kMinUnit) {
    place.round_bit += Format::kMinUnit - place.unit;
    place.unit = Format::kMinUnit;
  }
  return place;
}

// The bits of the value rounded toward zero: the result's bits of the high
// word (`kept`, the round bit below them) at the place's unit; infinity's
// when they overflow.
template <class Float>
[[nodiscard, gnu::always_inline]] inline typename FloatTraits<Float>::Bits bits_below(
    std::uint64_t kept, const RoundingPlace& place) noexcept {
  using Format = BinaryFormat<Float>;
  using Bits = typename FloatTraits<Float>::Bits;
  constexpr Bits kInfinity = Bits{2 * FloatTraits<Float>::kExponentBias + 1}
                             << FloatTraits<Float>::kMantissaBits;
  const Bits bits = (static_cast<Bits>(place.unit - Format::kMinUnit) << (Format::kPrecision - 1)) +
                    static_cast<Bits>(kept >> 1);
  return bits < kInfinity ? bits : kInfinity;
}

// How far above x (see product_conversion) the exact value may lie, less
// one: 1, or for a truncated significand (T + 1) * 2^lz / 2^64 + 1 more,
// T being the power's high half and lz the normalizing shift.
template <bool truncated>
[[nodiscard, gnu::always_inline]] inline Uint128 product_reach(std::uint64_t power_high,
                                                               int shift) noexcept {
  Uint128 reach{0, 2};
  if constexpr (truncated) {
    const std::uint64_t scaled = power_high << shift;
    reach.high = shift == 0 ? 0 : power_high >> (64 - shift);
    reach.low = scaled + (std::uint64_t{1} << shift) + 2;
    if (reach.low < scaled) ++reach.high;
  }
  return reach;
}

// The first pass of product_of, which decides most products with the high
// power alone: the low one adds less than 2^64 to x, so x lies in
// [upper, upper + 2^64), and the exact value less than 2^64 + reach above
// `upper`. When the round bit is set and a bit below it too, or it is
// clear and the rest of the high word is more than reach.high + 3 short of
// it, the low power cannot change the answer. A power whose low half is
// zero (10^0 to 10^27) makes `upper` the exact value of a significand that
// is not truncated, which decides every case, half-way points included.
// Decided, it rounds `bits` itself and answers kDown; kUndecided when the
// low power is needed, `bits` then unchanged.
template <class Float, bool truncated>
[[nodiscard, gnu::always_inline]] inline Product product_high_pass(
    std::uint64_t significand, int exponent, typename FloatTraits<Float>::Bits& bits) noexcept {
  const int shift = std::countl_zero(significand);
  const std::uint64_t normalized = significand << shift;
  const Uint128& power = power_of_ten(exponent);
  const Uint128 upper = multiply(normalized, power.high);
  const Uint128 reach = product_reach<truncated>(power.high, shift);
  const RoundingPlace place = rounding_place<Float>(upper.high, exponent, shift);
  if (place.round_bit >= 64) [[unlikely]]
    return Product::kUndecided;
  const std::uint64_t kept = upper.high >> place.round_bit;
  const std::uint64_t round_unit = std::uint64_t{1} << place.round_bit;
  const std::uint64_t rest = upper.high & (round_unit - 1);
  // Only the half-way point (the round bit set, the rest zero) divides
  // the values that round alike, so the answer is decided when x lies
  // above it (odd, a rest), or more than the reach below the next one
  // up (even): t = the bits below the result's less the half-way point,
  // modulo 2^64, is 1 or more and at most 2^64 - reach.high - 3. One
  // comparison, and no branch on the round bit, which is as likely set
  // as clear and would be mispredicted on every other number.
  const std::uint64_t below_result = upper.high & (2 * round_unit - 1);
  const std::uint64_t t = below_result - round_unit;
  const bool exact = !truncated && power.low == 0;
  if (!exact && t - 1 >= 0 - (reach.high + 3)) return Product::kUndecided;
  // Above the half-way point: the round bit set and something below
  // it (of the exact product's low word too, when the power is exact).
  // Rounded here, the carry going on into the exponent's bits, and then
  // held at infinity's: the answer is always kDown.
  const std::uint64_t low_part = exact ? upper.low : 0;
  const std::uint64_t above_half = kept & static_cast<std::uint64_t>((rest | low_part) != 0);
  using Bits = typename FloatTraits<Float>::Bits;
  constexpr Bits kInfinity = Bits{2 * FloatTraits<Float>::kExponentBias + 1}
                             << FloatTraits<Float>::kMantissaBits;
  const Bits rounded = (static_cast<Bits>(place.unit - BinaryFormat<Float>::kMinUnit)
                        << (BinaryFormat<Float>::kPrecision - 1)) +
                       static_cast<Bits>(kept >> 1) + static_cast<Bits>(above_half & 1);
  bits = rounded < kInfinity ? rounded : kInfinity;
  return Product::kDown;
}

template <class Float, bool truncated>
[[nodiscard, gnu::always_inline]] inline Product product_of(
    std::uint64_t significand, int exponent, typename FloatTraits<Float>::Bits& bits) noexcept {
  using Bits = typename FloatTraits<Float>::Bits;
  constexpr Bits kInfinity = Bits{2 * FloatTraits<Float>::kExponentBias + 1}
                             << FloatTraits<Float>::kMantissaBits;
  const Product first = product_high_pass<Float, truncated>(significand, exponent, bits);
  if (first != Product::kUndecided) [[likely]]
    return first;
  const int shift = std::countl_zero(significand);
  const std::uint64_t normalized = significand << shift;
  const Uint128& power = power_of_ten(exponent);
  const Uint128 upper = multiply(normalized, power.high);
  const Uint128 reach = product_reach<truncated>(power.high, shift);
  const Uint128 lower = multiply(normalized, power.low);
  const std::uint64_t low = upper.low + lower.high;
  const std::uint64_t high = upper.high + (low < lower.high ? 1 : 0);
  const RoundingPlace place = rounding_place<Float>(high, exponent, shift);
  if (place.round_bit >= 64) [[unlikely]] {
    // The result's last bit lies past the product's 128 bits: half the
    // smallest subnormal is at least 2^128 in x's units, and x, below 2^128,
    // is below 0.99 of it for every exponent where this happens, so that
    // no reach bridges the rest. Zero.
    bits = 0;
    return Product::kDown;
  }
  const std::uint64_t kept = high >> place.round_bit;  // the result's bits and the round bit
  const std::uint64_t round_unit = std::uint64_t{1} << place.round_bit;
  const std::uint64_t rest = high & (round_unit - 1);
  bits = bits_below<Float>(kept, place);
  if (bits == kInfinity) return Product::kDown;
  if ((kept & 1) != 0) {
    if (rest != 0 || low != 0) return Product::kUp;
    if constexpr (truncated) {
      return Product::kUndecided;
    } else {
      return on_half_way_point(significand, exponent);
    }
  }
  // Below the half-way point: undecided when it lies within reach.
  const std::uint64_t sum_low = low + reach.low;
  const std::uint64_t sum_high = rest + reach.high + (sum_low < low ? 1 : 0);
  const bool reaches = sum_high > round_unit || (sum_high == round_unit && sum_low != 0);
  return reaches ? Product::kUndecided : Product::kDown;
}

// product_of for a truncated significand, out of line: only numbers of more
// than 19 significant digits come here.
template <class Float>
[[nodiscard, gnu::noinline]] Product truncated_product(
    std::uint64_t significand, int exponent, typename FloatTraits<Float>::Bits& bits) noexcept {
  return product_of<Float, true>(significand, exponent, bits);
}

template <class Float>
[[nodiscard, gnu::always_inline]] inline Product product_conversion(
    std::uint64_t significand, int exponent, bool truncated,
    typename FloatTraits<Float>::Bits& bits) noexcept {
  if (truncated) return truncated_product<Float>(significand, exponent, bits);
  return product_of<Float, false>(significand, exponent, bits);
}

// The ways of the conversion before the digit comparison, for
// (-1 if negative) * (significand + t) * 10^exponent, 0 <= t < 1 (t > 0 only
// when truncated): true, with the signed nearest value in `out`, when the
// exact quotient or the product decides; false when only the digit
// comparison can tell, with `candidate` the bits of the value's magnitude
// rounded toward zero, as compare_with_midpoint takes them. Built with
// PHYSLAW_FORCE_SLOW_PATHS, every finite non-zero result is left to the
// digit comparison. With ProductPasses::kHighPowerOnly, for a significand
// that is not truncated, a product that its first pass leaves undecided is
// left too, `candidate` unset: a reader that can read the number again by
// the whole way then needs fewer registers (a truncated one takes both).
//   (25164, -4) -> true, 2.5164 (exact quotient);  (1, 400) -> true, infinity
//   (9007199254740993, 0) -> true, 2^53 (a tie, toward zero)
enum class ProductPasses : unsigned char { kBoth, kHighPowerOnly };

template <class Float, ProductPasses kPasses = ProductPasses::kBoth>
[[nodiscard, gnu::always_inline]] inline bool nearest_without_digits(
    std::uint64_t significand, std::int64_t exponent, bool negative, bool truncated, Float& out,
    typename FloatTraits<Float>::Bits& candidate) noexcept {
  using Format = BinaryFormat<Float>;
  using Bits = typename FloatTraits<Float>::Bits;
  constexpr Bits kInfinity = Bits{2 * FloatTraits<Float>::kExponentBias + 1}
                             << FloatTraits<Float>::kMantissaBits;
  // The exact quotient first, the commonest way; it takes zero too, for the
  // exponents it holds.
  Float quotient;
  if (!kForceSlowPaths && !truncated && exact_quotient(significand, exponent, quotient)) {
    out = negative ? -quotient : quotient;
    return true;
  }
  Bits bits = 0;
  if (significand == 0 || exponent < Format::kMinExponent) {
    bits = 0;
  } else if (exponent > Format::kMaxExponent) {
    bits = kInfinity;
  } else {
    const Product product =
        kPasses == ProductPasses::kHighPowerOnly && !truncated
            ? product_high_pass<Float, false>(significand, static_cast<int>(exponent), bits)
            : product_conversion<Float>(significand, static_cast<int>(exponent), truncated, bits);
    if (product == Product::kUndecided || (kForceSlowPaths && bits != kInfinity)) [[unlikely]] {
      candidate = bits;
      return false;
    }
    bits += static_cast<Bits>(product);  // kUp adds one, without a branch
  }
  bits |= static_cast<Bits>(negative) << (8 * sizeof(Bits) - 1);
  // Stored as the integer it is: the value need not pass through a
  // floating-point register on its way to memory.
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

// The signed nearest value of `number`, as the reading gives it: by the
// first way that applies, the digit comparison where the product does not
// decide. `compare` is the digit comparison: compare(candidate) -> the bits
// of candidate or of the value above it, as compare_with_midpoint gives
// them for the number; a reader that can find the digits again need not
// keep them at hand:
//   to_nearest<double>(25164 * 10^-4, ...) -> 2.5164 (exact quotient)
//   to_nearest<double>(1 * 10^400, ...) -> infinity;  -1 * 10^-400 -> -0.0
template <class Float, class Compare>
[[nodiscard, gnu::always_inline]] inline Float to_nearest(const Decimal& number,
                                                          Compare&& compare) noexcept {
  using Bits = typename FloatTraits<Float>::Bits;
  constexpr Bits kSign = Bits{1} << (8 * sizeof(Bits) - 1);
  Float value;
  Bits candidate;
  if (nearest_without_digits(number.significand, number.exponent, number.negative, number.truncated,
                             value, candidate)) [[likely]] {
    return value;
  }
  Bits bits = compare(candidate);
  if (number.negative) bits |= kSign;
  return std::bit_cast<Float>(bits);
}

// to_nearest with the digit comparison on the number's own spans.
template <class Float>
[[nodiscard, gnu::always_inline]] inline Float to_nearest(const Decimal& number) noexcept {
  return to_nearest<Float>(number, [&number](typename FloatTraits<Float>::Bits candidate) {
    return compare_with_midpoint<Float>(number.digits, number.exponent, number.cut_non_zero,
                                        candidate);
  });
}

}  // namespace physlaw::number::detail
