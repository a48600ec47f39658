#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "number/detail/powers.h"
#include "number/digits.h"

namespace physlaw::number::detail {

// Decimal digits eight at a time, as one 64-bit word: the loops of the
// grammar (detail/decimal_parse.h) and the digit runs of number/digits.h.

inline constexpr std::uint64_t kEachByte = 0x0101010101010101U;

// The constants of the eight-byte arithmetic, kept in memory rather than
// written into the code: an instruction can then take each straight from
// memory, and a reader that inlines several words needs no register to
// hold each of them (it has too few for its own state otherwise).
struct EightByteConstants {
  std::uint64_t zeros;       // '0' in every byte
  std::uint64_t above_nine;  // 0x76 in every byte: x + 0x76 has its high bit set for x > 9
  std::uint64_t high_bits;   // 0x80 in every byte
  std::uint64_t pairs;       // the low byte of each 32-bit half
  std::uint64_t join_high;   // 100 + (1000000 << 32)
  std::uint64_t join_low;    // 1 + (10000 << 32)
};
extern const EightByteConstants kEightBytes;

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

// Eight bytes as one word with the first byte in the lowest eight bits, on
// every processor (a byte swap where the processor stores words the other
// way round), so that one path runs everywhere.
[[nodiscard]] inline std::uint64_t load_little_endian(const unsigned char* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// How many of the eight bytes of `word`, from the lowest up, are digits
// before the first one that is not (8 when all are). A byte is a digit when
// x = byte ^ '0' is at most 9, that is when neither x nor x + 0x76 has its
// high bit set. The addition carries out of a byte only when x is 0x8A or
// more, a non-digit, and the carry goes up, past the first non-digit: what
// it spoils lies beyond the answer.
[[nodiscard]] inline int leading_digit_count(std::uint64_t word) noexcept {
  const std::uint64_t x = word ^ kEightBytes.zeros;
  const std::uint64_t non_digits = (x | (x + kEightBytes.above_nine)) & kEightBytes.high_bits;
  return std::countr_zero(non_digits) >> 3;  // 64 >> 3 = 8 when there is none
}

// The value of the lowest `count` bytes of `word` (1 to 8, all digits), the
// lowest byte the leading digit: the '0's cleared (by the same exclusive or
// as leading_digit_count, which a compiler then shares), the digits moved
// to the top and the bytes past them shifted out, then neighbours joined
// into two-digit, four-digit and eight-digit numbers with three
// multiplications: "12345678", 8 -> 12345678; "2.5", 1 -> 2.
[[nodiscard]] inline std::uint64_t digits_value(std::uint64_t word, int count) noexcept {
  word ^= kEightBytes.zeros;
  word <<= 8 * (8 - count);
  word = word * 10 + (word >> 8);
  return (((word & kEightBytes.pairs) * kEightBytes.join_high) +
          (((word >> 16) & kEightBytes.pairs) * kEightBytes.join_low)) >>
         32;
}

// One word of the digit run at `cursor` in [cursor, end): appends the digits
// at its start to `value` (times 10 per digit, modulo 2^64), moves the
// cursor past them and returns true when the run may go on after them: a
// whole word of digits with a digit after it, or no byte left at all (the
// run may go on past the range). When fewer than eight bytes are left, as
// at the end of a window, they are taken one at a time: the loop's branches
// are predicted where such ends repeat, and the next loads then need not
// wait for a count of digits.
[[nodiscard, gnu::always_inline]] inline bool add_digit_word(const unsigned char*& cursor,
                                                             const unsigned char* end,
                                                             std::uint64_t& value) noexcept {
  const std::ptrdiff_t left = end - cursor;
  if (left < 8) [[unlikely]] {
    if (left <= 0) return true;
    for (; cursor != end && is_digit(*cursor); ++cursor)
      value = value * 10 + static_cast<std::uint64_t>(*cursor - '0');
    return false;
  }
  const std::uint64_t word = load_little_endian(cursor);
  const int digits = leading_digit_count(word);
  if (digits == 8) {
    // A whole word: the cursor moves by a constant, so that the next word's
    // load does not wait for the count.
    value = value * 100000000 + digits_value(word, 8);
    cursor += 8;
    return cursor != end && is_digit(*cursor);
  }
  if (digits == 0) return false;
  value = value * kPowersOfTen.of[digits] + digits_value(word, digits);
  cursor += digits;
  return false;
}

// Where a run of digits ends, and the value it was appended to.
struct DigitRun {
  const unsigned char* end;
  std::uint64_t value;
};

// The rest of a digit run after the words that add_digit_run takes inline:
// one more word appended to `value`, then only its end sought (see
// digit_run_end). Out of line: only long runs come here.
[[nodiscard]] DigitRun add_digit_run_rest(const unsigned char* cursor, const unsigned char* end,
                                          std::uint64_t value) noexcept;

// The first kInlineWords words of the digit run at `cursor` (see
// add_digit_word), appended to `value`, the cursor moved past their digits:
// true when the run ended within them, false when it may go on (past the
// range's end, or past the words).
template <int kInlineWords>
[[nodiscard, gnu::always_inline]] inline bool add_inline_digit_words(
    const unsigned char*& cursor, const unsigned char* end, std::uint64_t& value) noexcept {
  static_assert(kInlineWords >= 2 && kInlineWords <= 3);
  if (!add_digit_word(cursor, end, value)) return true;
  if (!add_digit_word(cursor, end, value)) return true;
  if constexpr (kInlineWords == 3) {
    if (!add_digit_word(cursor, end, value)) return true;
  }
  return false;
}

// The run of digits at `cursor` in [cursor, end): returns its end, and
// appends to `value` (modulo 2^64) at least its first 8 * (kInlineWords + 1)
// digits (all of them when fewer). So `value` holds the run exactly when it
// has at most 19 digits and `value` came in as zero. The first kInlineWords
// words are inline, where most runs end (an integer part is mostly short,
// the fraction of a shortest text has up to 17 digits); a longer run goes
// on out of line.
template <int kInlineWords = 2>
[[nodiscard, gnu::always_inline]] inline const unsigned char* add_digit_run(
    const unsigned char* cursor, const unsigned char* end, std::uint64_t& value) noexcept {
  if (add_inline_digit_words<kInlineWords>(cursor, end, value)) return cursor;
  const DigitRun run = add_digit_run_rest(cursor, end, value);
  value = run.value;
  return run.end;
}

// True when a byte of [from, to) (all digits) is not '0'. Inline: the
// digits past a long significand are mostly few.
[[nodiscard]] inline bool any_non_zero(const unsigned char* from,
                                       const unsigned char* to) noexcept {
  std::uint64_t bits = 0;
  for (; to - from >= 8; from += 8)
    bits |= load_little_endian(from) ^ kEightBytes.zeros;
  for (; from != to; ++from)
    bits |= static_cast<unsigned>(*from ^ '0');
  return bits != 0;
}

}  // namespace physlaw::number::detail
