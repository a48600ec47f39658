#include "number/detail/decimal_parse.h"

namespace physlaw::number::detail {

// The integer digits, then the fraction digits, as one run: leading zeros
// are skipped, the next kSignificandDigits digits are kept (eight at a time
// where they can be), the rest counted and looked at for a non-zero one.
SignificantDigits take_significant_digits(DigitSpans digits) noexcept {
  std::uint64_t value = 0;
  std::ptrdiff_t room = kSignificandDigits;
  std::int64_t following = 0;
  std::uint64_t non_zero = 0;
  const unsigned char* const spans[2][2] = {{digits.integer_begin, digits.integer_end},
                                            {digits.fraction_begin, digits.fraction_end}};
  for (const auto& span : spans) {
    const unsigned char* from = span[0];
    const unsigned char* const to = span[1];
    if (room == kSignificandDigits) {
      while (to - from >= 8 && load_little_endian(from) == kEightBytes.zeros)
        from += 8;
      while (from != to && *from == '0')
        ++from;
    }
    const unsigned char* const last = to - from > room ? from + room : to;
    room -= last - from;
    for (; last - from >= 8; from += 8)
      value = value * 100000000 + digits_value(load_little_endian(from), 8);
    for (; from != last; ++from)
      value = value * 10 + static_cast<std::uint64_t>(*from - '0');
    following += to - from;
    non_zero |= static_cast<std::uint64_t>(any_non_zero(from, to));
  }
  return {value, following, non_zero != 0};
}

}  // namespace physlaw::number::detail
