#pragma once

#include <cstdint>

#include "number/detail/decimal.h"
#include "number/detail/ieee.h"

namespace physlaw::number::detail {

// Significant digits that the digit comparison reads. The half-way point
// between two neighbouring doubles has at most 768 significant digits, so a
// text with more digits than this, non-zero ones among those past them, is
// told from every half-way point by these digits and the fact that
// non-zero digits follow; a gathered number keeps as many.
inline constexpr int kKeptDigits = 800;

// The digit comparison, the conversion's exact way: `candidate` (positive,
// finite) or the next value up (`candidate` + 1), whichever is nearest to
// the magnitude of a decimal number (detail/decimal.h: its digit spans, the
// exponent of its significand, whether non-zero digits were cut past the
// spans), the half-way point between them going to `candidate`. The
// number's digits (the first kKeptDigits significant ones of its spans, the
// rest and `cut_non_zero` only telling whether more follow) and the
// half-way point are compared exactly as big integers.
// The caller knows that the nearest value is one of the two. No allocation;
// out of line, for the numbers that the product leaves undecided:
//   compare_with_midpoint<double>("9007199254740993", bits of 2^53) -> bits of 2^53 (a tie)
//   compare_with_midpoint<double>("9007199254740993.0000001", bits of 2^53) -> bits of 2^53 + 2
template <class Float>
[[nodiscard]] typename FloatTraits<Float>::Bits compare_with_midpoint(
    DigitSpans digits, std::int64_t exponent, bool cut_non_zero,
    typename FloatTraits<Float>::Bits candidate) noexcept;

extern template FloatTraits<float>::Bits compare_with_midpoint<float>(
    DigitSpans, std::int64_t, bool, FloatTraits<float>::Bits) noexcept;
extern template FloatTraits<double>::Bits compare_with_midpoint<double>(
    DigitSpans, std::int64_t, bool, FloatTraits<double>::Bits) noexcept;

}  // namespace physlaw::number::detail
