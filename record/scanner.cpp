#include "record/scanner.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "record/decimal_conversion.h"

namespace {

// Byte classes for the run loops below: one table lookup per byte, so the
// loops do not branch on the byte's value (white space of mixed kinds, or
// random bytes, would defeat the branch predictor).
constexpr unsigned char kWhite = 1;  // the six white-space bytes
constexpr unsigned char kOther = 2;  // every other byte: part of a word
constexpr unsigned char kDigit = 4;  // '0' to '9'
constexpr unsigned char kZero = 8;   // '0'

struct ByteClasses {
  unsigned char of[256];
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses classes{};
  for (int byte = 0; byte < 256; ++byte) {
    bool white = byte == ' ' || (byte >= '\t' && byte <= '\r');  // as is_white_space
    unsigned char bits = white ? kWhite : kOther;
    if (byte >= '0' && byte <= '9') bits |= kDigit;
    if (byte == '0') bits |= kZero;
    classes.of[byte] = bits;
  }
  return classes;
}

constexpr ByteClasses kClasses = make_byte_classes();

bool no_refill(ByteSource&) {
  return false;
}

// Eight bytes at a time, as one 64-bit word (any byte order).
constexpr std::uint64_t kEachByte = 0x0101010101010101U;

std::uint64_t load_word(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// True when all eight bytes are '0' to '9': each byte's high half is 3, and
// adding 6 leaves it 3. A carry out of a byte comes only from a byte of 0xFA
// or more, which already fails the first test, so no carry can hide a
// non-digit.
bool all_digits(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0xF0 * kEachByte;
  return ((word & kHigh) | (((word + 6 * kEachByte) & kHigh) >> 4)) == 0x33 * kEachByte;
}

// True when all eight bytes belong to the classes in `mask`.
template <unsigned char kMask>
bool all_of_class(const unsigned char* bytes) {
  if constexpr (kMask == kDigit) {
    return all_digits(load_word(bytes));
  } else if constexpr (kMask == kZero) {
    return load_word(bytes) == '0' * kEachByte;
  } else {
    unsigned all = kClasses.of[bytes[0]] & kClasses.of[bytes[1]] & kClasses.of[bytes[2]] &
                   kClasses.of[bytes[3]] & kClasses.of[bytes[4]] & kClasses.of[bytes[5]] &
                   kClasses.of[bytes[6]] & kClasses.of[bytes[7]];
    return (all & kMask) != 0;
  }
}

// The end of the run of bytes of class `kMask` that starts at `from`: the
// first byte in [from, end) of another class, or `end`.
template <unsigned char kMask>
const unsigned char* run_end(const unsigned char* from, const unsigned char* end) {
  while (end - from >= 8 && all_of_class<kMask>(from)) {
    from += 8;
  }
  while (from != end && (kClasses.of[*from] & kMask) != 0) {
    ++from;
  }
  return from;
}

// Takes every byte of class `kMask` up to the first other byte or the end of
// the input, across refills, and hands each window's part of the run, as
// [from, to), to `part` (the first part may be empty). The same bytes are
// taken, in the same order, as a peek_byte/take_byte loop would take them.
template <unsigned char kMask, class Part>
void take_run(ByteSource& source, Part&& part) {
  while (peek_byte(source) >= 0) {
    const unsigned char* from = source.next;
    const unsigned char* to = run_end<kMask>(from, source.end);
    source.next = to;
    part(from, to);
    if (to != source.end) return;
  }
}

// Takes the bytes of a run without looking at them further.
template <unsigned char kMask>
void skip_run(ByteSource& source) {
  take_run<kMask>(source, [](const unsigned char*, const unsigned char*) {});
}

// True when a digit in [from, to) (all digits) is not '0'.
bool any_non_zero(const unsigned char* from, const unsigned char* to) {
  std::uint64_t bits = 0;
  for (; to - from >= 8; from += 8) {
    bits |= load_word(from) ^ ('0' * kEachByte);
  }
  for (; from != to; ++from) {
    bits |= static_cast<unsigned>(*from ^ '0');
  }
  return bits != 0;
}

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

bool is_digit_byte(unsigned char byte) {
  return (kClasses.of[byte] & kDigit) != 0;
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

}  // namespace

ByteSource memory_source(const void* bytes, std::size_t size) {
  const auto* begin = static_cast<const unsigned char*>(bytes);
  return ByteSource{begin, begin + size, no_refill, nullptr, false};
}

void skip_white_space(ByteSource& source) {
  // Most reads start right at their text, or after one blank or line break.
  if (source.next != source.end && !is_white_space(*source.next)) return;
  skip_run<kWhite>(source);
}

bool scan_word(ByteSource& source, char* out, int width) {
  skip_white_space(source);
  int length = 0;
  for (int byte = peek_byte(source); length < width && byte >= 0 && !is_white_space(byte);
       byte = peek_byte(source)) {
    out[length++] = static_cast<char>(byte);
    take_byte(source);
  }
  if (length == 0) return false;
  out[length] = '\0';
  return true;
}

void discard_rest_of_word(ByteSource& source) {
  skip_run<kOther>(source);
}

bool scan_integer(ByteSource& source, std::int32_t& out) {
  skip_white_space(source);
  int byte = peek_byte(source);
  bool negative = byte == '-';
  if (byte == '+' || byte == '-') take_byte(source);
  bool any_digit = false;
  std::uint32_t value = 0;
  take_run<kDigit>(source, [&](const unsigned char* from, const unsigned char* to) {
    if (from == to) return;
    any_digit = true;
    // 10^32 = 2^32 * 5^32 vanishes modulo 2^32: of a longer run only the
    // last 32 digits change the value, and what came before them drops out.
    if (to - from > 32) {
      value = 0;
      from = to - 32;
    }
    for (; from != to; ++from)
      value = value * 10U + static_cast<std::uint32_t>(*from - '0');
  });
  if (!any_digit) return false;
  if (negative) value = 0U - value;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool scan_symbol(ByteSource& source, signed char& out) {
  skip_white_space(source);
  int byte = peek_byte(source);
  if (byte < 0) return false;
  take_byte(source);
  out = static_cast<signed char>(byte);
  return true;
}

namespace {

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
