#include "record/decimal_conversion.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// An unsigned integer of fixed capacity, only for deciding whether a decimal
// number equals a binary midpoint exactly. 3200 bits hold every operand that
// can equal a midpoint (at most 801 decimal digits, or an odd 55-bit number
// times 5^1075); an operation that would outgrow them sets `overflow`, and an
// overflowed number equals nothing.
struct BigNumber {
  static constexpr int kLimbs = 100;
  std::uint32_t limbs[kLimbs];  // least significant first
  int size;                     // limbs in use; no leading zero limbs
  bool overflow;
};

void big_set(BigNumber& n, std::uint64_t value) {
  n.size = 0;
  n.overflow = false;
  while (value != 0) {
    n.limbs[n.size++] = static_cast<std::uint32_t>(value);
    value >>= 32;
  }
}

// n = n * factor + addend
void big_multiply_add(BigNumber& n, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (int i = 0; i < n.size; ++i) {
    std::uint64_t product = std::uint64_t{n.limbs[i]} * factor + carry;
    n.limbs[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) {
    if (n.size == BigNumber::kLimbs) {
      n.overflow = true;
      return;
    }
    n.limbs[n.size++] = static_cast<std::uint32_t>(carry);
  }
}

void big_multiply_power(BigNumber& n, std::uint32_t base, std::uint32_t chunk_factor,
                        int chunk_length, std::int64_t power) {
  for (; power >= chunk_length && !n.overflow; power -= chunk_length) {
    big_multiply_add(n, chunk_factor, 0);
  }
  std::uint32_t rest = 1;
  for (; power > 0; --power) rest *= base;
  big_multiply_add(n, rest, 0);
}

void big_shift_left(BigNumber& n, std::int64_t bits) {
  if (n.size == 0) return;
  std::int64_t whole = bits / 32;
  int part = static_cast<int>(bits % 32);
  if (n.size + whole + 1 > BigNumber::kLimbs) {
    n.overflow = true;
    return;
  }
  int shift = static_cast<int>(whole);
  n.limbs[n.size + shift] = 0;
  for (int i = n.size - 1; i >= 0; --i) {
    std::uint64_t wide = std::uint64_t{n.limbs[i]} << part;
    n.limbs[i + shift + 1] |= static_cast<std::uint32_t>(wide >> 32);
    n.limbs[i + shift] = static_cast<std::uint32_t>(wide);
  }
  for (int i = 0; i < shift; ++i) n.limbs[i] = 0;
  n.size += shift + 1;
  while (n.size > 0 && n.limbs[n.size - 1] == 0) --n.size;
}

bool big_equal(const BigNumber& a, const BigNumber& b) {
  if (a.overflow || b.overflow || a.size != b.size) return false;
  return std::memcmp(a.limbs, b.limbs, sizeof(std::uint32_t) * static_cast<std::size_t>(a.size)) ==
         0;
}

void big_from_digits(BigNumber& n, const char* digits, int count) {
  big_set(n, 0);
  for (int i = 0; i < count && !n.overflow; ++i) {
    big_multiply_add(n, 10, static_cast<std::uint32_t>(digits[i] - '0'));
  }
}

// True when digits * 10^exponent (digits without trailing zeros) equals
// odd * 2^binary_exponent exactly.
bool equals_binary(const DecimalNumber& number, std::uint64_t odd, int binary_exponent) {
  BigNumber decimal;
  BigNumber binary;
  big_from_digits(decimal, number.digits, number.count);
  big_set(binary, odd);
  if (binary_exponent < 0) {
    // odd * 2^q has exactly -q digits after the point, the last one non-zero.
    if (number.exponent != binary_exponent) return false;
    big_multiply_power(binary, 5, 1220703125U, 13, -binary_exponent);  // 5^13
  } else {
    // An integer: no digit after the point, and at most 309 integer digits.
    if (number.exponent < 0 || number.count + number.exponent > 310) return false;
    big_multiply_power(decimal, 10, 1000000000U, 9, number.exponent);
    big_shift_left(binary, binary_exponent);
  }
  return big_equal(decimal, binary);
}

template <class Float>
struct FloatTraits;

template <>
struct FloatTraits<float> {
  using Bits = std::uint32_t;
  static constexpr int kMantissaBits = 23;  // stored, without the implicit bit
  static constexpr int kExponentBias = 127;
};

template <>
struct FloatTraits<double> {
  using Bits = std::uint64_t;
  static constexpr int kMantissaBits = 52;
  static constexpr int kExponentBias = 1023;
};

// The positive value with these bits as integer * 2^exponent. The bits of
// infinity decode as the power of two just past the largest finite value,
// which is the neighbour that an exact midpoint above the largest finite
// value lies against.
template <class Float>
void decode(typename FloatTraits<Float>::Bits bits, std::uint64_t& integer, int& exponent) {
  using Traits = FloatTraits<Float>;
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << Traits::kMantissaBits) - 1);
  int field = static_cast<int>(bits >> Traits::kMantissaBits);
  if (field == 0) {
    integer = mantissa;
    exponent = 1 - Traits::kExponentBias - Traits::kMantissaBits;
  } else {
    integer = mantissa | (std::uint64_t{1} << Traits::kMantissaBits);
    exponent = field - Traits::kExponentBias - Traits::kMantissaBits;
  }
}

// True when the number lies exactly half-way between the positive values
// with bits `upper` and `upper - 1`.
template <class Float>
bool is_midpoint_below(const DecimalNumber& number, typename FloatTraits<Float>::Bits upper) {
  std::uint64_t high;
  std::uint64_t low;
  int high_exponent;
  int low_exponent;
  decode<Float>(upper, high, high_exponent);
  decode<Float>(upper - 1, low, low_exponent);
  // Bring both to the smaller exponent (they differ by at most one), add, and
  // halve: midpoint = (high + low) * 2^(common - 1).
  int common = high_exponent < low_exponent ? high_exponent : low_exponent;
  std::uint64_t sum = (high << (high_exponent - common)) + (low << (low_exponent - common));
  int zeros = std::countr_zero(sum);
  return equals_binary(number, sum >> zeros, common - 1 + zeros);
}

template <class Float>
Float to_nearest(const DecimalNumber& number) {
  using Bits = typename FloatTraits<Float>::Bits;
  Float magnitude = 0;
  if (number.count > 0) {
    // Texts far outside the type's range convert alike: clamp the exponent.
    constexpr std::int64_t kExponentLimit = 100000;
    std::int64_t exponent = number.exponent;
    if (exponent > kExponentLimit) exponent = kExponentLimit;
    if (exponent < -kExponentLimit) exponent = -kExponentLimit;

    // digits, a '1' standing for the truncated non-zero tail, 'e', exponent.
    // The '1' is one more digit, so the exponent drops by one to keep the
    // kept digits' scale.
    char text[kKeptDigits + 1 + 1 + 8];
    std::memcpy(text, number.digits, static_cast<std::size_t>(number.count));
    char* cursor = text + number.count;
    if (number.truncated) {
      *cursor++ = '1';
      --exponent;
    }
    *cursor++ = 'e';
    cursor = std::to_chars(cursor, text + sizeof text, exponent).ptr;

    std::from_chars_result result = std::from_chars(text, cursor, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
      bool overflow = static_cast<std::int64_t>(number.count) + exponent > 0;
      magnitude = overflow ? std::numeric_limits<Float>::infinity() : Float{0};
    }
    // The neighbours were rounded to even; move an exact half-way case that
    // went up to the neighbour nearer zero. A truncated number is no midpoint.
    Bits bits = std::bit_cast<Bits>(magnitude);
    if (bits != 0 && !number.truncated && is_midpoint_below<Float>(number, bits)) {
      magnitude = std::bit_cast<Float>(static_cast<Bits>(bits - 1));
    }
  }
  return number.negative ? -magnitude : magnitude;
}

}  // namespace

float decimal_to_float(const DecimalNumber& number) { return to_nearest<float>(number); }

double decimal_to_double(const DecimalNumber& number) { return to_nearest<double>(number); }
