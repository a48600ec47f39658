#include "number/detail/exact_conversion.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "number/detail/big_integer.h"
#include "number/detail/ieee.h"

namespace physlaw::number::detail {

namespace {

// Writes the kept digits as text to `out` (kKeptDigits bytes) and returns
// how many there are: those of `leading`, then the rest.
int write_kept_digits(const DecimalNumber& number, char* out) {
  char* cursor = std::to_chars(out, out + kValueDigits, number.leading).ptr;
  if (number.count > kValueDigits) {
    auto rest = static_cast<std::size_t>(number.count - kValueDigits);
    std::memcpy(cursor, number.digits, rest);
    cursor += rest;
  }
  return static_cast<int>(cursor - out);
}

// 3200 bits hold every operand that can equal a midpoint (at most 801 decimal
// digits, or an odd 55-bit number times 5^1075).
using ExactNumber = BigInteger<100>;

// True when digits[0 .. count) * 10^exponent, the digits without trailing
// zeros, equals odd * 2^binary_exponent exactly.
bool equals_binary(const char* digits, int count, std::int64_t exponent, std::uint64_t odd,
                   int binary_exponent) {
  ExactNumber decimal = big_from<100>(0);
  for (int i = 0; i < count && !decimal.overflow; ++i)
    multiply_add(decimal, 10, static_cast<std::uint32_t>(digits[i] - '0'));
  ExactNumber binary = big_from<100>(odd);
  if (binary_exponent < 0) {
    // odd * 2^q has exactly -q digits after the point, the last one non-zero.
    if (exponent != binary_exponent) return false;
    multiply_power(binary, 5, -binary_exponent);
  } else {
    // An integer: no digit after the point, and at most 309 integer digits.
    if (exponent < 0 || count + exponent > 310) return false;
    multiply_power(decimal, 10, exponent);
    shift_left(binary, binary_exponent);
  }
  return big_equal(decimal, binary);
}

// True when the number lies exactly half-way between the positive values
// with bits `upper` and `upper - 1`.
template <class Float>
bool is_midpoint_below(const char* digits, int count, std::int64_t exponent,
                       typename FloatTraits<Float>::Bits upper) {
  BinaryValue high = decode<Float>(upper);
  BinaryValue low = decode<Float>(upper - 1);
  // Bring both to the smaller exponent (they differ by at most one), add, and
  // halve: midpoint = (high + low) * 2^(common - 1).
  int common = high.exponent < low.exponent ? high.exponent : low.exponent;
  std::uint64_t sum =
      (high.significand << (high.exponent - common)) + (low.significand << (low.exponent - common));
  int zeros = std::countr_zero(sum);
  // The midpoint test wants the digits without trailing zeros.
  while (count > 0 && digits[count - 1] == '0') {
    --count;
    ++exponent;
  }
  return equals_binary(digits, count, exponent, sum >> zeros, common - 1 + zeros);
}

// std::from_chars rounds the kept digits correctly (ties to even), then an
// exact half-way case that went up is moved down. Returns the magnitude
// (count > 0).
template <class Float>
Float to_nearest_general(const DecimalNumber& number) {
  using Bits = typename FloatTraits<Float>::Bits;
  // Texts far outside the type's range convert alike: clamp the exponent.
  constexpr std::int64_t kExponentLimit = 100000;
  std::int64_t exponent = number.exponent;
  if (exponent > kExponentLimit) exponent = kExponentLimit;
  if (exponent < -kExponentLimit) exponent = -kExponentLimit;

  // digits, a '1' standing for the truncated non-zero tail, 'e', exponent.
  // The '1' is one more digit, so the exponent drops by one to keep the kept
  // digits' scale.
  char text[kKeptDigits + 1 + 1 + 8];
  int count = write_kept_digits(number, text);
  char* cursor = text + count;
  std::int64_t written = exponent;
  if (number.truncated) {
    *cursor++ = '1';
    --written;
  }
  *cursor++ = 'e';
  cursor = std::to_chars(cursor, text + sizeof text, written).ptr;

  Float magnitude = 0;
  std::from_chars_result result = std::from_chars(text, cursor, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    bool overflow = static_cast<std::int64_t>(count) + exponent > 0;
    magnitude = overflow ? std::numeric_limits<Float>::infinity() : Float{0};
  }
  // The neighbours were rounded to even; move an exact half-way case that
  // went up to the neighbour nearer zero. A truncated number is no midpoint.
  Bits bits = std::bit_cast<Bits>(magnitude);
  if (bits != 0 && !number.truncated && is_midpoint_below<Float>(text, count, exponent, bits)) {
    magnitude = std::bit_cast<Float>(static_cast<Bits>(bits - 1));
  }
  return magnitude;
}

template <class Float>
Float convert_exact(const DecimalNumber& number) {
  Float magnitude = number.count > 0 ? to_nearest_general<Float>(number) : Float{0};
  return number.negative ? -magnitude : magnitude;
}

}  // namespace

float convert_exact_float(const DecimalNumber& number) noexcept {
  return convert_exact<float>(number);
}

double convert_exact_double(const DecimalNumber& number) noexcept {
  return convert_exact<double>(number);
}

}  // namespace physlaw::number::detail
