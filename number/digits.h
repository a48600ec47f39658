#pragma once

namespace physlaw::number {

// A decimal digit, '0' to '9': the one definition of a digit for every
// reading rule of the program.
[[nodiscard]] constexpr bool is_digit(int byte) noexcept {
  return byte >= '0' && byte <= '9';
}

// The end of the run of digits that starts at `from`: the first byte in
// [from, end) that is not a digit, or `end`. Eight bytes at a time while
// eight are left: digit_run_end("2024-", ...) -> at "-".
[[nodiscard]] const unsigned char* digit_run_end(const unsigned char* from,
                                                 const unsigned char* end) noexcept;

}  // namespace physlaw::number
