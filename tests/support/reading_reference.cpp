/*
 * Delimits real-number texts, reads them with std::from_chars and corrects the result when the
 * text lies exactly halfway between two neighbouring values. reference_reading reads the magnitude
 * without its sign, then tests the text against the midpoint just below the result and, on a
 * match, steps one value toward zero. That midpoint is built as an odd integer times a power of
 * two, expanded by integer arithmetic in exact_decimal and trimmed by parse_decimal, so both sides
 * compare as plain digits and an exponent. delimit_real is a separate first step that cuts such a
 * text out of longer input.
 */
#include "support/reading_reference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace physlaw::support {

namespace {

bool is_blank(char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool is_digit(char byte) {
  return byte >= '0' && byte <= '9';
}

// The positive finite `value` as mantissa * 2^exponent with an integer
// mantissa.
template <class Float>
void split(Float value, std::uint64_t& mantissa, int& exponent) {
  constexpr int kDigits = std::numeric_limits<Float>::digits;
  int binary_exponent = 0;
  Float fraction = std::frexp(value, &binary_exponent);
  // frexp gives a fraction in [0.5, 1), so scaling by kDigits loses no bit: 1.0f is 0.5 * 2^1 and
  // becomes 2^23 with exponent -23.
  mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, kDigits));
  exponent = binary_exponent - kDigits;
}

template <class Float>
void midpoint_of(Float upper, std::uint64_t& odd, int& q) {
  std::uint64_t high = 1;
  // Infinity has no mantissa to split, so 1 * 2^max_exponent takes its place; nextafter still
  // yields the largest finite value as the lower neighbour.
  int high_exponent = std::numeric_limits<Float>::max_exponent;
  if (!std::isinf(upper)) split(upper, high, high_exponent);
  std::uint64_t low = 0;
  int low_exponent = 0;
  Float lower = std::nextafter(upper, Float{0});
  if (lower == 0) {  // below the smallest subnormal
    odd = high;
    q = high_exponent - 1;
  } else {
    split(lower, low, low_exponent);
    int common = std::min(high_exponent, low_exponent);
    odd = (high << (high_exponent - common)) + (low << (low_exponent - common));
    q = common - 1;
  }
  while (odd % 2 == 0) {
    odd /= 2;
    ++q;
  }
}

template <class Float>
bool equals_midpoint(const Decimal& number, Float upper) {
  std::uint64_t odd = 0;
  int q = 0;
  midpoint_of(upper, odd, q);
  // odd * 2^q has exactly -q digits after the point when q < 0, and is an
  // integer of at most 310 digits otherwise.
  if (q < 0 && number.exponent != q) return false;
  // A trimmed negative exponent means a fraction, which cannot equal an integer midpoint; the
  // length bound avoids expanding a midpoint for numbers far too large.
  if (q >= 0 && (number.exponent < 0 ||
                 static_cast<std::int64_t>(number.digits.size()) + number.exponent > 310)) {
    return false;
  }
  // Both sides are trimmed the same way, so equal values have equal digits and exponents. The sign
  // is left out because midpoints here are magnitudes.
  Decimal midpoint = parse_decimal(exact_decimal(odd, q));
  return midpoint.digits == number.digits && midpoint.exponent == number.exponent;
}

// A quick necessary condition for a float tie, for the hot loops: a float
// midpoint is a double, so a text that is one reads as exactly that double.
bool may_be_midpoint(std::string_view text, float upper) {
  float lower = std::nextafter(upper, 0.0f);
  double high = std::isinf(upper) ? std::ldexp(1.0, std::numeric_limits<float>::max_exponent)
                                  : static_cast<double>(upper);
  // Two neighbouring floats add up to at most 25 significant bits, so the sum and its half are
  // exact in double.
  double midpoint = (high + static_cast<double>(lower)) / 2;
  double near = 0;
  // `near` stays 0 when the text is outside double's range, which rejects it correctly: every
  // float midpoint is within that range. The text must come without a plus sign, which from_chars
  // does not accept.
  std::from_chars(text.data(), text.data() + text.size(), near);
  return near == midpoint;
}

// No wider type is at hand to filter doubles, so each one goes on to the exact comparison.
bool may_be_midpoint(std::string_view, double) {
  return true;
}

}  // namespace

std::string RealText::number() const {
  std::string text = negative ? "-" : "";
  text += mantissa;
  if (!exponent.empty()) text += "e" + exponent;
  return text;
}

RealText delimit_real(std::string_view bytes) {
  RealText text;
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  while (i < size && is_blank(bytes[i]))
    ++i;
  if (i < size && (bytes[i] == '+' || bytes[i] == '-')) text.negative = bytes[i++] == '-';
  bool any_digit = false;
  while (i < size && is_digit(bytes[i])) {
    text.mantissa += bytes[i++];
    any_digit = true;
  }
  if (i < size && bytes[i] == '.') {
    text.mantissa += bytes[i++];
    while (i < size && is_digit(bytes[i])) {
      text.mantissa += bytes[i++];
      any_digit = true;
    }
  }
  // A lone "." is still consumed and counted in `end`, but is not valid; an exponent marker after
  // it is left unread.
  text.valid = any_digit;
  if (any_digit && i < size && (bytes[i] == 'e' || bytes[i] == 'E')) {
    ++i;  // the marker is taken even when no digit follows
    std::string sign;
    if (i < size && (bytes[i] == '+' || bytes[i] == '-')) sign = bytes[i++];
    std::string digits;
    while (i < size && is_digit(bytes[i]))
      digits += bytes[i++];
    // A marker without digits is dropped from the number yet stays taken: "2e+" gives mantissa
    // "2", an empty exponent and end 3.
    if (!digits.empty()) text.exponent = sign + digits;
  }
  text.end = i;
  return text;
}

// Collects all mantissa digits as one integer, lowering the exponent for each digit after the
// point, then trims zeros. "0.0120e2" collects "00120" with exponent -4, the written exponent
// makes it -2, and dropping one trailing zero leaves "12" with -1.
Decimal parse_decimal(std::string_view text) {
  Decimal number;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  for (; i < text.size() && is_digit(text[i]); ++i)
    number.digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      number.digits += text[i];
      --number.exponent;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    bool negative = false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Further digits are ignored once the value reaches 10^15, so it stays below 10^16 and
      // cannot overflow.
      if (value < 1'000'000'000'000'000) value = value * 10 + (text[i] - '0');
    }
    number.exponent += negative ? -value : value;
  }
  std::size_t first = number.digits.find_first_not_of('0');
  // Every zero gets exponent 0, whatever its written length or exponent; only the sign is kept.
  if (first == std::string::npos) return Decimal{number.negative, "", 0};
  std::size_t last = number.digits.find_last_not_of('0');
  number.exponent += static_cast<std::int64_t>(number.digits.size() - 1 - last);
  number.digits = number.digits.substr(first, last + 1 - first);
  return number;
}

// For negative q, odd * 2^q equals odd * 5^-q / 10^-q, so the code multiplies by fives and then
// places the point -q digits from the right: (5, -1) gives 25, then "2.5".
std::string exact_decimal(std::uint64_t odd, int q) {
  constexpr std::uint64_t kBase = 1000000000;
  std::vector<std::uint64_t> limbs;  // base 10^9, least significant first
  for (std::uint64_t rest = odd; rest != 0; rest /= kBase)
    limbs.push_back(rest % kBase);
  auto multiply = [&](std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint64_t& limb : limbs) {
      std::uint64_t product = limb * factor + carry;
      limb = product % kBase;
      carry = product / kBase;
    }
    // The carry can reach 2^31 - 1, more than one base 10^9 limb holds, hence a loop.
    for (; carry != 0; carry /= kBase)
      limbs.push_back(carry % kBase);
  };
  // 5^13 and 2^31 keep every product below 2^64.
  const std::uint64_t base = q < 0 ? 5 : 2;
  const int chunk_length = q < 0 ? 13 : 31;
  const std::uint64_t chunk_factor = q < 0 ? 1220703125 : std::uint64_t{1} << 31;
  int power = q < 0 ? -q : q;
  for (; power >= chunk_length; power -= chunk_length)
    multiply(chunk_factor);
  std::uint64_t rest = 1;
  for (; power > 0; --power)
    rest *= base;
  multiply(rest);

  std::string digits = limbs.empty() ? "0" : std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    std::string limb = std::to_string(limbs[i]);
    // Inner limbs need their leading zeros: limbs 1 and 5 mean 1000000005, not 15.
    digits.append(9 - limb.size(), '0');
    digits += limb;
  }
  if (q >= 0) return digits;
  auto fraction = static_cast<std::size_t>(-q);
  // Too few digits for the fraction: (1, -4) gives 625, padded to "0.0625".
  if (digits.size() <= fraction) {
    // Appended piece by piece: for "literal" + std::string&&, GCC 12 at -O3
    // warns of an overlapping copy that cannot happen (-Wrestrict).
    std::string text = "0.";
    text.append(fraction - digits.size(), '0');
    text += digits;
    return text;
  }
  const std::size_t point = digits.size() - fraction;
  std::string text = digits.substr(0, point);
  text += '.';
  text.append(digits, point);
  return text;
}

void midpoint_below(float upper, std::uint64_t& odd, int& q) {
  midpoint_of(upper, odd, q);
}

void midpoint_below(double upper, std::uint64_t& odd, int& q) {
  midpoint_of(upper, odd, q);
}

bool is_midpoint_below(const Decimal& number, float upper) {
  return equals_midpoint(number, upper);
}

bool is_midpoint_below(const Decimal& number, double upper) {
  return equals_midpoint(number, upper);
}

// Only the midpoint below needs testing, because a tie that from_chars rounded down is already
// nearer zero. As a float, 16777219 rounds to the even neighbour 16777220, matches the midpoint
// below it and becomes 16777218.
template <class Float>
Float reference_reading(std::string_view text, bool* tie) {
  if (tie != nullptr) *tie = false;
  std::string_view magnitude_text = text;
  if (!magnitude_text.empty() && (magnitude_text[0] == '+' || magnitude_text[0] == '-')) {
    magnitude_text.remove_prefix(1);
  }
  const bool negative = !text.empty() && text[0] == '-';
  Float magnitude = 0;
  std::from_chars_result result = std::from_chars(
      magnitude_text.data(), magnitude_text.data() + magnitude_text.size(), magnitude);
  bool checked = false;  // parsed into a Decimal yet
  Decimal number;
  if (result.ec == std::errc::result_out_of_range) {
    // No value then: the magnitude says whether it was above or below range.
    number = parse_decimal(text);
    checked = true;
    // digits.size() + exponent is the position of the leading digit: 1e400 gives 401 and infinity,
    // 1e-400 gives -399 and zero.
    bool above = static_cast<std::int64_t>(number.digits.size()) + number.exponent > 0;
    magnitude = above ? std::numeric_limits<Float>::infinity() : Float{0};
  }
  // Infinity is tested too, so a text exactly halfway past the largest finite value comes back to
  // that value.
  if (magnitude != 0 && may_be_midpoint(magnitude_text, magnitude)) {
    if (!checked) number = parse_decimal(text);
    if (is_midpoint_below(number, magnitude)) {
      if (tie != nullptr) *tie = true;
      magnitude = std::nextafter(magnitude, Float{0});
    }
  }
  // Negating last keeps the sign of zero: "-0" reads as -0.0.
  return negative ? -magnitude : magnitude;
}

template float reference_reading<float>(std::string_view, bool*);
template double reference_reading<double>(std::string_view, bool*);

}  // namespace physlaw::support
