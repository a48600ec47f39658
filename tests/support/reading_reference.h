#pragma once

// The exact reference of the program's reading of real numbers, independent
// of its code. The grammar: white space, an optional sign, digits, an
// optional point and digits (at least one mantissa digit in all), then an
// exponent (a marker e or E, an optional sign, at least one digit) only after
// a mantissa digit. The value: std::from_chars (correctly rounded, ties to
// even), with an exact tie moved to the neighbour nearer zero, a tie being
// decided digit for digit against the midpoint's exact decimal expansion.
// One reference serves the unit tests, the exhaustive checks and the fuzz
// targets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace physlaw::support {

// The real-number text at the start of some bytes, as the reading rules
// delimit it.
struct RealText {
  bool valid = false;  // at least one mantissa digit
  bool negative = false;
  std::size_t end = 0;         // offset just past the text (what a read takes)
  std::string mantissa;        // digits and point, as written
  std::string exponent;        // "" or an optional sign and at least one digit
  std::string number() const;  // the text without blanks: "-1.5e+3"
};
RealText delimit_real(std::string_view bytes);

// A decimal value as digits * 10^exponent: digits without leading or
// trailing zeros, empty for zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// Parses a whole number text of the grammar (no blanks): "-0.0120e2" ->
// {true, "12", -2}. Exponents saturate far beyond any finite value.
Decimal parse_decimal(std::string_view text);

// The exact decimal text, without exponent, of odd * 2^q: (1, -1) -> "0.5",
// (3, 2) -> "12".
std::string exact_decimal(std::uint64_t odd, int q);

// The midpoint between the positive `upper` (infinity standing for the power
// of two past the largest finite value) and its lower neighbour, as
// odd * 2^q.
void midpoint_below(float upper, std::uint64_t& odd, int& q);
void midpoint_below(double upper, std::uint64_t& odd, int& q);

// True when `number` equals that midpoint exactly.
bool is_midpoint_below(const Decimal& number, float upper);
bool is_midpoint_below(const Decimal& number, double upper);

// The reading of a whole number text of the grammar (no blanks), for
// Float = float or double; `tie` (when given) is set when the text is an
// exact tie that went toward zero.
template <class Float>
Float reference_reading(std::string_view text, bool* tie = nullptr);

}  // namespace physlaw::support
