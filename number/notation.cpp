#include "number/notation.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "number/detail/ieee.h"
#include "number/detail/leading_digits.h"
#include "number/detail/powers.h"
#include "number/detail/uint128.h"

namespace physlaw::number {

namespace {

using detail::kPowersOfTen;

// Both notations round the same thing: the value's first 18 significant
// digits, truncated, from detail::leading_digits.

// The value's first 17 significant digits after the half-up rounding on the
// 18th, as an integer in [10^16, 10^17), the leading digit standing for
// 10^exponent.
struct SignificantDigits {
  std::uint64_t digits;
  int exponent;
};

SignificantDigits significant_digits(double magnitude) noexcept {
  detail::LeadingDigits leading = detail::leading_digits(magnitude);
  std::uint64_t digits = (leading.digits + 5) / 10;
  int exponent = leading.exponent;
  if (digits == kPowersOfTen.of[17]) {  // 99...9 carried into a new leading digit
    digits = kPowersOfTen.of[16];
    ++exponent;
  }
  return {digits, exponent};
}

// "00", "01", ... "99", generated.
struct DigitPairs {
  char text[200];
};

constexpr DigitPairs make_digit_pairs() noexcept {
  DigitPairs pairs{};
  char* cursor = pairs.text;
  for (int i = 0; i < 100; ++i) {
    *cursor++ = static_cast<char>('0' + i / 10);
    *cursor++ = static_cast<char>('0' + i % 10);
  }
  return pairs;
}

constexpr DigitPairs kDigitPairs = make_digit_pairs();
static_assert(kDigitPairs.text[0] == '0' && kDigitPairs.text[85] == '2' &&
              kDigitPairs.text[199] == '9');

// value / 10^8 for every 64-bit value, by one 64 x 64-bit product and a
// shift (a division of 64-bit numbers is a library call on 32-bit
// processors; the product is not): M = ceil(2^90 / 10^8) exceeds 2^90 / 10^8
// by e < 1, so value * M / 2^90 exceeds value / 10^8 by less than
// value * e / 2^90, which is below 10^-8 for every value below 1.4 * 10^21,
// and floor(value / 10^8) + 1 lies at least 10^-8 above the quotient.
constexpr std::uint64_t divide_by_10e8(std::uint64_t value) noexcept {
  constexpr std::uint64_t kInverse = 0xABCC77118461CEFD;  // ceil(2^90 / 10^8)
  return detail::multiply(value, kInverse).high >> 26;
}
static_assert(divide_by_10e8(99999999) == 0 && divide_by_10e8(100000000) == 1 &&
              divide_by_10e8(~std::uint64_t{0}) == ~std::uint64_t{0} / 100000000);

// Writes the `count` (at most 8) lowest decimal digits of `value`, with
// leading zeros, to out[0 .. count), in 32-bit arithmetic.
void write_small_digits(std::uint32_t value, char* out, int count) noexcept {
  char* cursor = out + count;
  while (count >= 2) {
    std::memcpy(cursor -= 2, kDigitPairs.text + std::size_t{2} * (value % 100), 2);
    value /= 100;
    count -= 2;
  }
  if (count == 1) *--cursor = static_cast<char>('0' + value % 10);
}

// Writes the `count` decimal digits of `value` (value < 10^count; leading
// zeros if it has fewer digits) to out[0 .. count): eight at a time in
// 32-bit arithmetic, split off by divide_by_10e8, so that the same code
// runs as fast on every processor.
void write_digits(std::uint64_t value, char* out, int count) noexcept {
  while (count > 8) {
    const std::uint64_t high = divide_by_10e8(value);
    count -= 8;
    write_small_digits(static_cast<std::uint32_t>(value - high * 100000000), out + count, 8);
    value = high;
  }
  write_small_digits(static_cast<std::uint32_t>(value), out, count);
}

int digit_count(std::uint64_t value) noexcept {
  int count = 1;
  while (count < 19 && value >= kPowersOfTen.of[count])
    ++count;
  return count;
}

// Writes the text of an infinity or NaN (without sign) and returns its length.
std::size_t write_special(std::uint64_t bits, char* out) noexcept {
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

// The magnitude of the value with these bits. No floating-point operation
// touches the value itself: on 32-bit x86 one makes the compiler copy the
// argument through the x87 unit, whose load quiets a signaling NaN before
// its bits are read.
double magnitude_of(std::uint64_t bits) noexcept {
  return std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));
}

}  // namespace

std::size_t format_fixed(double value, std::span<char, kFixedCapacity> out) noexcept {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  char* const start = out.data();
  char* cursor = start;
  if ((bits >> 63) != 0) *cursor++ = '-';
  if (detail::is_special<double>(bits))
    return static_cast<std::size_t>(cursor - start) + write_special(bits, cursor);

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
        std::uint64_t unit = kPowersOfTen.of[17 - keep];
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
  return static_cast<std::size_t>(point + 7 - start);
}

std::size_t format_scientific(double value, std::span<char, kScientificCapacity> out) noexcept {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  char* const start = out.data();
  char* cursor = start;
  if ((bits >> 63) != 0) *cursor++ = '-';
  if (detail::is_special<double>(bits)) {
    cursor += write_special(bits, cursor);
    std::memcpy(cursor, "e+000", 5);
    return static_cast<std::size_t>(cursor - start) + 5;
  }

  std::uint64_t shown = 0;  // seven digits, or 0 for zero
  int exponent = 0;
  if ((bits << 1) != 0) {
    SignificantDigits significant = significant_digits(magnitude_of(bits));
    exponent = significant.exponent;
    shown = (significant.digits + kPowersOfTen.of[10] / 2) / kPowersOfTen.of[10];
    if (shown == kPowersOfTen.of[7]) {
      shown = kPowersOfTen.of[6];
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
  return static_cast<std::size_t>(cursor - start);
}

}  // namespace physlaw::number
