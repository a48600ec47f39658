#pragma once

namespace physlaw::stream {

// The six white-space bytes, 0x09 to 0x0D and 0x20: the one definition of
// white space for every reading rule of the program.
[[nodiscard]] constexpr bool is_white_space(int byte) noexcept {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

}  // namespace physlaw::stream
