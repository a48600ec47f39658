#include "record/scanner.h"

#include "record/decimal_conversion.h"

namespace {

bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

bool no_refill(ByteSource&) { return false; }

// Takes the digits of an integer part into `number`.
void take_integer_digits(ByteSource& source, DecimalNumber& number, bool& any_digit) {
  for (int byte = peek_byte(source); is_digit(byte); byte = peek_byte(source)) {
    any_digit = true;
    take_byte(source);
    if (number.count == 0 && byte == '0') continue;  // leading zero
    if (number.count < kKeptDigits) {
      number.digits[number.count++] = static_cast<char>(byte);
    } else {
      ++number.exponent;  // a dropped integer digit still scales the value
      number.truncated |= byte != '0';
    }
  }
}

// Takes the digits after the point into `number`.
void take_fraction_digits(ByteSource& source, DecimalNumber& number, bool& any_digit) {
  for (int byte = peek_byte(source); is_digit(byte); byte = peek_byte(source)) {
    any_digit = true;
    take_byte(source);
    if (number.count == 0 && byte == '0') {
      --number.exponent;  // a zero between the point and the first significant digit
    } else if (number.count < kKeptDigits) {
      number.digits[number.count++] = static_cast<char>(byte);
      --number.exponent;
    } else {
      number.truncated |= byte != '0';
    }
  }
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
  for (byte = peek_byte(source); is_digit(byte); byte = peek_byte(source)) {
    take_byte(source);
    value = value * 10 + (byte - '0');
    if (value > kSaturation) value = kSaturation;
  }
  return negative ? -value : value;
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
  for (;;) {
    while (source.next != source.end && is_white_space(*source.next)) ++source.next;
    if (source.next != source.end || peek_byte(source) < 0) return;
  }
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
  for (int byte = peek_byte(source); byte >= 0 && !is_white_space(byte);
       byte = peek_byte(source)) {
    take_byte(source);
  }
}

bool scan_integer(ByteSource& source, std::int32_t& out) {
  skip_white_space(source);
  int byte = peek_byte(source);
  bool negative = byte == '-';
  if (byte == '+' || byte == '-') take_byte(source);
  bool any_digit = false;
  std::uint32_t value = 0;
  for (byte = peek_byte(source); is_digit(byte); byte = peek_byte(source)) {
    take_byte(source);
    value = value * 10U + static_cast<std::uint32_t>(byte - '0');
    any_digit = true;
  }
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

bool scan_float(ByteSource& source, float& out) {
  DecimalNumber number;
  if (!take_real(source, number)) return false;
  out = decimal_to_float(number);
  return true;
}

bool scan_double(ByteSource& source, double& out) {
  DecimalNumber number;
  if (!take_real(source, number)) return false;
  out = decimal_to_double(number);
  return true;
}
