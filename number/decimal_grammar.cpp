#include "number/decimal_grammar.h"

#include <cstddef>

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

namespace {

// The end of the run of digits that starts at `from`: the first non-digit
// in [from, end), or `end`.
const unsigned char* digit_run_end(const unsigned char* from, const unsigned char* end) noexcept {
  while (end - from >= 8 && leading_digit_count(load_little_endian(from)) == 8) {
    from += 8;
  }
  while (from != end && is_digit(*from)) {
    ++from;
  }
  return from;
}

// True when a digit in [from, to) (all digits) is not '0'.
bool any_non_zero(const unsigned char* from, const unsigned char* to) noexcept {
  std::uint64_t bits = 0;
  for (; to - from >= 8; from += 8) {
    bits |= load_little_endian(from) ^ ('0' * kEachByte);
  }
  for (; from != to; ++from) {
    bits |= static_cast<unsigned>(*from ^ '0');
  }
  return bits != 0;
}

}  // namespace

DigitRun add_digit_run_loop(const unsigned char* piece, const unsigned char* cursor,
                            const unsigned char* end, std::uint64_t leading) noexcept {
  if (add_digit_word(piece, cursor, end, leading)) {
    // Past this word the run has more digits than any caller uses the
    // value of: only its end is sought, eight bytes at a time.
    int digits = 8;
    while (end - cursor >= 8 && digits == 8) {
      digits = leading_digit_count(load_little_endian(cursor));
      cursor += digits;
    }
    const std::ptrdiff_t left = end - cursor;
    if (digits < 8) return {cursor, leading};
    if (left > 0 && end - piece >= 8) {
      return {cursor + leading_digit_count(load_little_endian(end - 8) >> (8 * (8 - left))),
              leading};
    }
    // A piece of fewer than eight bytes, whose digits all count.
    for (; cursor != end; ++cursor) {
      std::uint64_t digit = *cursor;
      digit -= '0';
      if (digit > 9) break;
      leading = leading * 10 + digit;
    }
  }
  return {cursor, leading};
}

template <bool kFraction>
const unsigned char* take_long_digits(DecimalNumber& number, const unsigned char* cursor,
                                      const unsigned char* end) noexcept {
  const unsigned char* run = digit_run_end(cursor, end);
  std::ptrdiff_t room = kKeptDigits - number.count;
  std::ptrdiff_t kept = run - cursor < room ? run - cursor : room;
  std::memcpy(number.digits + (number.count - kValueDigits), cursor,
              static_cast<std::size_t>(kept));
  number.count += static_cast<int>(kept);
  const unsigned char* dropped = cursor + kept;
  if constexpr (kFraction) {
    number.exponent -= kept;
  } else {
    number.exponent += run - dropped;
  }
  if (!number.truncated) number.truncated = any_non_zero(dropped, run);
  return run;
}

SignificantDigits take_significant_digits(const unsigned char* mantissa,
                                          const unsigned char* mantissa_end) noexcept {
  std::uint64_t value = 0;
  int kept = 0;
  std::int64_t following = 0;
  // The integer digits, then the fraction digits, as one run: leading zeros
  // are skipped, the next kValueDigits digits are kept, the rest counted.
  auto take = [&](const unsigned char* from, const unsigned char* to) {
    if (kept == 0) {
      while (from != to && *from == '0')
        ++from;
    }
    const unsigned char* last = to - from > kValueDigits - kept ? from + (kValueDigits - kept) : to;
    kept += static_cast<int>(last - from);
    for (; last - from >= 8; from += 8)
      value = value * 100000000 + digits_value(load_little_endian(from), 8);
    for (; from != last; ++from)
      value = value * 10 + static_cast<std::uint64_t>(*from - '0');
    following += to - from;
  };
  const unsigned char* const point = digit_run_end(mantissa, mantissa_end);
  take(mantissa, point);
  if (point != mantissa_end) take(point + 1, mantissa_end);
  return {value, following};
}

template const unsigned char* take_long_digits<false>(DecimalNumber&, const unsigned char*,
                                                      const unsigned char*) noexcept;
template const unsigned char* take_long_digits<true>(DecimalNumber&, const unsigned char*,
                                                     const unsigned char*) noexcept;

}  // namespace detail

DecimalText read_decimal(const unsigned char* from, const unsigned char* to,
                         DecimalNumber& number) noexcept {
  NoMorePieces pieces;
  const bool matched = read_decimal_pieces(pieces, from, to, number);
  return {from, matched};
}

}  // namespace physlaw::number
