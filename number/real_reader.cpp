#include "number/real_reader.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "number/detail/fast_conversion.h"
#include "stream/byte_runs.h"
#include "stream/scan.h"

namespace physlaw::number {

namespace {

using stream::any_non_zero;
using stream::ByteSource;
using stream::is_digit_byte;
using stream::kDigit;

// The grammar reads the current window through two local pointers, `cursor`
// and `end` (= source.end), and hands the position back to the source only
// to refill it and when it is done. Each loop below runs over one window and
// goes on in the next one when it reaches the end of the window, so a number
// split across refills reads as one in memory does.

// Hands the position to the source and asks it for the next window; false
// at the end of the input. Out of line: most numbers end inside the window.
[[gnu::noinline]] bool next_window(ByteSource& source, const unsigned char* cursor) {
  source.next = cursor;
  return peek_byte(source) >= 0;
}

// At the end of the window: moves on to the next one. True when more bytes
// came, with the cursor at them; false when the cursor is at a byte (the loop
// stopped on it) or at the end of the input. Once the end of the input is met
// (`ended`), the later tests of the same read see it without a call, as
// peek_byte would.
inline bool refilled(ByteSource& source, const unsigned char*& cursor, const unsigned char*& end) {
  if (cursor != end || source.ended || !next_window(source, cursor)) return false;
  cursor = source.next;
  end = source.end;
  return true;
}

// The byte at the cursor, refilling the window when it is used up; -1 at the
// end of the input.
inline int current_byte(ByteSource& source, const unsigned char*& cursor,
                        const unsigned char*& end) {
  if (cursor != end) return *cursor;
  return refilled(source, cursor, end) ? *cursor : -1;
}

inline bool is_digit(int byte) {
  return byte >= '0' && byte <= '9';
}

// The value of eight ASCII digits loaded as one little-endian word:
// subtract the '0's, then join neighbours into two-digit, four-digit and
// eight-digit numbers with three multiplications.
inline std::uint64_t eight_digits_value(std::uint64_t word) {
  word -= '0' * stream::kEachByte;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
}

// The digits from the cursor on, as long as `leading` holds fewer than
// kValueDigits of them (`room` more): adds each to `leading` and returns how
// many it took, stopping at a non-digit, at the end of the window or when
// the room (at least 1) is used up. With kEight, eight at a time where they
// are all digits: for fractions, which are often long; an integer part is
// mostly short, and a wasted test of eight would cost more than it saves.
template <bool kEight>
inline int accumulate_digits(const unsigned char*& cursor, const unsigned char* end,
                             std::uint64_t& leading, int room) {
  const unsigned char* limit = end - cursor > room ? cursor + room : end;
  const unsigned char* start = cursor;
  if constexpr (kEight && std::endian::native == std::endian::little) {
    while (limit - cursor >= 8) {
      std::uint64_t word = stream::load_word(cursor);
      if (!stream::all_digits(word)) break;
      leading = leading * 100000000 + eight_digits_value(word);
      cursor += 8;
    }
  }
  for (; cursor != limit; ++cursor) {
    std::uint64_t digit = *cursor;
    digit -= '0';
    if (digit > 9) break;
    leading = leading * 10 + digit;
  }
  return static_cast<int>(cursor - start);
}

// Takes the rest of a run of digits, from the source's position, once
// number.leading holds kValueDigits significant digits: they go on in
// number.digits up to kKeptDigits digits in all; every digit past those only
// sets `truncated` when it is not zero, and scales the value when it is an
// integer digit (kFraction false). Out of line: only numbers of 20 digits or
// more come here, and each of their bytes is still read once.
template <bool kFraction>
[[gnu::noinline]] void take_long_digits(ByteSource& source, DecimalNumber& number) {
  const unsigned char* cursor = source.next;
  const unsigned char* end = source.end;
  do {
    const unsigned char* run = stream::run_end<kDigit>(cursor, end);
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
    cursor = run;
  } while (refilled(source, cursor, end));
  source.next = cursor;
}

// The exponent's digits saturate at a magnitude no finite conversion can
// reach.
constexpr std::int64_t kSaturation = std::int64_t{1} << 40;

// The grammar (read_decimal), inline so that scan_float and scan_double keep
// the number's state in registers up to the fast conversion.
[[gnu::always_inline]] inline bool read_decimal_inline(ByteSource& source, DecimalNumber& number) {
  const unsigned char* cursor = source.next;
  const unsigned char* end = source.end;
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
    number.leading = leading;
    number.count = count;
    number.exponent = exponent;
    source.next = cursor;
    take_long_digits<decltype(fraction)::value>(source, number);
    cursor = source.next;
    end = source.end;
    count = number.count;
    exponent = number.exponent;
  };

  int byte = current_byte(source, cursor, end);
  number.negative = byte == '-';
  if (byte == '+' || byte == '-') ++cursor;

  // The integer part: leading zeros add nothing; the significant digits go
  // into `leading`, and from the 20th on into number.digits.
  do {
    for (; cursor != end && *cursor == '0'; ++cursor)
      any_digit = true;
  } while (refilled(source, cursor, end));
  do {
    count += accumulate_digits<false>(cursor, end, leading, kValueDigits - count);
  } while (refilled(source, cursor, end));
  if (count >= kValueDigits && is_digit(current_byte(source, cursor, end))) {
    take_long(std::false_type{});
  }

  // The fraction: zeros before the first significant digit only scale the
  // value; each digit kept lowers the exponent by one.
  if (current_byte(source, cursor, end) == '.') {
    ++cursor;
    if (count == 0) {
      do {
        for (; cursor != end && *cursor == '0'; ++cursor) {
          --exponent;
          any_digit = true;
        }
      } while (refilled(source, cursor, end));
    }
    if (count < kValueDigits) {  // after 20 integer digits, none go to `leading`
      do {
        int taken = accumulate_digits<true>(cursor, end, leading, kValueDigits - count);
        count += taken;
        exponent -= taken;
      } while (refilled(source, cursor, end));
    }
    if (count >= kValueDigits && is_digit(current_byte(source, cursor, end))) {
      take_long(std::true_type{});
    }
  }
  if (!any_digit && count == 0) {
    source.next = cursor;  // the sign and the point are lost
    return false;
  }

  // The exponent: 'e' or 'E', an optional sign, digits (perhaps none).
  byte = current_byte(source, cursor, end);
  if (byte == 'e' || byte == 'E') {
    ++cursor;
    byte = current_byte(source, cursor, end);
    bool negative = byte == '-';
    if (byte == '+' || byte == '-') ++cursor;
    std::int64_t written = 0;
    do {
      for (; cursor != end && is_digit_byte(*cursor); ++cursor) {
        written = written * 10 + (*cursor - '0');
        if (written > kSaturation) written = kSaturation;
      }
    } while (refilled(source, cursor, end));
    exponent += negative ? -written : written;
  }
  source.next = cursor;
  number.leading = leading;
  number.count = count;
  number.exponent = exponent;
  return true;
}

template <class Float>
bool scan_real(ByteSource& source, Float& out) noexcept {
  skip_white_space(source);
  DecimalNumber number;
  if (!read_decimal_inline(source, number)) return false;
  out = detail::to_nearest<Float>(number);
  return true;
}

}  // namespace

bool read_decimal(ByteSource& source, DecimalNumber& number) noexcept {
  return read_decimal_inline(source, number);
}

bool scan_float(ByteSource& source, float& out) noexcept {
  return scan_real(source, out);
}

bool scan_double(ByteSource& source, double& out) noexcept {
  return scan_real(source, out);
}

}  // namespace physlaw::number
