// The notation over arbitrary bit patterns, against a reference built from
// the exact decimal expansion. Eight input bytes are a double's bits; four
// are a float's, printed as the double that print_record passes on.
//
// The reference: the value's exact expansion (std::to_chars with 800 digits,
// more than any double has), its first 17 significant digits rounded half up
// on the 18th digit alone, then that 17-digit integer rounded half up at the
// last digit shown, digits past the 17th shown as 0 (they are zeros of the
// integer's power of ten).

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "number/notation.h"

using namespace physlaw::number;

namespace {

constexpr std::uint64_t kTenTo16 = 10'000'000'000'000'000ULL;

// The value rounded to 17 significant digits: `digits` * 10^(exponent - 16),
// with 10^16 <= digits < 10^17.
struct Rounded17 {
  std::uint64_t digits;
  int exponent;  // of the leading digit
};

Rounded17 round_to_17(double magnitude) {
  char text[1024];
  auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 800);
  // text: d '.' 800 digits 'e' sign exponent
  FUZZ_CHECK(result.ec == std::errc{} && text[802] == 'e');
  Rounded17 rounded{static_cast<std::uint64_t>(text[0] - '0'), 0};
  for (int i = 2; i < 18; ++i)
    rounded.digits = rounded.digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
  std::from_chars(text + 804, result.ptr, rounded.exponent);
  if (text[803] == '-') rounded.exponent = -rounded.exponent;
  if (text[18] >= '5') ++rounded.digits;
  if (rounded.digits == 10 * kTenTo16) {
    rounded.digits = kTenTo16;
    ++rounded.exponent;
  }
  return rounded;
}

// The text of an infinity or NaN, without sign, or "" for a number.
std::string special_text(std::uint64_t bits) {
  if (((bits >> 52) & 0x7FF) != 0x7FF) return "";
  std::uint64_t payload = bits & ((std::uint64_t{1} << 52) - 1);
  constexpr std::uint64_t kQuiet = std::uint64_t{1} << 51;
  if (payload == 0) return "1.#INF00";
  if ((bits >> 63) != 0 && payload == kQuiet) return "1.#IND00";
  return (payload & kQuiet) != 0 ? "1.#QNAN0" : "1.#SNAN0";
}

std::string reference_fixed(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::string sign = (bits >> 63) != 0 ? "-" : "";
  std::string special = special_text(bits);
  if (!special.empty()) return sign + special;
  std::string scaled = "0";  // the value times 10^6, rounded half up
  if ((bits << 1) != 0) {
    Rounded17 rounded = round_to_17(value < 0 ? -value : value);
    int shift = rounded.exponent - 16 + 6;  // digits * 10^shift is the value times 10^6
    if (shift >= 0) {
      scaled = std::to_string(rounded.digits) + std::string(static_cast<std::size_t>(shift), '0');
    } else if (shift > -18) {
      std::uint64_t unit = 1;
      for (int i = 0; i < -shift; ++i)
        unit *= 10;
      scaled = std::to_string((rounded.digits + unit / 2) / unit);
    }
  }
  if (scaled.size() < 7) scaled.insert(0, 7 - scaled.size(), '0');
  scaled.insert(scaled.size() - 6, ".");
  return sign + scaled;
}

std::string reference_scientific(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::string sign = (bits >> 63) != 0 ? "-" : "";
  std::string special = special_text(bits);
  if (!special.empty()) return sign + special + "e+000";
  std::uint64_t shown = 0;  // seven digits
  int exponent = 0;
  if ((bits << 1) != 0) {
    Rounded17 rounded = round_to_17(value < 0 ? -value : value);
    constexpr std::uint64_t kUnit = 10'000'000'000ULL;  // ten digits go
    shown = (rounded.digits + kUnit / 2) / kUnit;
    exponent = rounded.exponent;
    if (shown == 10'000'000) {
      shown = 1'000'000;
      ++exponent;
    }
  }
  std::string digits = std::to_string(shown);
  if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
  char tail[8];
  std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+',
                exponent < 0 ? -exponent : exponent);
  return sign + digits.substr(0, 1) + "." + digits.substr(1) + tail;
}

void check(double value) {
  char fixed[kFixedCapacity];
  char scientific[kScientificCapacity];
  std::size_t fixed_length = format_fixed(value, fixed);
  std::size_t scientific_length = format_scientific(value, scientific);
  FUZZ_CHECK(fixed_length <= kFixedCapacity);
  FUZZ_CHECK(scientific_length <= kScientificCapacity);
  std::string expected_fixed = reference_fixed(value);
  std::string expected_scientific = reference_scientific(value);
  std::string actual_fixed(fixed, fixed_length);
  std::string actual_scientific(scientific, scientific_length);
  if (actual_fixed != expected_fixed || actual_scientific != expected_scientific) {
    std::fprintf(
        stderr, "bits 0x%016llx\nfixed:      %s\nexpected:   %s\nscientific: %s\nexpected:   %s\n",
        static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)), actual_fixed.c_str(),
        expected_fixed.c_str(), actual_scientific.c_str(), expected_scientific.c_str());
    fuzz_failure("the notation differs from the reference");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    check(std::bit_cast<double>(bits));
  } else if (size >= 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data, sizeof bits);
    check(static_cast<double>(std::bit_cast<float>(bits)));
  }
  return 0;
}
