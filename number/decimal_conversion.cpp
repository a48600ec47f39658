/*
 * Both conversions hand the collected number to one template, instantiated per result type.
 */
#include "number/decimal_conversion.h"

#include "number/detail/fast_conversion.h"

namespace physlaw::number {

// Converts for float directly, since narrowing a double result could round twice.
float decimal_to_float(const DecimalNumber& number) noexcept {
  return detail::to_nearest<float>(number);
}

double decimal_to_double(const DecimalNumber& number) noexcept {
  return detail::to_nearest<double>(number);
}

}  // namespace physlaw::number
