#pragma once

#include <cstdint>

#include "number/detail/decimal.h"
#include "number/detail/digit_words.h"

namespace physlaw::number::detail {

// The grammar of real numbers over a range of bytes in memory: an optional
// sign ('+' or '-'), digits with an optional point and more digits and,
// after at least one digit, an optional exponent ('e' or 'E', an optional
// sign, digits; "1e" reads as 1). One byte of lookahead ends the number: the
// byte after it is not taken. No allocation; one pass over the text, eight
// digits at a time where they run on.

// Why the grammar stopped.
enum class ParseStatus : unsigned char {
  kNumber,       // a number ends at `end`, the first byte not taken
  kNoDigits,     // no mantissa digit: the sign and point before `end` are taken and lost
  kEndedInside,  // the range ended where the number may go on (`end` is the range's end)
};

struct ParseResult {
  const unsigned char* end;
  ParseStatus status;
};

// The exponent's written digits saturate at a magnitude that no finite
// conversion can reach, far below the limit of the arithmetic on them.
inline constexpr std::int64_t kExponentSaturation = std::int64_t{1} << 40;

// What significant_digits found in a long mantissa.
struct SignificantDigits {
  std::uint64_t significand;  // the first kSignificandDigits significant digits
  std::int64_t following;     // how many digits follow them
  bool non_zero_follows;      // one of those is not '0'
};

// The significant digits of a mantissa's spans (more than
// kSignificandDigits digits in all, leading zeros included), from the spans
// alone. Out of line: only long numbers that significant_digits cannot
// read from their integer digits' value come here.
//   "0001234" -> 1234, 0 follow
//   "12345678901234567890.5" -> 1234567890123456789, 2 follow, non-zero
[[nodiscard]] SignificantDigits take_significant_digits(DigitSpans digits) noexcept;

// The significant digits of a mantissa's spans (more than
// kSignificandDigits digits in all) whose integer digits, at most
// kSignificandDigits of them, have the value `integer_value`. Where the
// integer digits are all significant (the first is not '0') or none is (all
// zeros, or none, and the fraction's first digit is not '0', with at least
// kSignificandDigits digits), the
// significand is their value followed by the fraction's first digits, read
// here inline; everything else goes to take_significant_digits.
//   "1234567890.1234567891", 1234567890 -> 1234567890123456789, 1 follows, non-zero
//   "0.12345678901234567890", 0 -> 1234567890123456789, 1 follows, zero
[[nodiscard, gnu::always_inline]] inline SignificantDigits significant_digits(
    DigitSpans digits, std::uint64_t integer_value) noexcept {
  const std::ptrdiff_t integer_digits = digits.integer_end - digits.integer_begin;
  if (integer_digits <= kSignificandDigits) {
    // More than kSignificandDigits in all: the fraction has a digit, and
    // more than kSignificandDigits - integer_digits of them.
    const bool all_significant = integer_digits != 0 && *digits.integer_begin != '0';
    const bool none_significant = integer_value == 0 && *digits.fraction_begin != '0' &&
                                  digits.fraction_end - digits.fraction_begin >= kSignificandDigits;
    if (all_significant || none_significant) {
      std::uint64_t value = integer_value;
      const unsigned char* from = digits.fraction_begin;
      const unsigned char* const last =
          from + (kSignificandDigits - (all_significant ? integer_digits : 0));
      for (; last - from >= 8; from += 8)
        value = value * 100000000 + digits_value(load_little_endian(from), 8);
      for (; from != last; ++from)
        value = value * 10 + static_cast<std::uint64_t>(*from - '0');
      return {value, digits.fraction_end - from, any_non_zero(from, digits.fraction_end)};
    }
  }
  return take_significant_digits(digits);
}

// An optional '+' or '-' at `cursor`: taken, and true for '-'. Whether a
// sign is there is decided by a branch, which input predicts well (an
// exponent mostly has one, a run of texts mostly has none before the
// mantissa), so that the loads of the digits after it need not wait for
// the byte; which sign it is, by none, as that comes and goes at random.
[[nodiscard, gnu::always_inline]] inline bool take_sign(const unsigned char*& cursor,
                                                        const unsigned char* last) noexcept {
  if (cursor == last) return false;
  const unsigned byte = *cursor;
  const bool negative = byte == '-';
  if (negative || byte == '+') ++cursor;
  return negative;
}

// The exponent after its 'e' or 'E': an optional sign and digits (perhaps
// none), added to `exponent`, the written value saturated at
// kExponentSaturation. Returns the first byte not taken.
[[nodiscard, gnu::always_inline]] inline const unsigned char* take_exponent(
    const unsigned char* cursor, const unsigned char* last, std::int64_t& exponent) noexcept {
  const bool negative = take_sign(cursor, last);
  std::int64_t written = 0;
  for (; cursor != last && is_digit(*cursor); ++cursor) {
    // A digit is added only below the saturation, by a branch that is
    // always taken but for absurd exponents: no wait on a comparison.
    if (written < kExponentSaturation) [[likely]]
      written = written * 10 + (*cursor - '0');
  }
  if (written > kExponentSaturation) written = kExponentSaturation;
  exponent += negative ? -written : written;
  return cursor;
}

// The exponent part at `cursor`, when one is there ('e' or 'E' and what
// take_exponent reads after it), added to `exponent`. Returns the first
// byte not taken: `cursor` itself when there is none.
[[nodiscard, gnu::always_inline]] inline const unsigned char* take_exponent_part(
    const unsigned char* cursor, const unsigned char* last, std::int64_t& exponent) noexcept {
  if (cursor != last && (*cursor == 'e' || *cursor == 'E')) {
    cursor = take_exponent(cursor + 1, last, exponent);
  }
  return cursor;
}

// The mantissa at the start of a number: the sign and the digits with the
// point between them, as take_mantissa reads them.
struct Mantissa {
  std::uint64_t value;          // the digits' value modulo 2^64, exact for at most 19 of them
  std::uint64_t integer_value;  // the integer digits' value, alike
  DigitSpans digits;
  bool negative;
};

// The number of digits in the mantissa, leading zeros included.
[[nodiscard]] inline std::ptrdiff_t digit_count(const DigitSpans& digits) noexcept {
  return (digits.integer_end - digits.integer_begin) +
         (digits.fraction_end - digits.fraction_begin);
}

// How take_mantissa takes a digit run longer than the three words it reads
// inline (24 digits): whole, or not at all.
enum class LongRuns : unsigned char {
  kTake,   // the whole run, out of line
  kLeave,  // nothing more: take_mantissa gives up
};

// Reads the optional sign, the integer digits, and the point and fraction
// digits that may follow, at the start of [first, last), into `mantissa`,
// and returns the first byte not taken (where an exponent may start).
// With LongRuns::kLeave, a long digit run makes it return nullptr instead,
// `mantissa` unfinished, and it calls no function: a reader of short
// numbers then keeps nothing alive across a call. Inline: every reader
// keeps the mantissa in registers, and one that needs only its value and
// its digit counts keeps no more.
//   "-12.50e+3" -> value 1250, integer "12", fraction "50", negative; at "e+3"
template <LongRuns kLongRuns = LongRuns::kTake>
[[nodiscard, gnu::always_inline]] inline const unsigned char* take_mantissa(
    const unsigned char* first, const unsigned char* last, Mantissa& mantissa) noexcept {
  const unsigned char* cursor = first;
  mantissa.negative = take_sign(cursor, last);
  // A lone integer digit is taken alone, as an integer part is mostly
  // short; two or more go by words from the first.
  std::uint64_t value = 0;
  DigitSpans spans;
  spans.integer_begin = cursor;
  if (cursor != last && is_digit(*cursor)) {
    if (cursor + 1 != last && is_digit(cursor[1])) {
      if constexpr (kLongRuns == LongRuns::kTake) {
        cursor = add_digit_run(cursor, last, value);
      } else if (!add_inline_digit_words<3>(cursor, last, value)) {
        return nullptr;
      }
    } else {
      value = static_cast<std::uint64_t>(*cursor++ - '0');
    }
  }
  spans.integer_end = cursor;
  mantissa.integer_value = value;
  spans.fraction_begin = cursor;
  if (cursor != last && *cursor == '.') {
    spans.fraction_begin = ++cursor;
    if constexpr (kLongRuns == LongRuns::kTake) {
      cursor = add_digit_run<3>(cursor, last, value);
    } else if (!add_inline_digit_words<3>(cursor, last, value)) {
      return nullptr;
    }
  }
  spans.fraction_end = cursor;
  mantissa.value = value;
  mantissa.digits = spans;
  return cursor;
}

// The rest of the number after its mantissa, read by take_mantissa up to
// `cursor`: the significand of a long mantissa (more than
// kSignificandDigits digits) and the exponent, into `number`, with where
// and why the grammar stopped (see parse_decimal).
[[nodiscard, gnu::always_inline]] inline ParseResult finish_decimal(const Mantissa& mantissa,
                                                                    const unsigned char* cursor,
                                                                    const unsigned char* last,
                                                                    Decimal& number) noexcept {
  const DigitSpans spans = mantissa.digits;
  number.negative = mantissa.negative;
  number.digits = spans;
  const std::ptrdiff_t digits = digit_count(spans);
  number.truncated = false;
  number.cut_non_zero = false;
  if (digits == 0) {
    number.significand = 0;
    number.exponent = 0;
    return {cursor, cursor == last ? ParseStatus::kEndedInside : ParseStatus::kNoDigits};
  }
  std::uint64_t value = mantissa.value;
  std::int64_t exponent = -(spans.fraction_end - spans.fraction_begin);
  if (digits > kSignificandDigits) [[unlikely]] {
    const SignificantDigits kept = significant_digits(spans, mantissa.integer_value);
    value = kept.significand;
    exponent += kept.following;
    number.truncated = kept.non_zero_follows;
  }
  cursor = take_exponent_part(cursor, last, exponent);
  number.significand = value;
  number.exponent = exponent;
  return {cursor, cursor == last ? ParseStatus::kEndedInside : ParseStatus::kNumber};
}

// Reads the text of a real number at the start of [first, last) into
// `number` (no white space is skipped) and says where and why it stopped.
// The number is complete when the status is kNumber, and also when it is
// kEndedInside and `last` ends the input; a text without mantissa digits
// leaves `number` with has_digits() false. Inline, so that a reader keeps
// the state in registers from the grammar to the conversion.
//   "-12.50e+3x" -> kNumber at "x": significand 1250, exponent 1, negative
//   "0.000 "     -> kNumber at " ": significand 0
//   "+.e5"       -> kNoDigits at "e5"
//   "1e+"        -> kEndedInside: significand 1, exponent 0
[[nodiscard, gnu::always_inline]] inline ParseResult parse_decimal(const unsigned char* first,
                                                                   const unsigned char* last,
                                                                   Decimal& number) noexcept {
  Mantissa mantissa;
  const unsigned char* cursor = take_mantissa(first, last, mantissa);
  return finish_decimal(mantissa, cursor, last, number);
}

}  // namespace physlaw::number::detail
