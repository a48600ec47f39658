#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace physlaw::record {

// The record at the centre of the program: plain data, no constructor, so a
// freshly declared record holds nothing defined until an operation sets it.
struct PhysLaw {
  char text[32];  // zero-terminated, at most 31 characters
  std::int32_t integers[3];
  signed char symbol;  // any of the 256 byte values
  float single_real;   // IEEE 754 single precision
  double double_real;  // IEEE 754 double precision
};

// Longest text a record can hold, without the terminating zero.
inline constexpr int kTextWidth = static_cast<int>(std::size(PhysLaw{}.text)) - 1;

// How many integers a record holds.
inline constexpr std::size_t kIntegerCount = std::size(PhysLaw{}.integers);

}  // namespace physlaw::record
