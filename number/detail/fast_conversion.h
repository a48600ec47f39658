#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>

#include "number/decimal_number.h"
#include "number/detail/build_options.h"
#include "number/detail/exact_conversion.h"
#include "number/detail/powers.h"
#include "number/detail/uint128.h"

namespace physlaw::number::detail {

// The fast way of the conversion, for the common numbers: up to 19
// significant digits and a decimal exponent from -27 to 27, converted exactly
// with 64- and 128-bit integers; a longer number when its first 19 digits
// decide the result alone. Inline, so that the reading converts a short
// number without a call. to_nearest, at the end, takes it first and the
// exact way (detail/exact_conversion.h) where it does not apply.

inline constexpr int kFastExponentLimit = 27;  // 5^27 < 2^63

template <class Float>
inline constexpr int kPrecision = std::numeric_limits<Float>::digits;  // 24 or 53

// The precision in which the compiler evaluates an operation on the type
// (FLT_EVAL_METHOD), or 0 when it does not say.
template <class Float>
constexpr int evaluation_precision() {
  if (FLT_EVAL_METHOD == 0) return kPrecision<Float>;
  if (FLT_EVAL_METHOD == 1) return std::numeric_limits<double>::digits;
  if (FLT_EVAL_METHOD == 2) return std::numeric_limits<long double>::digits;
  return 0;
}

// True when a division of two values of the type, stored into the type,
// rounds the exact quotient once: it is evaluated in the type itself, or in a
// format with at least twice the precision plus two bits, whose rounding
// the second one never changes. The x87 unit of 32-bit x86 divides doubles
// to 64 bits and then rounds again to 53, which is one unit off for some
// quotients: there doubles take the integer way.
template <class Float>
inline constexpr bool kDivisionRoundsOnce =
    evaluation_precision<Float>() == kPrecision<Float> || evaluation_precision<Float>() >=
                                                              2 * kPrecision<Float> + 2;

// The powers of ten that the type holds exactly, 10^k = 5^k * 2^k for
// 5^k < 2^precision: each entry is the exact 5^k times the exact 2^k.
template <class Float, std::size_t kCount>
struct ExactPowers {
  Float of[kCount];
};

template <class Float, std::size_t kCount>
constexpr ExactPowers<Float, kCount> make_exact_powers() {
  static_assert(kPowersOfFive.of[kCount - 1] < (std::uint64_t{1} << kPrecision<Float>));
  ExactPowers<Float, kCount> powers{};
  for (std::size_t k = 0; k < kCount; ++k) {
    powers.of[k] =
        static_cast<Float>(kPowersOfFive.of[k]) * static_cast<Float>(std::uint64_t{1} << k);
  }
  return powers;
}

inline constexpr ExactPowers<double, 23> kDoublePowersOfTen = make_exact_powers<double, 23>();
inline constexpr ExactPowers<float, 11> kFloatPowersOfTen = make_exact_powers<float, 11>();
static_assert(kDoublePowersOfTen.of[22] == 1e22 && kFloatPowersOfTen.of[10] == 1e10f);
// One more would not be exact: 5^23 and 5^11 have too many bits.
static_assert(kPowersOfFive.of[23] >= (std::uint64_t{1} << 53) &&
              kPowersOfFive.of[11] >= (std::uint64_t{1} << 24));

// significand * 2^exponent, for significand <= 2^kPrecision and a result
// far inside the double range (a float beyond the float range becomes
// infinity): both factors are exact in a double, and so is their product;
// narrowing to float rounds nothing except an overflow. The significand
// goes through a signed integer, which it fits, for the processor's
// one-instruction conversion.
template <class Float>
[[nodiscard, gnu::always_inline]] inline Float scaled_binary(std::uint64_t significand,
                                                             int exponent) noexcept {
  const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52);
  return static_cast<Float>(static_cast<double>(static_cast<std::int64_t>(significand)) * scale);
}

// Rounds significand * 2^exponent, plus a positive amount below the
// significand's last bit when `sticky` is set, to the type: to nearest, an
// exact half-way case toward zero. The significand has at least
// kPrecision + 1 bits or is exact (not sticky). The result lies far inside
// the double range; a float result beyond the float range becomes infinity.
// round_binary<float>(2^25 + 2, 0, false) -> 33554432 (the tie goes down).
template <class Float>
[[nodiscard]] Float round_binary(std::uint64_t significand, int exponent, bool sticky) noexcept {
  int length = static_cast<int>(std::bit_width(significand));
  int shift = length - kPrecision<Float>;
  if (shift > 0) {
    std::uint64_t rest = significand & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    significand >>= shift;
    exponent += shift;
    if (rest > half || (rest == half && sticky)) ++significand;  // 2^precision is fine
  }
  return scaled_binary<Float>(significand, exponent);
}

// value * 10^exponent, converted exactly into `out`; false,
// leaving `out` unchanged, when the exponent is outside [-27, 27]:
// scaled_to_nearest(9007199254740993, 0, d) -> true, d = 9007199254740992.
template <class Float>
[[nodiscard, gnu::always_inline]] inline bool scaled_to_nearest(std::uint64_t value,
                                                                std::int64_t exponent,
                                                                Float& out) noexcept {
  if (exponent < -kFastExponentLimit || exponent > kFastExponentLimit) return false;
  int power = static_cast<int>(exponent);
  if (power <= 0) {
    // The type holds both operands exactly, so one division that rounds
    // once rounds correctly; it cannot meet a half-way case, which would
    // need value >= 2^precision * 5^-power.
    constexpr std::size_t kExactPowers = std::is_same_v<Float, float>
                                             ? std::size(kFloatPowersOfTen.of)
                                             : std::size(kDoublePowersOfTen.of);
    constexpr std::uint64_t kExactValues = std::uint64_t{1} << kPrecision<Float>;
    if (power == 0 && value <= kExactValues) {
      out = static_cast<Float>(value);  // exact: an integer the type holds
      return true;
    }
    if (kDivisionRoundsOnce<Float> && value <= kExactValues &&
        static_cast<std::size_t>(-power) < kExactPowers) {
      if constexpr (std::is_same_v<Float, float>) {
        out = static_cast<float>(value) / kFloatPowersOfTen.of[-power];
      } else {
        out = static_cast<double>(value) / kDoublePowersOfTen.of[-power];
      }
      return true;
    }
    if (power == 0) {
      out = round_binary<Float>(value, 0, false);  // the value itself, exact
      return true;
    }
    // value / (5^j * 2^j) with j = -power: the normalized value, times 2^63,
    // divided by 5^j moved up to bit 63, is a quotient of 63 or 64 bits. A
    // multiplication by the reciprocal gives it or one less; that decides
    // the rounding unless the bits below the result's last one are one short
    // of half-way or half-way exactly. Then the division gives the quotient
    // and whether anything non-zero follows it (a remainder).
    if (value == 0) {
      out = 0;
      return true;
    }
    const int fives = -power;
    const int value_shift = std::countl_zero(value);
    const std::uint64_t normalized = value << value_shift;
    const int binary = -63 + kReciprocalsOfFive.shift[fives] - value_shift + power;
    std::uint64_t quotient = multiply(normalized, kReciprocalsOfFive.of[fives]).high;
    // 2^62 <= quotient < 2^64: the bits below the type's last one.
    const int dropped = 63 - kPrecision<Float> + static_cast<int>(quotient >> 63);
    const std::uint64_t rest = quotient & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest - (half - 1) > 1) [[likely]] {
      out = scaled_binary<Float>((quotient >> dropped) + (rest > half ? 1 : 0), binary + dropped);
      return true;
    }
    std::uint64_t remainder = 0;
    quotient = divide(Uint128{normalized >> 1, normalized << 63},
                      kPowersOfFive.of[fives] << kReciprocalsOfFive.shift[fives], remainder);
    out = round_binary<Float>(quotient, binary, remainder != 0);
    return true;
  }
  // value * 5^power * 2^power, the product exact in 128 bits.
  Uint128 product = multiply(value, kPowersOfFive.of[power]);
  if (product.high == 0) {
    out = round_binary<Float>(product.low, power, false);
  } else {
    int shift = 64 - std::countl_zero(product.high);  // bits above the low word
    std::uint64_t top = (product.high << (64 - shift)) | (product.low >> shift);
    bool sticky = (product.low & ((std::uint64_t{1} << shift) - 1)) != 0;
    out = round_binary<Float>(top, power + shift, sticky);
  }
  return true;
}

// value * 10^exponent or, when `truncated`, a number from that up to below
// (value + 1) * 10^exponent, converted exactly into `out`; false, leaving
// `out` unchanged, when the exponent is outside [-27, 27] or a truncated
// number's two ends round apart. Rounding is monotonic, so when both ends
// round alike, so does every number between them; and then none of them
// is a half-way case either, which would have split them.
template <class Float>
[[nodiscard, gnu::always_inline]] inline bool digits_to_nearest(std::uint64_t value,
                                                                std::int64_t exponent,
                                                                bool truncated,
                                                                Float& out) noexcept {
  if (!truncated) return scaled_to_nearest(value, exponent, out);
  Float low = 0;
  Float high = 0;
  if (!scaled_to_nearest(value, exponent, low) || !scaled_to_nearest(value + 1, exponent, high) ||
      low != high) {
    return false;
  }
  out = low;
  return true;
}

// The signed value of `number` by the fast way; false, leaving `out`
// unchanged, when it does not apply:
//   5 * 10^-1 -> true, 0.5;  1 * 10^28 -> false;  count 0, negative -> true, -0.0.
template <class Float>
[[nodiscard, gnu::always_inline]] inline bool convert_fast(const DecimalNumber& number,
                                                           Float& out) noexcept {
  Float magnitude = 0;
  if (number.count != 0) {
    // Past the digits of `leading` may come more, or a truncated tail: the
    // number then lies from leading * 10^e up to below (leading + 1) * 10^e.
    const bool beyond = number.count > kValueDigits || number.truncated;
    const int used = number.count < kValueDigits ? number.count : kValueDigits;
    if (!digits_to_nearest(number.leading, number.exponent + (number.count - used), beyond,
                           magnitude)) {
      return false;
    }
  }
  out = number.negative ? -magnitude : magnitude;
  return true;
}

// The signed nearest value of `number`, as decimal_to_float and
// decimal_to_double give it: by the fast way where it applies, by the exact
// way elsewhere (and everywhere when built with PHYSLAW_FORCE_SLOW_PATHS):
//   to_nearest<double>(25164 * 10^-4) -> 2.5164 (fast);
//   to_nearest<double>(1 * 10^400) -> infinity (exact way).
template <class Float>
[[nodiscard, gnu::always_inline]] inline Float to_nearest(const DecimalNumber& number) noexcept {
  Float value = 0;
  if (kForceSlowPaths || !convert_fast(number, value)) {
    if constexpr (std::is_same_v<Float, float>) {
      value = convert_exact_float(number);
    } else {
      value = convert_exact_double(number);
    }
  }
  return value;
}

}  // namespace physlaw::number::detail
