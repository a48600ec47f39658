#pragma once

// The exact reference of the program's notation, independent of its code:
// the value's complete decimal expansion (std::to_chars to 800 digits, more
// than the 767 significant digits of any double, so nothing is rounded away)
// cut to 18 significant digits, rounded half up on the 18th to 17, then
// rounded half up at the last digit shown by the 17-digit value's digit
// below it, with zeros where the 17 digits do not reach. Infinities and NaNs
// get their fixed texts. One reference serves the unit tests, the exhaustive
// checks and the fuzz targets.

#include <cstddef>
#include <string>
#include <string_view>

namespace physlaw::support {

// A text of bounded length, without allocation, for the hot loops of the
// exhaustive checks.
struct ReferenceText {
  char data[400];
  std::size_t size = 0;
  void add(std::string_view part);
  std::string_view view() const { return {data, size}; }
};

// Both texts of `value`, appended to `fixed` and `scientific`; the 17 digits
// are worked out once for the two. reference_notation(0.5, ...) ->
// "0.500000" and "5.000000e-001".
void reference_notation(double value, ReferenceText& fixed, ReferenceText& scientific);

std::string reference_fixed(double value);
std::string reference_scientific(double value);

// The bit pattern of `value` as 0x and 16 hex digits, for failure messages.
std::string hex_bits(double value);

}  // namespace physlaw::support
