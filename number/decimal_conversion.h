#pragma once

#include "number/decimal_grammar.h"
#include "number/decimal_number.h"
#include "number/detail/build_options.h"
#include "number/detail/fast_conversion.h"

namespace physlaw::number {

// The conversion stage of the reading: a decimal number, as the grammar
// (number/decimal_grammar.h) collected it, to the nearest float or double,
// exact half-way cases going to the neighbour nearer zero; too large becomes
// infinity, too small a subnormal or zero. Inline, so that a reader converts
// a short number without a call. No allocation:
//   decimal_to_double(9007199254740993 * 10^0) -> 9007199254740992 (a tie)
//   decimal_to_float(16777217 * 10^0)          -> 16777216 (a tie)
//   decimal_to_float(16777217 * 10^0, truncated) -> 16777218
//   decimal_to_double(1 * 10^400) -> infinity; decimal_to_double(-1 * 10^-400) -> -0.0
[[nodiscard, gnu::always_inline]] inline float decimal_to_float(
    const DecimalNumber& number) noexcept {
  return detail::to_nearest<float>(number);
}

[[nodiscard, gnu::always_inline]] inline double decimal_to_double(
    const DecimalNumber& number) noexcept {
  return detail::to_nearest<double>(number);
}

// The quick way for a number read by read_short_decimal: its nearest value
// into `out` and true, or false, leaving `out` unchanged, when the exponent
// is too far out for the quick conversion or the kept digits of a truncated
// number do not decide its value (and always when built with
// PHYSLAW_FORCE_SLOW_PATHS): decimal_to_float and decimal_to_double then
// give the value.
//   25164 * 10^-4 -> true, 2.5164;  1 * 10^300 -> false
template <class Float>
[[nodiscard, gnu::always_inline]] inline bool short_to_nearest(const ShortDecimal& number,
                                                               Float& out) noexcept {
  if (detail::kForceSlowPaths) return false;
  Float magnitude = 0;
  if (!detail::digits_to_nearest(number.digits, number.exponent, number.truncated, magnitude)) {
    return false;
  }
  out = number.negative ? -magnitude : magnitude;
  return true;
}

}  // namespace physlaw::number
