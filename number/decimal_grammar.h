#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "number/decimal_number.h"
#include "number/detail/powers.h"

namespace physlaw::number {

// The grammar of real numbers over bytes in memory: an optional sign ('+' or
// '-'), digits with an optional point and more digits and, after at least
// one digit, an optional exponent ('e' or 'E', an optional sign, digits;
// "1e" reads as 1). It collects the text into a DecimalNumber for the
// conversion (number/decimal_conversion.h). A text may come in pieces (the
// windows of a stream): the grammar takes them one after the other, reads
// each byte once and never looks back, and one byte of lookahead ends the
// number: the byte after it is not taken. A piece that holds the whole
// number is read in one pass, eight digits at a time where they run on; the
// number comes out the same for every split of the text into pieces. No
// allocation; time linear in the length of the text.

// A decimal digit, '0' to '9': the one definition of a digit for every
// reading rule of the program.
[[nodiscard]] constexpr bool is_digit(int byte) noexcept {
  return byte >= '0' && byte <= '9';
}

namespace detail {

// Eight bytes at a time, as one 64-bit word.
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
// it spoils lies beyond the answer. (Any byte order of the load gives the
// count from the byte that load_little_endian puts lowest.)
[[nodiscard]] inline int leading_digit_count(std::uint64_t word) noexcept {
  const std::uint64_t x = word ^ kEightBytes.zeros;
  const std::uint64_t non_digits = (x | (x + kEightBytes.above_nine)) & kEightBytes.high_bits;
  return std::countr_zero(non_digits) >> 3;  // 64 >> 3 = 8 when there is none
}

// The value of the lowest `count` bytes of `word` (1 to 8, all digits),
// loaded by load_little_endian, the lowest byte the leading digit: the
// '0's cleared (by the same exclusive or as leading_digit_count, which a
// compiler then shares), the digits moved to the top behind zeros and the
// bytes past them shifted out, then neighbours joined into two-digit,
// four-digit and eight-digit numbers with three multiplications:
// "12345678", 8 -> 12345678; "2.5", 1 -> 2.
[[nodiscard]] inline std::uint64_t digits_value(std::uint64_t word, int count) noexcept {
  word ^= kEightBytes.zeros;
  word <<= 8 * (8 - count);
  word = word * 10 + (word >> 8);
  return (((word & kEightBytes.pairs) * kEightBytes.join_high) +
          (((word >> 16) & kEightBytes.pairs) * kEightBytes.join_low)) >>
         32;
}

// The digits from `cursor` on, into `leading` while it holds fewer than
// kValueDigits of them (count < kValueDigits): adds them to `leading` and
// `count` and returns where it stopped: at a non-digit, at `end`, or where
// `leading` is full. With kEight, eight at a time while eight bytes are left
// and all are digits.
template <bool kEight>
[[nodiscard, gnu::always_inline]] inline const unsigned char* accumulate_digits(
    const unsigned char* cursor, const unsigned char* end, std::uint64_t& leading,
    int& count) noexcept {
  const int room = kValueDigits - count;
  const unsigned char* limit = end - cursor > room ? cursor + room : end;
  const unsigned char* start = cursor;
  if constexpr (kEight) {
    while (limit - cursor >= 8) {
      const std::uint64_t word = load_little_endian(cursor);
      if (leading_digit_count(word) != 8) break;
      leading = leading * 100000000 + digits_value(word, 8);
      cursor += 8;
    }
  }
  for (; cursor != limit; ++cursor) {
    std::uint64_t digit = *cursor;
    digit -= '0';
    if (digit > 9) break;
    leading = leading * 10 + digit;
  }
  count += static_cast<int>(cursor - start);
  return cursor;
}

// Where a run of digits ends, and the value it was appended to.
struct DigitRun {
  const unsigned char* end;
  std::uint64_t leading;
};

// One word of a run of digits at `cursor` in [cursor, end): appends the
// digits at its start to `leading` and returns true when the run may go on
// past them (and when [piece, end) is too short for a word: nothing taken).
[[nodiscard, gnu::always_inline]] inline bool add_digit_word(const unsigned char* piece,
                                                             const unsigned char*& cursor,
                                                             const unsigned char* end,
                                                             std::uint64_t& leading) noexcept {
  const std::ptrdiff_t left = end - cursor;
  if (left < 8 && (left <= 0 || end - piece < 8)) return true;
  const std::uint64_t word =
      left >= 8 ? load_little_endian(cursor) : load_little_endian(end - 8) >> (8 * (8 - left));
  const int digits = leading_digit_count(word);
  if (digits == 0) return false;
  leading = leading * kPowersOfTen.of[digits] + digits_value(word, digits);
  cursor += digits;
  return digits == 8 && cursor != end && is_digit(*cursor);
}

// The run of digits at `cursor` in [cursor, end), appended to `leading`
// (modulo 2^64) as far as its first eight digits; past those only its end
// is sought: a caller that has read sixteen digits of the run before it
// uses the value only for runs of up to 24 digits. Eight bytes at a time:
// from the cursor while eight are left, then, when [piece, end) has eight
// bytes, the last eight moved down to start at the cursor (the zero bytes
// that come in at the top are no digits, so the run ends at `end`); one at
// a time, with the value of every digit, in a piece of fewer than eight
// bytes.
[[nodiscard]] DigitRun add_digit_run_loop(const unsigned char* piece, const unsigned char* cursor,
                                          const unsigned char* end, std::uint64_t leading) noexcept;

// add_digit_run_loop with its first two words inline, where most runs end;
// only a run of more than sixteen digits goes on out of line. Returns the
// end of the run.
[[nodiscard, gnu::always_inline]] inline const unsigned char* add_digit_run(
    const unsigned char* piece, const unsigned char* cursor, const unsigned char* end,
    std::uint64_t& leading) noexcept {
  if (!add_digit_word(piece, cursor, end, leading)) return cursor;
  if (!add_digit_word(piece, cursor, end, leading)) return cursor;
  const DigitRun run = add_digit_run_loop(piece, cursor, end, leading);
  leading = run.leading;
  return run.end;
}

// Takes the run of digits at `cursor` in [cursor, end) once number.leading
// holds kValueDigits significant digits: they go on in number.digits up to
// kKeptDigits digits in all; every digit past those only sets `truncated`
// when it is not zero, and scales the value when it is an integer digit
// (kFraction false). Returns the end of the run. Out of line: only numbers
// of 20 digits or more come here.
template <bool kFraction>
[[nodiscard]] const unsigned char* take_long_digits(DecimalNumber& number,
                                                    const unsigned char* cursor,
                                                    const unsigned char* end) noexcept;

// The exponent's digits saturate at a magnitude no finite conversion can
// reach.
inline constexpr std::int64_t kExponentSaturation = std::int64_t{1} << 40;

}  // namespace detail

// A source of pieces for the grammar, with no more pieces: for a text whose
// bytes are all in memory. A source of pieces has one function,
// more(cursor, end), which the grammar calls when it has taken every byte of
// the piece [cursor, end) and the number may go on: it sets both to the
// next piece (not empty) and returns true, or returns false at the end of
// the input (and again at every later call for the same text).
struct NoMorePieces {
  static bool more(const unsigned char*&, const unsigned char*&) noexcept { return false; }
};

// Takes the text of a real number from the piece [cursor, end) and those
// that `pieces` hands out after it (no white space is skipped) into
// `number`, for decimal_to_float or decimal_to_double, and leaves `cursor`
// and `end` at the first byte that is not taken and its piece. True when
// the text had a mantissa digit; false, with `number` unspecified and the
// sign and the point that were taken lost, when it had none. Inline, so
// that a reader keeps the state in registers from the grammar to the
// conversion; the number ends inside its first piece most of the time, and
// is then read in one pass over it.
//   "-12.50e+3x" -> true, leading 1250, count 4, exponent 1, negative; at "x"
//   "0.000"      -> true, count 0
//   "+.e5"       -> false, at "e5"
//   "1e+"        -> true, leading 1, count 1, exponent 0; at the end
template <class Pieces>
[[nodiscard, gnu::always_inline]] inline bool read_decimal_pieces(Pieces& pieces,
                                                                  const unsigned char*& cursor,
                                                                  const unsigned char*& end,
                                                                  DecimalNumber& number) noexcept {
  // At the end of the piece, on to the next one: true when more bytes came.
  auto refilled = [&] { return cursor == end && pieces.more(cursor, end); };
  // The byte at the cursor, or -1 at the end of the input.
  auto current = [&] { return cursor != end || refilled() ? int{*cursor} : -1; };
  // The state in locals, so that the loops keep it in registers: the first
  // kValueDigits significant digits' value, how many digits there are, and
  // the power of ten of the last one.
  std::uint64_t leading = 0;
  int count = 0;
  std::int64_t exponent = 0;
  bool any_digit = false;  // a mantissa digit, zeros included
  number.truncated = false;
  // The rare long runs of digits: the state goes through `number` and back.
  auto take_long = [&](auto fraction) {
    number.count = count;
    number.exponent = exponent;
    do {
      cursor = detail::take_long_digits<decltype(fraction)::value>(number, cursor, end);
    } while (refilled());
    count = number.count;
    exponent = number.exponent;
  };

  int byte = current();
  number.negative = byte == '-';
  if (byte == '+' || byte == '-') ++cursor;

  // The integer part: leading zeros add nothing; the significant digits go
  // into `leading`, and from the 20th on into number.digits.
  do {
    for (; cursor != end && *cursor == '0'; ++cursor)
      any_digit = true;
  } while (refilled());
  do {
    // An integer part is mostly short: a wasted test of eight would cost
    // more than it saves.
    cursor = detail::accumulate_digits<false>(cursor, end, leading, count);
  } while (refilled());
  if (count >= kValueDigits && is_digit(current())) take_long(std::false_type{});

  // The fraction: zeros before the first significant digit only scale the
  // value; each digit kept lowers the exponent by one.
  if (current() == '.') {
    ++cursor;
    if (count == 0) {
      do {
        for (; cursor != end && *cursor == '0'; ++cursor) {
          --exponent;
          any_digit = true;
        }
      } while (refilled());
    }
    if (count < kValueDigits) {  // after 19 integer digits, none go to `leading`
      do {
        const int before = count;
        cursor = detail::accumulate_digits<true>(cursor, end, leading, count);
        exponent -= count - before;
      } while (refilled());
    }
    if (count >= kValueDigits && is_digit(current())) take_long(std::true_type{});
  }
  if (!any_digit && count == 0) return false;

  // The exponent: 'e' or 'E', an optional sign, digits (perhaps none).
  byte = current();
  if (byte == 'e' || byte == 'E') {
    ++cursor;
    byte = current();
    const bool negative = byte == '-';
    if (byte == '+' || byte == '-') ++cursor;
    std::int64_t written = 0;
    do {
      for (; cursor != end && is_digit(*cursor); ++cursor) {
        written = written * 10 + (*cursor - '0');
        if (written > detail::kExponentSaturation) written = detail::kExponentSaturation;
      }
    } while (refilled());
    exponent += negative ? -written : written;
  }
  number.leading = leading;
  number.count = count;
  number.exponent = exponent;
  return true;
}

// A number as read_short_decimal collects it: (-1 if negative) * (digits
// plus, when `truncated` is set, an amount from 0 up to below 1: the digits
// that followed) * 10^exponent.
struct ShortDecimal {
  std::uint64_t digits;   // the first kValueDigits significant digits' value; 0 for zero
  std::int64_t exponent;  // saturated far beyond any finite result
  bool negative;
  bool truncated;  // digits followed the first kValueDigits significant ones
};

namespace detail {

// What take_significant_digits found: the value of the kept digits and
// how many significant digits follow them.
struct SignificantDigits {
  std::uint64_t value;
  std::int64_t following;
};

// The significant digits of a mantissa [mantissa, mantissa_end) of more
// than kValueDigits digits, leading zeros included, and perhaps a point:
// the value of the first kValueDigits of them (of all, when there are
// fewer), and how many follow them, the power of ten that the value is
// short of. Out of line, with its result in registers: only long numbers
// come here.
//   "0001234" -> 1234, 0 follow
//   "12345678901234567890.5" -> 1234567890123456789, 2 follow
[[nodiscard]] SignificantDigits take_significant_digits(const unsigned char* mantissa,
                                                        const unsigned char* mantissa_end) noexcept;

}  // namespace detail

// The grammar's quick way, for the numbers that end inside their piece:
// the text of a real number at the start of [from, to) (not empty), read as
// read_decimal reads it when `to` ends the input, in one pass, eight digits
// at a time, with no call but for a run of more than sixteen digits or a
// mantissa of more than kValueDigits. Returns where the text ends (the
// first byte not taken), or nullptr, having looked at no byte past `to`,
// when the text has no mantissa digit: the general way
// (read_decimal_pieces) then takes it from `from` again.
//   "-12.50e+3x" -> at "x": digits 1250, exponent 1, negative
//   "0.000"      -> at the end: digits 0
//   "12345678901234567890.5" -> at the end: digits 1234567890123456789,
//                   exponent 1, truncated
//   "+.e5"       -> nullptr
[[nodiscard, gnu::always_inline]] inline const unsigned char* read_short_decimal(
    const unsigned char* from, const unsigned char* to, ShortDecimal& number) noexcept {
  const unsigned char* cursor = from;
  number.negative = *cursor == '-';
  if (*cursor == '+' || *cursor == '-') ++cursor;
  // The mantissa's value, leading zeros and all, while it has at most
  // kValueDigits digits; the integer digits one at a time up to the
  // second, as an integer part is mostly short.
  std::uint64_t leading = 0;
  const unsigned char* const mantissa = cursor;
  if (cursor != to && is_digit(*cursor)) {
    leading = static_cast<std::uint64_t>(*cursor++ - '0');
    if (cursor != to && is_digit(*cursor))
      cursor = detail::add_digit_run(from, cursor, to, leading);
  }
  std::int64_t exponent = 0;  // minus the fraction's digits
  std::ptrdiff_t digits = cursor - mantissa;
  if (cursor != to && *cursor == '.') {
    const unsigned char* const fraction = ++cursor;
    cursor = detail::add_digit_run(from, cursor, to, leading);
    exponent = fraction - cursor;
    digits += cursor - fraction;
  }
  if (digits == 0) return nullptr;
  bool truncated = false;
  if (digits > kValueDigits) [[unlikely]] {
    const detail::SignificantDigits kept = detail::take_significant_digits(mantissa, cursor);
    leading = kept.value;
    exponent += kept.following;
    truncated = kept.following != 0;
  }
  if (cursor != to && (*cursor == 'e' || *cursor == 'E')) {
    ++cursor;
    const bool negative = cursor != to && *cursor == '-';
    if (cursor != to && (*cursor == '+' || *cursor == '-')) ++cursor;
    std::int64_t written = 0;
    for (; cursor != to && is_digit(*cursor); ++cursor) {
      written = written * 10 + (*cursor - '0');
      if (written > detail::kExponentSaturation) written = detail::kExponentSaturation;
    }
    exponent += negative ? -written : written;
  }
  number.digits = leading;
  number.exponent = exponent;
  number.truncated = truncated;
  return cursor;
}

// What read_decimal found: where the text ends (the first byte not taken)
// and whether it was a number.
struct DecimalText {
  const unsigned char* end;
  bool matched;
};

// The text of a real number at the start of [from, to), `to` being the end
// of the input (no white space is skipped): the grammar over one piece.
//   "-12.50e+3x" -> matched, ends at "x"; "+.e5" -> unmatched, ends at "e5"
[[nodiscard]] DecimalText read_decimal(const unsigned char* from, const unsigned char* to,
                                       DecimalNumber& number) noexcept;

}  // namespace physlaw::number
