// scan_float and scan_double over arbitrary texts, against std::from_chars
// (correctly rounded, ties to even). The two may differ only on an exact
// half-way case, where the scanner goes to the neighbour nearer zero; such a
// difference is accepted only when the text equals the midpoint of the two
// results exactly, which is checked by comparing the text's digits with the
// midpoint's exact expansion (computed in 80-bit long double, which holds
// every midpoint of two floats or two doubles).
//
// Also checked: the scanner takes exactly the bytes of the number's text
// (white space, sign, digits, point, digits, an exponent marker with optional
// sign and digits) and fails, leaving its target unchanged, exactly when that
// text has no mantissa digit.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "number/real_reader.h"
#include "stream/byte_source.h"
#include "stream/scan.h"

using namespace physlaw::number;
using namespace physlaw::stream;

namespace {

bool is_blank(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}
bool is_digit(unsigned char byte) {
  return byte >= '0' && byte <= '9';
}

// The number's text as the reading rules delimit it.
struct RealText {
  bool valid;  // at least one mantissa digit
  bool negative;
  std::size_t end;            // offset just past the text
  std::string mantissa;       // digits and point, as written
  std::string exponent_text;  // "" or a sign and at least one digit
};

RealText delimit(const unsigned char* bytes, std::size_t size) {
  RealText text{false, false, 0, "", ""};
  std::size_t i = 0;
  while (i < size && is_blank(bytes[i]))
    ++i;
  if (i < size && (bytes[i] == '+' || bytes[i] == '-')) text.negative = bytes[i++] == '-';
  bool any_digit = false;
  while (i < size && is_digit(bytes[i])) {
    text.mantissa += static_cast<char>(bytes[i++]);
    any_digit = true;
  }
  if (i < size && bytes[i] == '.') {
    text.mantissa += static_cast<char>(bytes[i++]);
    while (i < size && is_digit(bytes[i])) {
      text.mantissa += static_cast<char>(bytes[i++]);
      any_digit = true;
    }
  }
  text.valid = any_digit;
  if (any_digit && i < size && (bytes[i] == 'e' || bytes[i] == 'E')) {
    ++i;
    std::string sign;
    if (i < size && (bytes[i] == '+' || bytes[i] == '-')) sign = static_cast<char>(bytes[i++]);
    std::string digits;
    while (i < size && is_digit(bytes[i]))
      digits += static_cast<char>(bytes[i++]);
    if (!digits.empty()) text.exponent_text = sign + digits;
  }
  text.end = i;
  return text;
}

// A decimal value as its significant digits (no leading or trailing zeros;
// empty for zero) and the power of ten of the leading one.
struct Normalized {
  std::string digits;
  long long leading_power;
  bool operator==(const Normalized&) const = default;
};

// `mantissa`: digits with at most one point; `exponent_text`: "" or an
// optional sign and digits (saturated far beyond any finite double).
Normalized normalize(const std::string& mantissa, const std::string& exponent_text) {
  long long exponent = 0;
  bool negative = false;
  for (char c : exponent_text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9' && exponent < 1'000'000'000'000LL)
      exponent = exponent * 10 + (c - '0');
  }
  if (negative) exponent = -exponent;
  std::string digits;
  long long integer_digits = -1;
  for (char c : mantissa) {
    if (c == '.') {
      integer_digits = static_cast<long long>(digits.size());
    } else {
      digits += c;
    }
  }
  if (integer_digits < 0) integer_digits = static_cast<long long>(digits.size());
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {"", 0};
  std::size_t last = digits.find_last_not_of('0');
  return {digits.substr(first, last - first + 1),
          integer_digits - 1 - static_cast<long long>(first) + exponent};
}

// The exact expansion of a long double.
Normalized exact_decimal(long double value) {
  char text[1200];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 1100);
  FUZZ_CHECK(result.ec == std::errc{});
  std::string expansion(text, result.ptr);
  std::size_t e = expansion.find('e');
  FUZZ_CHECK(e != std::string::npos);
  return normalize(expansion.substr(0, e), expansion.substr(e + 1));
}

template <class Float, class Bits>
void check(const unsigned char* bytes, std::size_t size, const RealText& text,
           bool (*scan)(ByteSource&, Float&), const char* name) {
  const Float sentinel = static_cast<Float>(-1234.5);
  Float scanned = sentinel;
  ByteSource source = memory_source(bytes, size);
  begin_read_call(source);
  bool ok = scan(source, scanned);
  FUZZ_CHECK(ok == text.valid);
  if (!ok) {
    FUZZ_CHECK(std::bit_cast<Bits>(scanned) == std::bit_cast<Bits>(sentinel));
    return;
  }
  FUZZ_CHECK(static_cast<std::size_t>(source.next - bytes) == text.end);

  // The reference, with the sign applied afterwards.
  std::string reference = text.mantissa;
  if (!text.exponent_text.empty()) reference += "e" + text.exponent_text;
  Float magnitude = 0;
  auto result = std::from_chars(reference.data(), reference.data() + reference.size(), magnitude);
  FUZZ_CHECK(result.ptr == reference.data() + reference.size());
  Normalized value = normalize(text.mantissa, text.exponent_text);
  if (result.ec == std::errc::result_out_of_range) {
    magnitude = value.leading_power >= 0 ? std::numeric_limits<Float>::infinity() : Float{0};
  } else {
    FUZZ_CHECK(result.ec == std::errc{});
  }
  Float expected = text.negative ? -magnitude : magnitude;
  if (std::bit_cast<Bits>(scanned) == std::bit_cast<Bits>(expected)) return;

  // Only a half-way case may differ, and only toward zero by one step.
  Bits low = std::bit_cast<Bits>(std::fabs(scanned));
  Bits high = std::bit_cast<Bits>(magnitude);
  bool midpoint = std::signbit(scanned) == text.negative && low + 1 == high;
  if (midpoint) {
    long double upper = std::isinf(magnitude)
                            ? std::ldexp(1.0L, std::numeric_limits<Float>::max_exponent)
                            : static_cast<long double>(magnitude);
    long double half_way = (static_cast<long double>(std::bit_cast<Float>(low)) + upper) / 2;
    midpoint = exact_decimal(half_way) == value;
  }
  if (!midpoint) {
    std::fprintf(stderr, "%s of \"%.*s\": %a, expected %a\n", name, static_cast<int>(text.end),
                 reinterpret_cast<const char*>(bytes), static_cast<double>(scanned),
                 static_cast<double>(expected));
    fuzz_failure("the conversion differs from the correctly rounded value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RealText text = delimit(data, size);
  check<float, std::uint32_t>(data, size, text, scan_float, "scan_float");
  check<double, std::uint64_t>(data, size, text, scan_double, "scan_double");
  return 0;
}
