#pragma once

#include "number/decimal_conversion.h"
#include "stream/byte_source.h"

namespace physlaw::number {

// "%f" into a float and "%lf" into a double, by the reading rules of
// stream/scan.h: skips white space, takes an optional sign, digits with an
// optional point and more digits and, after at least one digit, an optional
// exponent ('e' or 'E', optional sign, digits; "1e" reads as 1). Without a
// mantissa digit it fails, and what it took is lost; "inf" and "nan" are not
// numbers. The value is the nearest one of the type; an exact half-way case
// goes to the neighbour nearer zero ("16777217" -> 16777216.0f,
// "9007199254740995" -> 9007199254740994.0); too large becomes infinity, too
// small a subnormal or zero. Exact for texts of any length, in time linear in
// the length; no allocation. On failure `out` is unchanged.
[[nodiscard]] bool scan_float(stream::ByteSource& source, float& out) noexcept;
[[nodiscard]] bool scan_double(stream::ByteSource& source, double& out) noexcept;

// The grammar stage of both: takes the text of a real number at the current
// position (no white space is skipped) into `number` for decimal_to_float or
// decimal_to_double, reading each byte once, across refills. Takes exactly
// the bytes scan_float takes after the white space; returns false, with
// `number` unspecified, when the text has no mantissa digit.
//   "-12.50e+3x" -> true, leading 1250, count 4, exponent 1, negative; "x" left
//   "0.000"      -> true, count 0
//   "+.e5"       -> false, "e5" left
//   "1e+"        -> true, leading 1, count 1, exponent 0; nothing left
[[nodiscard]] bool read_decimal(stream::ByteSource& source, DecimalNumber& number) noexcept;

}  // namespace physlaw::number
