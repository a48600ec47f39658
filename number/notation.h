#pragma once

#include <cstddef>
#include <span>

namespace physlaw::number {

// The number notation the program prints with: fixed-point ("%f") and
// scientific ("%e") text with six digits after the point.
//
// Digits: the value's exact decimal expansion is first rounded to 17
// significant digits, half up on the 18th digit alone; that 17-digit value is
// then rounded half up at the last digit shown, and every digit past the 17th
// significant one shows as 0. The exponent of the scientific form is a sign
// and exactly three digits. A minus sign is printed whenever the sign bit is
// set (so -0.0 -> "-0.000000").
//
//   format_fixed(0.5)          -> "0.500000"
//   format_fixed(1e300)        -> "10000000000000001" + 284 zeros + ".000000"
//   format_scientific(0.5)     -> "5.000000e-001"
//   format_scientific(0.0)     -> "0.000000e+000"
//   format_scientific(32767.0) -> "3.276700e+004"
//   format_scientific(9.9999999e+099) -> "1.000000e+100"
//   format_fixed(+inf)         -> "1.#INF00"   format_scientific(-inf) -> "-1.#INF00e+000"
//   NaN (never produced by the program) -> "1.#QNAN0", "1.#SNAN0" or "-1.#IND00",
//   with "e+000" appended in scientific notation.
//
// Neither function allocates; both write into a buffer of the size they
// need, which the caller owns, and return the number of bytes written (no
// terminating zero).

// Longest fixed text: a sign, the 309 integer digits of the largest double, a
// point and six decimals (317 bytes), rounded up.
inline constexpr std::size_t kFixedCapacity = 320;

// Longest scientific text: "-d.dddddde-324" (14 bytes), rounded up; the NaN
// texts with their "e+000" suffix take 14 as well.
inline constexpr std::size_t kScientificCapacity = 16;

// Writes `value` in fixed-point notation.
[[nodiscard]] std::size_t format_fixed(double value, std::span<char, kFixedCapacity> out) noexcept;

// Writes `value` in scientific notation.
[[nodiscard]] std::size_t format_scientific(double value,
                                            std::span<char, kScientificCapacity> out) noexcept;

}  // namespace physlaw::number
