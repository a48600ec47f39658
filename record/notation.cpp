#include "record/notation.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// The value's first 17 significant digits after the half-up rounding on the
// 18th, as ASCII digits; the leading digit stands for 10^exponent.
struct SignificantDigits {
  char digits[17];
  int exponent;
};

// A rounded digit string: `count` digits (0 means the value is zero), the
// leading one standing for 10^exponent.
struct ShownDigits {
  char digits[17];
  int count;
  int exponent;
};

constexpr int kSignificantDigits = 17;

// The exact expansion of a double has at most 767 significant digits, so a
// request for that many never rounds. A few more bytes hold "d.", "e-324".
constexpr int kMaxExactDigits = 767;
constexpr std::size_t kExactTextCapacity = kMaxExactDigits + 16;

// Reads the decimal exponent that std::to_chars put after 'e'.
int parse_exponent(const char* text, const char* end) {
  bool negative = *text == '-';
  ++text;  // the sign is always there
  int exponent = 0;
  for (; text < end; ++text) exponent = exponent * 10 + (*text - '0');
  return negative ? -exponent : exponent;
}

// Writes the first 18 significant digits of the exact expansion of `value`
// (positive, finite, non-zero), truncated, into `out`, and returns the
// decimal exponent of the leading digit.
//
// Method: std::to_chars rounds correctly to any precision. Rounded to 20
// digits, the first 18 equal the truncated ones unless the rounding carried
// into the 18th digit, which leaves "00" in places 19 and 20. Only then is
// the expansion requested with as many digits as it can have, which is exact.
int leading_digits_truncated(double value, char out[18]) {
  char text[kExactTextCapacity];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 19);
  // text: d '.' 19 digits 'e' sign exponent
  int exponent = parse_exponent(text + 22, result.ptr);
  if (text[19] == '0' && text[20] == '0') {
    // Upper bound on the number of significant digits of the exact value
    // m * 2^e (m odd): the integer digits, plus -e fractional digits when
    // e < 0. A carry may have raised `exponent` by one; the bound only grows.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int binary_exponent = static_cast<int>(bits >> 52);
    if (binary_exponent == 0) {
      binary_exponent = -1074;
    } else {
      mantissa |= std::uint64_t{1} << 52;
      binary_exponent -= 1075;
    }
    binary_exponent += std::countr_zero(mantissa);
    int bound = exponent + 1 + (binary_exponent < 0 ? -binary_exponent : 0);
    if (bound > 20) {
      if (bound > kMaxExactDigits) bound = kMaxExactDigits;
      result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                             bound - 1);
      const char* e = static_cast<const char*>(
          std::memchr(text, 'e', static_cast<std::size_t>(result.ptr - text)));
      exponent = parse_exponent(e + 1, result.ptr);
    }
  }
  out[0] = text[0];
  std::memcpy(out + 1, text + 2, 17);
  return exponent;
}

// The 17 significant digits of `value` (positive, finite, non-zero).
SignificantDigits significant_digits(double value) {
  char leading[18];
  SignificantDigits result;
  result.exponent = leading_digits_truncated(value, leading);
  std::memcpy(result.digits, leading, kSignificantDigits);
  if (leading[17] >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && result.digits[i] == '9') result.digits[i--] = '0';
    if (i >= 0) {
      ++result.digits[i];
    } else {
      result.digits[0] = '1';  // 99...9 carried into a new leading digit
      ++result.exponent;
    }
  }
  return result;
}

// Rounds `source` half up to its first `keep` digits. `keep` may be 0 or
// negative (the value then rounds to 0 or to one unit of the digit above the
// leading one) and may exceed 17 (nothing is rounded).
ShownDigits round_to(const SignificantDigits& source, int keep) {
  ShownDigits shown;
  shown.exponent = source.exponent;
  if (keep >= kSignificantDigits) {
    std::memcpy(shown.digits, source.digits, kSignificantDigits);
    shown.count = kSignificantDigits;
    return shown;
  }
  if (keep < 0 || (keep == 0 && source.digits[0] < '5')) {
    shown.count = 0;
    return shown;
  }
  if (keep == 0) {
    shown.digits[0] = '1';
    shown.count = 1;
    ++shown.exponent;
    return shown;
  }
  std::memcpy(shown.digits, source.digits, static_cast<std::size_t>(keep));
  shown.count = keep;
  if (source.digits[keep] >= '5') {
    int i = keep - 1;
    while (i >= 0 && shown.digits[i] == '9') shown.digits[i--] = '0';
    if (i >= 0) {
      ++shown.digits[i];
    } else {
      shown.digits[0] = '1';
      shown.count = 1;
      ++shown.exponent;
    }
  }
  return shown;
}

// The digit of `shown` that stands for 10^place ('0' outside its digits).
char digit_at(const ShownDigits& shown, int place) {
  int index = shown.exponent - place;
  return index >= 0 && index < shown.count ? shown.digits[index] : '0';
}

// Writes the text of an infinity or NaN (without sign) and returns its length.
std::size_t write_special(std::uint64_t bits, char* out) {
  std::uint64_t payload = bits & ((std::uint64_t{1} << 52) - 1);
  const char* text = "1.#INF00";
  if (payload != 0) {
    bool quiet = (payload >> 51) != 0;
    bool indefinite = quiet && (bits >> 63) != 0 && payload == (std::uint64_t{1} << 51);
    text = indefinite ? "1.#IND00" : quiet ? "1.#QNAN0" : "1.#SNAN0";
  }
  std::memcpy(out, text, 8);
  return 8;
}

bool is_special(std::uint64_t bits) { return ((bits >> 52) & 0x7FF) == 0x7FF; }

}  // namespace

std::size_t format_fixed(double value, char* out) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  char* cursor = out;
  if ((bits >> 63) != 0) *cursor++ = '-';
  if (is_special(bits)) return static_cast<std::size_t>(cursor - out) + write_special(bits, cursor);

  ShownDigits shown{};
  if ((bits << 1) != 0) {
    SignificantDigits digits = significant_digits(value < 0 ? -value : value);
    // Six decimals: the last digit shown stands for 10^-6.
    shown = round_to(digits, digits.exponent + 7);
  }
  int top = shown.count > 0 && shown.exponent > 0 ? shown.exponent : 0;
  for (int place = top; place >= 0; --place) *cursor++ = digit_at(shown, place);
  *cursor++ = '.';
  for (int place = -1; place >= -6; --place) *cursor++ = digit_at(shown, place);
  return static_cast<std::size_t>(cursor - out);
}

std::size_t format_scientific(double value, char* out) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  char* cursor = out;
  if ((bits >> 63) != 0) *cursor++ = '-';
  if (is_special(bits)) {
    cursor += write_special(bits, cursor);
    std::memcpy(cursor, "e+000", 5);
    return static_cast<std::size_t>(cursor - out) + 5;
  }

  ShownDigits shown{};
  if ((bits << 1) != 0) {
    shown = round_to(significant_digits(value < 0 ? -value : value), 7);
  }
  int exponent = shown.count > 0 ? shown.exponent : 0;
  *cursor++ = digit_at(shown, exponent);
  *cursor++ = '.';
  for (int place = exponent - 1; place >= exponent - 6; --place) *cursor++ = digit_at(shown, place);
  *cursor++ = 'e';
  *cursor++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  *cursor++ = static_cast<char>('0' + magnitude / 100);
  *cursor++ = static_cast<char>('0' + magnitude / 10 % 10);
  *cursor++ = static_cast<char>('0' + magnitude % 10);
  return static_cast<std::size_t>(cursor - out);
}
