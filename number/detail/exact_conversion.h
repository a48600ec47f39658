#pragma once

#include "number/decimal_number.h"

namespace physlaw::number::detail {

// The general way of the conversion, for any number of digits and any
// exponent: std::from_chars on the kept digits (which rounds ties to even),
// then an exact half-way case that went up is moved down, decided with big
// integers. Gives the signed nearest value, as decimal_to_float and
// decimal_to_double do; slower than the fast way (detail/fast_conversion.h),
// and the same results wherever that one applies:
//   convert_exact_double(9007199254740993 * 10^0) -> 9007199254740992.
[[nodiscard]] float convert_exact_float(const DecimalNumber& number) noexcept;
[[nodiscard]] double convert_exact_double(const DecimalNumber& number) noexcept;

}  // namespace physlaw::number::detail
