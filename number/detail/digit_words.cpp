#include "number/detail/digit_words.h"

#include "number/digits.h"

namespace physlaw::number {

namespace detail {

const EightByteConstants kEightBytes = {
    .zeros = '0' * kEachByte,
    .above_nine = 0x76 * kEachByte,
    .high_bits = 0x80 * kEachByte,
    .pairs = 0x000000FF000000FFULL,
    .join_high = 100 + (1000000ULL << 32),
    .join_low = 1 + (10000ULL << 32),
};

DigitRun add_digit_run_rest(const unsigned char* buffer, const unsigned char* cursor,
                            const unsigned char* end, std::uint64_t value) noexcept {
  if (add_digit_word(buffer, cursor, end, value)) {
    // Past this word the run has more digits than the value is used for:
    // only its end is sought, eight bytes at a time.
    int digits = 8;
    while (end - cursor >= 8 && digits == 8) {
      digits = leading_digit_count(load_little_endian(cursor));
      cursor += digits;
    }
    const std::ptrdiff_t left = end - cursor;
    if (digits < 8) return {cursor, value};
    if (left > 0 && end - buffer >= 8)
      return {cursor + leading_digit_count(load_tail(end, left)), value};
    // A buffer of fewer than eight bytes, whose digits all count.
    for (; cursor != end && is_digit(*cursor); ++cursor)
      value = value * 10 + static_cast<std::uint64_t>(*cursor - '0');
  }
  return {cursor, value};
}

}  // namespace detail

const unsigned char* digit_run_end(const unsigned char* from, const unsigned char* end) noexcept {
  while (end - from >= 8) {
    const int digits = detail::leading_digit_count(detail::load_little_endian(from));
    from += digits;
    if (digits != 8) return from;
  }
  while (from != end && is_digit(*from))
    ++from;
  return from;
}

}  // namespace physlaw::number
