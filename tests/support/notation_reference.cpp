#include "support/notation_reference.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace physlaw::support {

namespace {

// Adds one unit at the last of `count` ASCII digits; true when it carried
// out of the first one (the digits are then all '0').
bool increment(char* digits, std::size_t count) {
  for (std::size_t i = count; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// A positive finite value rounded to 17 significant digits.
struct Digits17 {
  char digits[17];
  int exponent;  // of the first digit
};

Digits17 seventeen_digits(double magnitude) {
  char text[900];  // d '.' 800 digits 'e' sign exponent
  auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 800);
  const char* e = text + 802;
  int exponent = 0;
  std::from_chars(e + 2, result.ptr, exponent);
  Digits17 value;
  value.exponent = e[1] == '-' ? -exponent : exponent;
  value.digits[0] = text[0];
  std::memcpy(value.digits + 1, text + 2, 16);
  if (text[18] >= '5' && increment(value.digits, 17)) {
    value.digits[0] = '1';
    ++value.exponent;
  }
  return value;
}

// The digits of `value` for the places from `top` down to `bottom` (powers of
// ten), rounded half up at `bottom` by the 17-digit value's digit below it;
// zeros where the 17 digits do not reach. A carry out of `top` puts a '1' in
// front. `buffer` holds top - bottom + 2 bytes.
std::string_view places(const Digits17& value, int top, int bottom, char* buffer) {
  auto digit_at = [&](int place) {
    int index = value.exponent - place;
    return index >= 0 && index < 17 ? value.digits[index] : '0';
  };
  char* digits = buffer + 1;
  auto count = static_cast<std::size_t>(top - bottom + 1);
  for (std::size_t i = 0; i < count; ++i)
    digits[i] = digit_at(top - static_cast<int>(i));
  if (digit_at(bottom - 1) >= '5' && increment(digits, count)) {
    buffer[0] = '1';
    return {buffer, count + 1};
  }
  return {digits, count};
}

bool is_special(std::uint64_t bits) {
  return ((bits >> 52) & 0x7FF) == 0x7FF;
}

// The text of an infinity or NaN, without its sign.
std::string_view special_text(std::uint64_t bits) {
  std::uint64_t payload = bits & ((std::uint64_t{1} << 52) - 1);
  if (payload == 0) return "1.#INF00";
  bool quiet = (payload >> 51) != 0;
  if (quiet && (bits >> 63) != 0 && payload == std::uint64_t{1} << 51) return "1.#IND00";
  return quiet ? "1.#QNAN0" : "1.#SNAN0";
}

void add_fixed(const Digits17& value, ReferenceText& out) {
  char buffer[330];
  std::string_view digits = places(value, value.exponent > 0 ? value.exponent : 0, -6, buffer);
  std::string_view integer = digits.substr(0, digits.size() - 6);
  std::size_t first = integer.find_first_not_of('0');
  out.add(first == std::string_view::npos ? "0" : integer.substr(first));
  out.add(".");
  out.add(digits.substr(digits.size() - 6));
}

void add_scientific(const Digits17& value, ReferenceText& out) {
  char buffer[16];
  std::string_view digits = places(value, value.exponent, value.exponent - 6, buffer);
  int exponent = value.exponent;
  if (digits.size() == 8) {  // 9.9999995 -> 10.000000: one place up
    digits.remove_suffix(1);
    ++exponent;
  }
  char tail[16];
  int length = std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+',
                             exponent < 0 ? -exponent : exponent);
  out.add(digits.substr(0, 1));
  out.add(".");
  out.add(digits.substr(1));
  out.add(std::string_view(tail, static_cast<std::size_t>(length)));
}

}  // namespace

void ReferenceText::add(std::string_view part) {
  std::memcpy(data + size, part.data(), part.size());
  size += part.size();
}

void reference_notation(double value, ReferenceText& fixed, ReferenceText& scientific) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits >> 63) != 0) {
    fixed.add("-");
    scientific.add("-");
  }
  if (is_special(bits)) {
    fixed.add(special_text(bits));
    scientific.add(special_text(bits));
    scientific.add("e+000");
  } else if ((bits << 1) == 0) {
    fixed.add("0.000000");
    scientific.add("0.000000e+000");
  } else {
    // The magnitude from the bits: a floating-point operation on `value`
    // would have the compiler for 32-bit x86 copy it through the x87 unit,
    // whose load quiets a signaling NaN before its bits are read.
    Digits17 value17 = seventeen_digits(std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63)));
    add_fixed(value17, fixed);
    add_scientific(value17, scientific);
  }
}

std::string reference_fixed(double value) {
  ReferenceText fixed;
  ReferenceText scientific;
  reference_notation(value, fixed, scientific);
  return std::string(fixed.view());
}

std::string reference_scientific(double value) {
  ReferenceText fixed;
  ReferenceText scientific;
  reference_notation(value, fixed, scientific);
  return std::string(scientific.view());
}

std::string hex_bits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

}  // namespace physlaw::support
