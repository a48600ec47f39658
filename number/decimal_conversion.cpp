#include "number/decimal_conversion.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>

#include "number/detail/wide_multiply.h"

namespace physlaw::number {

namespace {

using detail::multiply;
using detail::Wide;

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
  for (; power > 0; --power)
    rest *= base;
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
  for (int i = 0; i < shift; ++i)
    n.limbs[i] = 0;
  n.size += shift + 1;
  while (n.size > 0 && n.limbs[n.size - 1] == 0)
    --n.size;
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

// The general way, for any number of digits and any exponent: std::from_chars
// rounds the kept digits correctly (ties to even), then an exact half-way case
// that went up is moved down. Returns the magnitude (count > 0).
template <class Float>
Float to_nearest_general(const DecimalNumber& number) {
  using Bits = typename FloatTraits<Float>::Bits;
  Float magnitude = 0;
  {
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
  return magnitude;
}

// ---------------------------------------------------------------------------
// The fast way, for the common numbers: up to 19 significant digits and a
// decimal exponent from -27 to 27, converted exactly with 64- and 128-bit
// integers. Longer texts use their first 19 digits when those decide the
// result alone.

constexpr int kFastExponentLimit = 27;  // 5^27 < 2^63

constexpr std::uint64_t kPowersOfFive[kFastExponentLimit + 1] = {1ULL,
                                                                 5ULL,
                                                                 25ULL,
                                                                 125ULL,
                                                                 625ULL,
                                                                 3125ULL,
                                                                 15625ULL,
                                                                 78125ULL,
                                                                 390625ULL,
                                                                 1953125ULL,
                                                                 9765625ULL,
                                                                 48828125ULL,
                                                                 244140625ULL,
                                                                 1220703125ULL,
                                                                 6103515625ULL,
                                                                 30517578125ULL,
                                                                 152587890625ULL,
                                                                 762939453125ULL,
                                                                 3814697265625ULL,
                                                                 19073486328125ULL,
                                                                 95367431640625ULL,
                                                                 476837158203125ULL,
                                                                 2384185791015625ULL,
                                                                 11920928955078125ULL,
                                                                 59604644775390625ULL,
                                                                 298023223876953125ULL,
                                                                 1490116119384765625ULL,
                                                                 7450580596923828125ULL};

// Powers of ten that the type holds exactly.
constexpr double kDoublePowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// floor(n / divisor) and the remainder, for n = high:low with high < divisor
// (so the quotient fits 64 bits).
std::uint64_t divide(Wide n, std::uint64_t divisor, std::uint64_t& remainder) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Dividend;
  Dividend dividend = (static_cast<Dividend>(n.high) << 64) | n.low;
#if defined(__x86_64__)
  // One divq: the compiler's 128-bit division would not know that the
  // quotient fits.
  std::uint64_t quotient;
  __asm__("divq %[divisor]"
          : "=a"(quotient), "=d"(remainder)
          : [divisor] "rm"(divisor), "a"(n.low), "d"(n.high));
  (void)dividend;
  return quotient;
#else
  std::uint64_t quotient = static_cast<std::uint64_t>(dividend / divisor);
  remainder = static_cast<std::uint64_t>(dividend - static_cast<Dividend>(quotient) * divisor);
  return quotient;
#endif
#else
  // Bit by bit, for compilers without a 128-bit type.
  std::uint64_t quotient = 0;
  std::uint64_t rest = n.high;
  for (int bit = 63; bit >= 0; --bit) {
    bool carry = (rest >> 63) != 0;
    rest = (rest << 1) | ((n.low >> bit) & 1U);
    quotient <<= 1;
    if (carry || rest >= divisor) {
      rest -= divisor;
      quotient |= 1U;
    }
  }
  remainder = rest;
  return quotient;
#endif
}

template <class Float>
constexpr int kPrecision = std::numeric_limits<Float>::digits;  // 24 or 53

// The precision in which the compiler evaluates an operation on the type
// (FLT_EVAL_METHOD), or 0 when it does not say.
template <class Float>
constexpr int evaluation_precision() {
  if (FLT_EVAL_METHOD == 0) return kPrecision<Float>;
  if (FLT_EVAL_METHOD == 1) return std::numeric_limits<double>::digits;
  if (FLT_EVAL_METHOD == 2) return std::numeric_limits<long double>::digits;
  return 0;
}

// True when a division of two values of the type, stored into the type,
// rounds the exact quotient once: it is evaluated in the type itself, or in a
// format with at least twice the precision plus two bits, whose rounding
// the second one never changes. The x87 unit of 32-bit x86 divides doubles
// to 64 bits and then rounds again to 53, which is one unit off for some
// quotients: there doubles take the integer way.
template <class Float>
constexpr bool kDivisionRoundsOnce = evaluation_precision<Float>() == kPrecision<Float> ||
                                     evaluation_precision<Float>() >= 2 * kPrecision<Float> + 2;

// Rounds significand * 2^exponent, plus a positive amount below the
// significand's last bit when `sticky` is set, to the type: to nearest, an
// exact half-way case toward zero. The significand has at least
// kPrecision + 1 bits or is exact (not sticky). The result lies far inside
// the double range; a float result beyond the float range becomes infinity.
template <class Float>
Float round_binary(std::uint64_t significand, int exponent, bool sticky) {
  int length = static_cast<int>(std::bit_width(significand));
  int shift = length - kPrecision<Float>;
  if (shift > 0) {
    std::uint64_t rest = significand & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    significand >>= shift;
    exponent += shift;
    if (rest > half || (rest == half && sticky)) ++significand;  // 2^precision is fine
  }
  // significand <= 2^kPrecision and 2^exponent are exact in a double, and
  // so is their product; narrowing to float rounds nothing except an
  // overflow, which becomes infinity.
  double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52);
  return static_cast<Float>(static_cast<double>(significand) * scale);
}

// Converts value * 10^exponent exactly (value >= 1) into `out`; false when
// the exponent is outside the fast range.
template <class Float>
bool scaled_to_nearest(std::uint64_t value, std::int64_t exponent, Float& out) {
  if (exponent < -kFastExponentLimit || exponent > kFastExponentLimit) return false;
  int power = static_cast<int>(exponent);
  if (power <= 0) {
    // The type holds both operands exactly, so one division that rounds
    // once rounds correctly; it cannot meet a half-way case, which would
    // need value >= 2^precision * 5^-power.
    constexpr std::size_t kExactPowers =
        std::is_same_v<Float, float> ? std::size(kFloatPowersOfTen) : std::size(kDoublePowersOfTen);
    constexpr std::uint64_t kExactValues = std::uint64_t{1} << kPrecision<Float>;
    if (kDivisionRoundsOnce<Float> && value <= kExactValues &&
        static_cast<std::size_t>(-power) < kExactPowers) {
      if constexpr (std::is_same_v<Float, float>) {
        out = static_cast<float>(value) / kFloatPowersOfTen[-power];
      } else {
        out = static_cast<double>(value) / kDoublePowersOfTen[-power];
      }
      return true;
    }
    if (power < 0) {
      // value / (5^j * 2^j): divide the normalized value, times 2^63, by the
      // normalized 5^j; the quotient has 63 or 64 bits and the remainder
      // tells whether anything non-zero follows it.
      std::uint64_t divisor = kPowersOfFive[-power];
      int divisor_shift = std::countl_zero(divisor);
      int value_shift = std::countl_zero(value);
      std::uint64_t normalized = value << value_shift;
      std::uint64_t remainder = 0;
      std::uint64_t quotient =
          divide(Wide{normalized >> 1, normalized << 63}, divisor << divisor_shift, remainder);
      out =
          round_binary<Float>(quotient, -63 + divisor_shift - value_shift + power, remainder != 0);
      return true;
    }
  }
  // value * 5^power * 2^power, the product exact in 128 bits.
  Wide product = multiply(value, kPowersOfFive[power]);
  if (product.high == 0) {
    out = round_binary<Float>(product.low, power, false);
  } else {
    int shift = 64 - std::countl_zero(product.high);  // bits above the low word
    std::uint64_t top = (product.high << (64 - shift)) | (product.low >> shift);
    bool sticky = (product.low & ((std::uint64_t{1} << shift) - 1)) != 0;
    out = round_binary<Float>(top, power + shift, sticky);
  }
  return true;
}

// The value of the ASCII digits text[0 .. count), count <= 19.
std::uint64_t digits_value(const char* text, int count) {
  std::uint64_t value = 0;
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight digits at a time: subtract the '0's, then join neighbours into
    // two-digit, four-digit and eight-digit numbers with three multiplications.
    for (; i + 8 <= count; i += 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, text + i, 8);
      chunk -= 0x3030303030303030ULL;
      chunk = chunk * 10 + (chunk >> 8);
      chunk = (((chunk & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
               (((chunk >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
              32;
      value = value * 100000000ULL + chunk;
    }
  }
  for (; i < count; ++i)
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  return value;
}

// The fast way for a number (count > 0); false when it does not apply.
template <class Float>
bool to_nearest_fast(const DecimalNumber& number, Float& out) {
  constexpr int kFastDigits = 19;  // 10^19 - 1 < 2^64
  int count = number.count < kFastDigits ? number.count : kFastDigits;
  std::uint64_t value = digits_value(number.digits, count);
  if (count == number.count && !number.truncated) {
    return scaled_to_nearest(value, number.exponent, out);
  }
  // Past these digits come more, not all zero, or a truncated tail: the
  // number lies strictly between value * 10^e and (value + 1) * 10^e. Rounding is monotonic, so
  // when both ends round alike, so does the number; and then it is no
  // half-way case either, which would have split them.
  std::int64_t exponent = number.exponent + (number.count - count);
  Float low;
  Float high;
  if (!scaled_to_nearest(value, exponent, low) || !scaled_to_nearest(value + 1, exponent, high)) {
    return false;
  }
  out = low;
  return low == high;
}

template <class Float>
Float to_nearest(const DecimalNumber& number) {
  Float magnitude = 0;
  if (number.count > 0 && !to_nearest_fast(number, magnitude)) {
    magnitude = to_nearest_general<Float>(number);
  }
  return number.negative ? -magnitude : magnitude;
}

}  // namespace

float decimal_to_float(const DecimalNumber& number) {
  return to_nearest<float>(number);
}

double decimal_to_double(const DecimalNumber& number) {
  return to_nearest<double>(number);
}

bool small_decimal_to_float(std::uint64_t value, std::int64_t exponent, float& out) {
  return scaled_to_nearest(value, exponent, out);
}

bool small_decimal_to_double(std::uint64_t value, std::int64_t exponent, double& out) {
  return scaled_to_nearest(value, exponent, out);
}

}  // namespace physlaw::number
