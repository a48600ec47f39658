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

DigitRun add_digit_run_rest(const unsigned char* cursor, const unsigned char* end,
                            std::uint64_t value) noexcept {
  // Past this word the run has more digits than the value is used for:
  // only its end is sought.
  if (add_digit_word(cursor, end, value)) return {digit_run_end(cursor, end), value};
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
