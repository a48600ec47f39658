#include "number/notation.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "number/detail/wide_multiply.h"

namespace physlaw::number {

namespace {

using detail::multiply;
using detail::Wide;

// Both notations need the same thing from a value: its first 18 significant
// decimal digits, truncated, and the decimal exponent of the leading one.
// They are computed exactly as floor(value * 10^k) for the k that leaves 18
// integer digits, with 10^k taken from a table of 128-bit powers; the rare
// product that the table's rounding leaves undecided goes to an exact but
// slower expansion.

constexpr std::uint64_t kPowersOfTen[] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL,
                                          10000000000000000ULL,
                                          100000000000000000ULL,
                                          1000000000000000000ULL};

// ---------------------------------------------------------------------------
// The table: 10^k = (power + delta) * 2^binary_exponent(k) with power in
// [2^127, 2^128). For 0 <= k <= kLastExactPower, 5^k fits in 128 bits and
// delta = 0; for every other k the power is rounded up, so -1 < delta < 0.

struct Power {
  std::uint64_t high;
  std::uint64_t low;
};

// The decimal exponents the digit generation asks for: 17 - floor(log10 v)
// and one more, for v from the smallest subnormal (4.9e-324) to the largest
// double (1.8e308).
constexpr int kMinPower = -290;
constexpr int kMaxPower = 342;
constexpr int kLastExactPower = 55;

// floor(log2(10^k)) - 127.
constexpr int binary_exponent(int k) {
  return ((k * 1741647) >> 19) - 127;
}

// An unsigned integer for building the table at compile time: 1088 bits hold
// 5^342 and 2^960, the largest numbers the construction meets.
struct TableNumber {
  std::uint32_t limbs[34];
  int size;  // limbs in use, the top one non-zero
};

constexpr int bit_length(const TableNumber& n) {
  return (n.size - 1) * 32 + static_cast<int>(std::bit_width(n.limbs[n.size - 1]));
}

constexpr bool bit_at(const TableNumber& n, int position) {
  if (position < 0 || position >= n.size * 32) return false;
  return ((n.limbs[position / 32] >> (position % 32)) & 1U) != 0;
}

// The 64 bits of `n` from `position` up (bits below 0 count as zero).
constexpr std::uint64_t bits_from(const TableNumber& n, int position) {
  std::uint64_t result = 0;
  for (int i = 0; i < 64; ++i) {
    if (bit_at(n, position + i)) result |= std::uint64_t{1} << i;
  }
  return result;
}

constexpr void multiply_by(TableNumber& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < n.size; ++i) {
    std::uint64_t product = std::uint64_t{n.limbs[i]} * factor + carry;
    n.limbs[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) n.limbs[n.size++] = static_cast<std::uint32_t>(carry);
}

// n = floor(n / divisor).
constexpr void divide_by(TableNumber& n, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (int i = n.size - 1; i >= 0; --i) {
    std::uint64_t current = (remainder << 32) | n.limbs[i];
    n.limbs[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  while (n.size > 1 && n.limbs[n.size - 1] == 0)
    --n.size;
}

// The top 128 bits of `n`, rounded up when bits below them are set (and the
// value is then not exact). `exact` tells which.
constexpr Power top_bits(const TableNumber& n, bool& exact) {
  int length = bit_length(n);
  Power power{bits_from(n, length - 64), bits_from(n, length - 128)};
  exact = true;
  for (int position = 0; position < length - 128; ++position)
    exact = exact && !bit_at(n, position);
  if (!exact && ++power.low == 0) ++power.high;  // never carries out: checked below
  return power;
}

struct PowerTable {
  Power powers[kMaxPower - kMinPower + 1];
  bool valid;  // every entry normalized, exponents as binary_exponent() says
};

constexpr PowerTable make_power_table() {
  PowerTable table{};
  table.valid = true;
  // 10^k = 5^k * 2^k for k >= 0.
  TableNumber five_power{{1}, 1};
  for (int k = 0; k <= kMaxPower; ++k) {
    bool exact = false;
    Power power = top_bits(five_power, exact);
    int exponent = k + bit_length(five_power) - 128;
    table.valid = table.valid && exact == (k <= kLastExactPower) &&
                  exponent == binary_exponent(k) && (power.high >> 63) == 1;
    table.powers[k - kMinPower] = power;
    multiply_by(five_power, 5);
  }
  // 10^-j = (2^960 / 5^j) * 2^(-960 - j); floor(2^960 / 5^j) keeps over 128
  // significant bits for every j here, and its top bits are never exact.
  TableNumber quotient{};
  quotient.size = 31;
  quotient.limbs[30] = 1;  // 2^960
  for (int j = 1; j <= -kMinPower; ++j) {
    divide_by(quotient, 5);
    bool exact = true;
    Power power = top_bits(quotient, exact);
    int exponent = bit_length(quotient) - 128 - 960 - j;
    table.valid = table.valid && !exact && exponent == binary_exponent(-j) &&
                  (power.high >> 63) == 1 && bit_length(quotient) > 160;
    table.powers[-j - kMinPower] = power;
  }
  return table;
}

constexpr PowerTable kPowerTable = make_power_table();
static_assert(kPowerTable.valid, "the table of powers of ten is not what the digits rely on");

// ---------------------------------------------------------------------------

std::uint64_t low_mask(int bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

// True when value * 10^k is an integer, for value = mantissa * 2^exponent.
// Only k < 0 needs asking: for 0 <= k <= kLastExactPower the product is
// exact anyway, and for larger k the value is below 1e-38, where
// value * 10^k < 10^19 is never an integer (that would need 5^k < 10^19).
bool scaled_is_integer(std::uint64_t mantissa, int exponent, int k) {
  if (k >= 0) return false;
  int j = -k;
  // mantissa * 2^(exponent - j) / 5^j: the 5^j must divide the mantissa.
  if (j > 27) return false;  // 5^28 > 2^64
  std::uint64_t five_power = kPowersOfTen[0];
  for (int i = 0; i < j; ++i)
    five_power *= 5;
  return mantissa % five_power == 0 && exponent - j + std::countr_zero(mantissa) >= 0;
}

// Writes floor(value * 10^(17 - e)) for the e that puts it in [10^17, 10^18)
// into `digits` and sets `exponent` = e, for the value with these bits
// (positive, finite, non-zero). Returns false when the product with the
// rounded power leaves the floor undecided.
//
// Why it is exact: with M the 64-bit normalized mantissa and P = M * power,
// the computed x' = P * 2^-s differs from x = value * 10^k by
// M * |delta| * 2^-s < 2^(64 - s), and x' >= x when the power is rounded up.
// So floor(x') = floor(x) unless x' lies less than 2^(64 - s) above an
// integer that x does not reach: that needs bits 64 to s - 1 of P to be zero,
// and x not to be that integer itself.
bool leading_digits_fast(std::uint64_t bits, std::uint64_t& digits, int& exponent) {
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int field = static_cast<int>(bits >> 52);
  int binary = -1074;
  if (field != 0) {
    mantissa |= std::uint64_t{1} << 52;
    binary = field - 1075;
  }
  int shift = std::countl_zero(mantissa);
  mantissa <<= shift;
  binary -= shift;  // value = mantissa * 2^binary, mantissa in [2^63, 2^64)

  // floor(log10(2^(binary + 63))): the decimal exponent of the value or one
  // less (the constant is exact enough for every binary exponent of a double).
  int estimate = static_cast<int>((std::int64_t{binary + 63} * 1292913986) >> 32);
  int k = 17 - estimate;  // value * 10^k lies in [10^17, 10^19)
  const Power& power = kPowerTable.powers[k - kMinPower];

  Wide low_product = multiply(mantissa, power.low);
  Wide high_product = multiply(mantissa, power.high);
  std::uint64_t middle = high_product.low + low_product.high;
  std::uint64_t top = high_product.high + (middle < low_product.high ? 1 : 0);
  // P = top:middle:low_product.low, and x' = P * 2^-s with s from 127 to 136.
  int t = -(binary + binary_exponent(k)) - 64;
  std::uint64_t integer;
  bool undecided;
  if (t >= 64) {
    integer = top >> (t - 64);
    undecided = middle == 0 && (top & low_mask(t - 64)) == 0;
  } else {
    integer = (top << (64 - t)) | (middle >> t);
    undecided = (middle & low_mask(t)) == 0;
  }
  if (undecided && (k < 0 || k > kLastExactPower) && !scaled_is_integer(mantissa, binary, k)) {
    return false;
  }
  if (integer >= kPowersOfTen[18]) {
    integer /= 10;  // floor(floor(x) / 10) = floor(x / 10)
    ++estimate;
  }
  digits = integer;
  exponent = estimate;
  return true;
}

// ---------------------------------------------------------------------------
// The slow exact way, for what the fast way leaves undecided.

// The exact expansion of a double has at most 767 significant digits, so a
// request for that many never rounds. A few more bytes hold "d.", "e-324".
constexpr int kMaxExactDigits = 767;
constexpr std::size_t kExactTextCapacity = kMaxExactDigits + 16;

// Reads the decimal exponent that std::to_chars put after 'e'.
int parse_exponent(const char* text, const char* end) {
  bool negative = *text == '-';
  ++text;  // the sign is always there
  int exponent = 0;
  for (; text < end; ++text)
    exponent = exponent * 10 + (*text - '0');
  return negative ? -exponent : exponent;
}

// The same result as leading_digits_fast, from the text of std::to_chars,
// which rounds correctly to any precision. Rounded to 20 digits, the first 18
// equal the truncated ones unless the rounding carried into the 18th digit,
// which leaves "00" in places 19 and 20. Only then is the expansion requested
// with as many digits as it can have, which is exact.
void leading_digits_exact(double value, std::uint64_t& digits, int& exponent) {
  char text[kExactTextCapacity];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 19);
  // text: d '.' 19 digits 'e' sign exponent; significant digit i (from 1)
  // is text[i] for i >= 2.
  exponent = parse_exponent(text + 22, result.ptr);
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
      result =
          std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, bound - 1);
      const char* e = static_cast<const char*>(
          std::memchr(text, 'e', static_cast<std::size_t>(result.ptr - text)));
      exponent = parse_exponent(e + 1, result.ptr);
    }
  }
  digits = static_cast<std::uint64_t>(text[0] - '0');
  for (int i = 2; i < 19; ++i)
    digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
}

// ---------------------------------------------------------------------------
// Rounding and text.

// The value's first 17 significant digits after the half-up rounding on the
// 18th, as an integer in [10^16, 10^17), the leading digit standing for
// 10^exponent.
struct SignificantDigits {
  std::uint64_t digits;
  int exponent;
};

SignificantDigits significant_digits(double magnitude) {
  std::uint64_t leading;
  int exponent;
  if (!leading_digits_fast(std::bit_cast<std::uint64_t>(magnitude), leading, exponent)) {
    leading_digits_exact(magnitude, leading, exponent);
  }
  std::uint64_t digits = (leading + 5) / 10;
  if (digits == kPowersOfTen[17]) {  // 99...9 carried into a new leading digit
    digits = kPowersOfTen[16];
    ++exponent;
  }
  return {digits, exponent};
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of `value` (leading zeros if it
// has fewer) to out[0 .. count).
void write_digits(std::uint64_t value, char* out, int count) {
  char* cursor = out + count;
  while (count >= 2) {
    std::memcpy(cursor -= 2, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
    count -= 2;
  }
  if (count == 1) *--cursor = static_cast<char>('0' + value % 10);
}

int digit_count(std::uint64_t value) {
  int count = 1;
  while (count < 19 && value >= kPowersOfTen[count])
    ++count;
  return count;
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

bool is_special(std::uint64_t bits) {
  return ((bits >> 52) & 0x7FF) == 0x7FF;
}

// The magnitude of the value with these bits. No floating-point operation
// touches the value itself: on 32-bit x86 one makes the compiler copy the
// argument through the x87 unit, whose load quiets a signaling NaN before
// its bits are read.
double magnitude_of(std::uint64_t bits) {
  return std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));
}

}  // namespace

std::size_t format_fixed(double value, char* out) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  char* cursor = out;
  if ((bits >> 63) != 0) *cursor++ = '-';
  if (is_special(bits)) return static_cast<std::size_t>(cursor - out) + write_special(bits, cursor);

  // The digits shown, as one integer string whose last digit stands for
  // 10^-6: `count` of them, at least seven.
  int count = 7;
  if ((bits << 1) == 0) {
    std::memcpy(cursor, "0000000", 7);
  } else {
    SignificantDigits significant = significant_digits(magnitude_of(bits));
    int keep = significant.exponent + 7;  // digits from the leading one down to 10^-6
    if (keep >= 17) {
      // All 17 digits show, and zeros follow them down to 10^-6.
      count = keep;
      write_digits(significant.digits, cursor, 17);
      std::memset(cursor + 17, '0', static_cast<std::size_t>(keep - 17));
    } else {
      std::uint64_t shown = 0;
      if (keep >= 0) {
        // Half up at the 10^-6 digit; keep = 0 leaves 0 or a carry to 1.
        std::uint64_t unit = kPowersOfTen[17 - keep];
        shown = (significant.digits + unit / 2) / unit;
      }
      int length = digit_count(shown);
      if (length > count) count = length;
      write_digits(shown, cursor, count);
    }
  }
  // Move the six decimals one place on to make room for the point.
  char* point = cursor + count - 6;
  std::memmove(point + 1, point, 6);
  *point = '.';
  return static_cast<std::size_t>(point + 7 - out);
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

  std::uint64_t shown = 0;  // seven digits, or 0 for zero
  int exponent = 0;
  if ((bits << 1) != 0) {
    SignificantDigits significant = significant_digits(magnitude_of(bits));
    exponent = significant.exponent;
    shown = (significant.digits + kPowersOfTen[10] / 2) / kPowersOfTen[10];
    if (shown == kPowersOfTen[7]) {
      shown = kPowersOfTen[6];
      ++exponent;
    }
  }
  char digits[7];
  write_digits(shown, digits, 7);
  *cursor++ = digits[0];
  *cursor++ = '.';
  std::memcpy(cursor, digits + 1, 6);
  cursor += 6;
  *cursor++ = 'e';
  *cursor++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  *cursor++ = static_cast<char>('0' + magnitude / 100);
  *cursor++ = static_cast<char>('0' + magnitude / 10 % 10);
  *cursor++ = static_cast<char>('0' + magnitude % 10);
  return static_cast<std::size_t>(cursor - out);
}

}  // namespace physlaw::number
