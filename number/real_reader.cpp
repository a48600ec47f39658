#include "number/real_reader.h"

#include <cstddef>
#include <type_traits>

#include "number/decimal_conversion.h"
#include "stream/byte_runs.h"
#include "stream/scan.h"

namespace physlaw::number {

namespace {

using stream::any_non_zero;
using stream::ByteSource;
using stream::is_digit_byte;
using stream::kDigit;
using stream::kZero;
using stream::run_end;
using stream::take_run;

// Appends as many digits of [from, to) as `number` still keeps and returns
// the first one it could not keep.
const unsigned char* keep_digits(DecimalNumber& number, const unsigned char* from,
                                 const unsigned char* to) {
  std::ptrdiff_t room = kKeptDigits - number.count;
  std::ptrdiff_t length = to - from;  // long is 32 bits on 64-bit Windows
  int kept = static_cast<int>(length < room ? length : room);
  for (int i = 0; i < kept; ++i)
    number.digits[number.count + i] = static_cast<char>(from[i]);
  number.count += kept;
  return from + kept;
}

// Takes the digits of an integer part into `number`: leading zeros are
// dropped, the first kKeptDigits significant digits kept, and every digit
// past them only scales the value and sets `truncated` when it is not zero.
void take_integer_digits(ByteSource& source, DecimalNumber& number, bool& any_digit) {
  auto digits = [&](const unsigned char* from, const unsigned char* to) {
    if (from == to) return;
    any_digit = true;
    from = keep_digits(number, from, to);
    number.exponent += to - from;  // a dropped integer digit still scales the value
    if (!number.truncated) number.truncated = any_non_zero(from, to);
  };
  if (number.count == 0) {
    take_run<kZero>(source, [&](const unsigned char* from, const unsigned char* to) {
      if (from != to) any_digit = true;
    });
  }
  take_run<kDigit>(source, digits);
}

// Takes the digits after the point into `number`: zeros between the point
// and the first significant digit only scale the value; digits past the kept
// ones only set `truncated` when they are not zero.
void take_fraction_digits(ByteSource& source, DecimalNumber& number, bool& any_digit) {
  if (number.count == 0) {
    take_run<kZero>(source, [&](const unsigned char* from, const unsigned char* to) {
      if (from == to) return;
      any_digit = true;
      number.exponent -= to - from;
    });
  }
  take_run<kDigit>(source, [&](const unsigned char* from, const unsigned char* to) {
    if (from == to) return;
    any_digit = true;
    const unsigned char* rest = keep_digits(number, from, to);
    number.exponent -= rest - from;
    if (!number.truncated) number.truncated = any_non_zero(rest, to);
  });
}

// Takes an exponent's optional sign and digits (after the 'e') and returns
// its value, saturated at a magnitude no finite conversion can reach.
std::int64_t take_exponent(ByteSource& source) {
  constexpr std::int64_t kSaturation = std::int64_t{1} << 40;
  bool negative = false;
  int byte = peek_byte(source);
  if (byte == '+' || byte == '-') {
    negative = byte == '-';
    take_byte(source);
  }
  std::int64_t value = 0;
  take_run<kDigit>(source, [&](const unsigned char* from, const unsigned char* to) {
    if (value == 0) from = run_end<kZero>(from, to);  // leading zeros add nothing
    for (; from != to && value < kSaturation; ++from) {
      value = value * 10 + (*from - '0');
      if (value > kSaturation) value = kSaturation;
    }
  });
  return negative ? -value : value;
}

// The common case of a real number, read without collecting its digits: its
// whole text, and the byte that ends it, lie in the current window, it has at
// most 19 significant digits (so their value fits 64 bits) and a small power
// of ten. Takes the same bytes and gives the same result as the general path
// (take_real and the full conversion). Returns kNotApplicable, having taken
// nothing, in every other case.
enum class ShortReal { kRead, kNoNumber, kNotApplicable };

template <class Float>
ShortReal take_short_real(ByteSource& source, Float& out) {
  constexpr int kMaxDigits = 19;  // 10^19 - 1 < 2^64
  const unsigned char* cursor = source.next;
  const unsigned char* const end = source.end;
  bool negative = false;
  if (cursor != end && (*cursor == '+' || *cursor == '-')) negative = *cursor++ == '-';
  bool any_digit = false;
  std::uint64_t value = 0;
  int digits = 0;  // significant digits in `value`
  std::int64_t exponent = 0;
  for (; cursor != end && *cursor == '0'; ++cursor)
    any_digit = true;
  for (; cursor != end && is_digit_byte(*cursor); ++cursor, ++digits) {
    if (digits == kMaxDigits) return ShortReal::kNotApplicable;
    value = value * 10 + static_cast<std::uint64_t>(*cursor - '0');
  }
  if (cursor == end) return ShortReal::kNotApplicable;
  if (*cursor == '.') {
    ++cursor;
    if (digits == 0) {
      for (; cursor != end && *cursor == '0'; ++cursor) {
        --exponent;
        any_digit = true;
      }
    }
    for (; cursor != end && is_digit_byte(*cursor); ++cursor, ++digits) {
      if (digits == kMaxDigits) return ShortReal::kNotApplicable;
      value = value * 10 + static_cast<std::uint64_t>(*cursor - '0');
      --exponent;
    }
    if (cursor == end) return ShortReal::kNotApplicable;
  }
  if (!any_digit && digits == 0) {
    source.next = cursor;  // the sign and the point are lost
    return ShortReal::kNoNumber;
  }
  if (*cursor == 'e' || *cursor == 'E') {
    if (++cursor == end) return ShortReal::kNotApplicable;
    bool exponent_negative = *cursor == '-';
    if ((*cursor == '+' || *cursor == '-') && ++cursor == end) return ShortReal::kNotApplicable;
    constexpr std::int64_t kSaturation = std::int64_t{1} << 40;  // as take_exponent
    std::int64_t written = 0;
    for (; cursor != end && is_digit_byte(*cursor); ++cursor) {
      if (written < kSaturation) written = written * 10 + (*cursor - '0');
      if (written > kSaturation) written = kSaturation;
    }
    if (cursor == end) return ShortReal::kNotApplicable;
    exponent += exponent_negative ? -written : written;
  }
  Float magnitude = 0;
  if (value != 0) {
    bool converted;
    if constexpr (std::is_same_v<Float, float>) {
      converted = small_decimal_to_float(value, exponent, magnitude);
    } else {
      converted = small_decimal_to_double(value, exponent, magnitude);
    }
    if (!converted) return ShortReal::kNotApplicable;
  }
  out = negative ? -magnitude : magnitude;
  source.next = cursor;
  return ShortReal::kRead;
}

// Takes a real number's text into `number`; false when it has no mantissa
// digit (the bytes taken are then lost, as with scanf).
bool take_real(ByteSource& source, DecimalNumber& number) {
  skip_white_space(source);
  number.count = 0;
  number.truncated = false;
  number.negative = false;
  number.exponent = 0;
  int byte = peek_byte(source);
  if (byte == '+' || byte == '-') {
    number.negative = byte == '-';
    take_byte(source);
  }
  bool any_digit = false;
  take_integer_digits(source, number, any_digit);
  if (peek_byte(source) == '.') {
    take_byte(source);
    take_fraction_digits(source, number, any_digit);
  }
  if (!any_digit) return false;
  byte = peek_byte(source);
  if (byte == 'e' || byte == 'E') {
    take_byte(source);
    number.exponent += take_exponent(source);
  }
  if (!number.truncated) {
    while (number.count > 0 && number.digits[number.count - 1] == '0') {
      --number.count;
      ++number.exponent;
    }
  }
  return true;
}

template <class Float>
bool scan_real(ByteSource& source, Float& out) {
  skip_white_space(source);
  if (peek_byte(source) >= 0) {
    ShortReal result = take_short_real(source, out);
    if (result != ShortReal::kNotApplicable) return result == ShortReal::kRead;
  }
  DecimalNumber number;
  if (!take_real(source, number)) return false;
  if constexpr (std::is_same_v<Float, float>) {
    out = decimal_to_float(number);
  } else {
    out = decimal_to_double(number);
  }
  return true;
}

}  // namespace

bool scan_float(ByteSource& source, float& out) {
  return scan_real(source, out);
}

bool scan_double(ByteSource& source, double& out) {
  return scan_real(source, out);
}

}  // namespace physlaw::number
