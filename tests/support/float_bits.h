#pragma once

// Reals as the tests of the reading compare them: by their bit patterns (so
// that -0 and 0, or two NaNs, are told apart), shown in hexadecimal, with
// the sentinels that a read which takes no number must leave in its target,
// and long texts shortened to their ends for failure messages.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace physlaw::support {

inline std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

inline std::uint64_t bits_of(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// The value in C's hexadecimal notation ("0x1.8p+1"); a float is shown
// exactly, as the double it widens to.
inline std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// What a target holds before a read that must leave it alone when it takes
// no number: values with all their bits busy, which no text of the tests
// reads as.
inline constexpr float kFloatSentinel = 0x1.abcdep-3f;
inline constexpr double kDoubleSentinel = 0x1.23456789abcdep+9;

// A text of more than 120 bytes shown by its first 60 and last 40 and its
// size.
inline std::string shortened(std::string_view text) {
  if (text.size() <= 120) return std::string(text);
  return std::string(text.substr(0, 60)) + "...(" + std::to_string(text.size()) + " bytes)..." +
         std::string(text.substr(text.size() - 40));
}

}  // namespace physlaw::support
