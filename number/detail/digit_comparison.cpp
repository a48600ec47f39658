#include "number/detail/digit_comparison.h"

#include <cstdint>

#include "number/detail/big_integer.h"
#include "number/detail/digit_words.h"

namespace physlaw::number::detail {

namespace {

// 3200 bits hold both sides of every comparison. The number lies next to
// the half-way point, so after the scaling both sides are within a factor
// of four of each other, and neither is larger than four times the larger
// of the kept digits (below 10^800: 2658 bits) and an odd significand of 55
// bits times the largest power of five (5^1123: 2608 bits; the last kept
// digit of a number whose significand's exponent is -342 is 10^-1123).
using ComparisonNumber = BigInteger<100>;

// The first kKeptDigits significant digits of a number's spans as a big
// integer, how many they are, and whether a non-zero digit follows them.
struct KeptDigits {
  ComparisonNumber value;
  int count;
  bool non_zero_follows;
};

// Appends the digits of [from, to) to `kept` while fewer than kKeptDigits
// are kept, nine at a time; leading zeros are skipped. Returns where it
// stopped.
const unsigned char* keep_digits(KeptDigits& kept, const unsigned char* from,
                                 const unsigned char* to) {
  if (kept.count == 0) {
    while (from != to && *from == '0')
      ++from;
  }
  while (from != to && kept.count < kKeptDigits) {
    std::uint32_t chunk = 0;
    int length = 0;
    for (; from != to && length < 9 && kept.count + length < kKeptDigits; ++from, ++length)
      chunk = chunk * 10 + static_cast<std::uint32_t>(*from - '0');
    multiply_add(kept.value, static_cast<std::uint32_t>(kPowersOfTen.of[length]), chunk);
    kept.count += length;
  }
  return from;
}

KeptDigits keep_significant_digits(const DigitSpans& digits, bool cut_non_zero) noexcept {
  KeptDigits kept{big_from<100>(0), 0, cut_non_zero};
  const unsigned char* rest = keep_digits(kept, digits.integer_begin, digits.integer_end);
  kept.non_zero_follows = kept.non_zero_follows || any_non_zero(rest, digits.integer_end);
  rest = keep_digits(kept, digits.fraction_begin, digits.fraction_end);
  kept.non_zero_follows = kept.non_zero_follows || any_non_zero(rest, digits.fraction_end);
  return kept;
}

}  // namespace

template <class Float>
typename FloatTraits<Float>::Bits compare_with_midpoint(
    DigitSpans digits, std::int64_t exponent, bool cut_non_zero,
    typename FloatTraits<Float>::Bits candidate) noexcept {
  KeptDigits kept = keep_significant_digits(digits, cut_non_zero);
  // The power of ten of the last kept digit: the significand's exponent is
  // that of its last digit, the kSignificandDigits-th significant one, or
  // of the last digit of all when there are fewer.
  const std::int64_t ten_power =
      kept.count > kSignificandDigits ? exponent - (kept.count - kSignificandDigits) : exponent;
  // The half-way point above the candidate: (2m + 1) * 2^(e - 1).
  const BinaryValue below = decode<Float>(candidate);
  ComparisonNumber midpoint = big_from<100>(2 * below.significand + 1);
  const std::int64_t midpoint_two_power = below.exponent - 1;
  // digits * 5^t * 2^t against (2m + 1) * 2^(e - 1): each power of five to
  // the side where it is whole, and the smaller power of two cancelled.
  if (ten_power >= 0) {
    multiply_power(kept.value, 5, ten_power);
  } else {
    multiply_power(midpoint, 5, -ten_power);
  }
  if (ten_power > midpoint_two_power) {
    shift_left(kept.value, ten_power - midpoint_two_power);
  } else {
    shift_left(midpoint, midpoint_two_power - ten_power);
  }
  const int order = big_compare(kept.value, midpoint);
  const bool above = order > 0 || (order == 0 && kept.non_zero_follows);
  return above ? candidate + 1 : candidate;
}

template FloatTraits<float>::Bits compare_with_midpoint<float>(DigitSpans, std::int64_t, bool,
                                                               FloatTraits<float>::Bits) noexcept;
template FloatTraits<double>::Bits compare_with_midpoint<double>(
    DigitSpans, std::int64_t, bool, FloatTraits<double>::Bits) noexcept;

}  // namespace physlaw::number::detail
