#include "stream/scan.h"

#include "stream/byte_runs.h"

namespace physlaw::stream {

void skip_white_space(ByteSource& source) {
  // Most reads start right at their text, or after one blank or line break.
  if (source.next != source.end && !is_white_space(*source.next)) return;
  skip_run<kWhite>(source);
}

bool scan_word(ByteSource& source, std::span<char> out) {
  skip_white_space(source);
  const std::size_t width = out.size() - 1;
  std::size_t length = 0;
  for (int byte = peek_byte(source); length < width && byte >= 0 && !is_white_space(byte);
       byte = peek_byte(source)) {
    out[length++] = static_cast<char>(byte);
    take_byte(source);
  }
  if (length == 0) return false;
  out[length] = '\0';
  return true;
}

void discard_rest_of_word(ByteSource& source) {
  skip_run<kOther>(source);
}

bool scan_integer(ByteSource& source, std::int32_t& out) {
  skip_white_space(source);
  int byte = peek_byte(source);
  bool negative = byte == '-';
  if (byte == '+' || byte == '-') take_byte(source);
  bool any_digit = false;
  std::uint32_t value = 0;
  take_run<kDigit>(source, [&](const unsigned char* from, const unsigned char* to) {
    if (from == to) return;
    any_digit = true;
    // 10^32 = 2^32 * 5^32 vanishes modulo 2^32: of a longer run only the
    // last 32 digits change the value, and what came before them drops out.
    if (to - from > 32) {
      value = 0;
      from = to - 32;
    }
    for (; from != to; ++from)
      value = value * 10U + static_cast<std::uint32_t>(*from - '0');
  });
  if (!any_digit) return false;
  if (negative) value = 0U - value;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool scan_symbol(ByteSource& source, signed char& out) {
  skip_white_space(source);
  int byte = peek_byte(source);
  if (byte < 0) return false;
  take_byte(source);
  out = static_cast<signed char>(byte);
  return true;
}

}  // namespace physlaw::stream
