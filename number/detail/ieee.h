#pragma once

#include <cstdint>

namespace physlaw::number::detail {

// The IEEE 754 binary formats of float and double, and the one decoder of
// their bits that the notation and the conversion share.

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

// significand * 2^exponent.
struct BinaryValue {
  std::uint64_t significand;
  int exponent;
};

// The exponent field of `bits` (the sign bit ignored):
// exponent_field<double>(0xBFF0000000000000) (-1.0) -> 1023.
template <class Float>
constexpr int exponent_field(typename FloatTraits<Float>::Bits bits) noexcept {
  using Traits = FloatTraits<Float>;
  constexpr int kFieldMask = 2 * Traits::kExponentBias + 1;
  return static_cast<int>(bits >> Traits::kMantissaBits) & kFieldMask;
}

// True for the bits of an infinity or a NaN (the exponent field all ones):
// is_special<double>(0x7FF0000000000000) -> true, is_special<float>(0x7F7FFFFF) -> false.
template <class Float>
constexpr bool is_special(typename FloatTraits<Float>::Bits bits) noexcept {
  return exponent_field<Float>(bits) == 2 * FloatTraits<Float>::kExponentBias + 1;
}

// The magnitude of the finite value with these bits, the sign bit ignored,
// as an integer significand (the implicit bit included, so below
// 2^(kMantissaBits + 1)) times a power of two:
//   decode<double>(0x3FF0000000000000) (1.0) -> {2^52, -52}
//   decode<double>(1) (the smallest subnormal) -> {1, -1074}
//   decode<float>(0x3F000000) (0.5) -> {2^23, -24}
// The bits of infinity decode as the power of two just past the largest
// finite value ({2^52, 972} for double), which is the neighbour that an exact
// midpoint above the largest finite value lies against.
template <class Float>
constexpr BinaryValue decode(typename FloatTraits<Float>::Bits bits) noexcept {
  using Traits = FloatTraits<Float>;
  constexpr std::uint64_t kImplicitBit = std::uint64_t{1} << Traits::kMantissaBits;
  std::uint64_t mantissa = bits & (kImplicitBit - 1);
  int field = exponent_field<Float>(bits);
  if (field == 0) return {mantissa, 1 - Traits::kExponentBias - Traits::kMantissaBits};
  return {mantissa | kImplicitBit, field - Traits::kExponentBias - Traits::kMantissaBits};
}

}  // namespace physlaw::number::detail
