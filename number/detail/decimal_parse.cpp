#include "number/detail/decimal_parse.h"

namespace physlaw::number::detail {

namespace {

// Takes the digits of one span into `kept` while it holds fewer than
// kSignificandDigits significant ones (leading zeros skipped), eight at a
// time where it can, and counts those that follow.
struct Significant {
  std::uint64_t value;
  int count;
  std::int64_t following;
  bool non_zero_follows;
};

void take_span(Significant& kept, const unsigned char* from, const unsigned char* to) {
  if (kept.count == 0) {
    while (to - from >= 8 && load_little_endian(from) == kEightBytes.zeros)
      from += 8;
    while (from != to && *from == '0')
      ++from;
  }
  const std::ptrdiff_t room = kSignificandDigits - kept.count;
  const unsigned char* last = to - from > room ? from + room : to;
  kept.count += static_cast<int>(last - from);
  for (; last - from >= 8; from += 8)
    kept.value = kept.value * 100000000 + digits_value(load_little_endian(from), 8);
  for (; from != last; ++from)
    kept.value = kept.value * 10 + static_cast<std::uint64_t>(*from - '0');
  kept.following += to - from;
  kept.non_zero_follows = kept.non_zero_follows || any_non_zero(from, to);
}

}  // namespace

SignificantDigits take_significant_digits(DigitSpans digits) noexcept {
  Significant kept{0, 0, 0, false};
  take_span(kept, digits.integer_begin, digits.integer_end);
  take_span(kept, digits.fraction_begin, digits.fraction_end);
  return {kept.value, kept.following, kept.non_zero_follows};
}

}  // namespace physlaw::number::detail
