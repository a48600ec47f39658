#include "stream/scan.h"

#include <type_traits>

#include "byte_runs.h"
#include "contract/contract.h"
#include "number/decimal_reading.h"

namespace physlaw::stream {

namespace {

// A number that the window does not end: gathered from the window and the
// windows after it. Out of line: most numbers end inside their window.
template <class Float>
[[gnu::noinline]] bool scan_real_gathered(ByteSource& source, Float& out) noexcept {
  number::DecimalGatherer gatherer;
  number::start_gathering(gatherer);
  for (;;) {
    const number::GatherStep step = number::gather(gatherer, source.next, source.end);
    source.next += step.taken;
    if (!step.goes_on || peek_byte(source) < 0) break;
  }
  if constexpr (std::is_same_v<Float, float>) {
    return number::gathered_float(gatherer, out);
  } else {
    return number::gathered_double(gatherer, out);
  }
}

// The number after white space that ran to the end of a window: the next
// windows' white space, then the number as scan_real reads it (gathered
// when its window does not end it either); at the end of the input, no number.
template <class Float>
bool scan_real_after_white_space(ByteSource& source, Float& out) noexcept {
  skip_white_space(source);
  if (source.next == source.end) return scan_real_gathered(source, out);
  return scan_real(source, out);
}

}  // namespace

void skip_white_space(ByteSource& source) noexcept {
  // Most reads start right at their text, or after one blank or line break.
  if (source.next != source.end && !is_white_space(*source.next)) return;
  skip_run<kWhite>(source);
}

bool scan_word(ByteSource& source, std::span<char> out) noexcept {
  PHYSLAW_ASSERT(!out.empty());  // the room for the terminating zero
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

void discard_rest_of_word(ByteSource& source) noexcept {
  skip_run<kOther>(source);
}

bool scan_integer(ByteSource& source, std::int32_t& out) noexcept {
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

bool scan_symbol(ByteSource& source, signed char& out) noexcept {
  skip_white_space(source);
  int byte = peek_byte(source);
  if (byte < 0) return false;
  take_byte(source);
  out = static_cast<signed char>(byte);
  return true;
}

bool scan_real_past_window(ByteSource& source, float& out, bool number_started) noexcept {
  return number_started ? scan_real_gathered(source, out)
                        : scan_real_after_white_space(source, out);
}

bool scan_real_past_window(ByteSource& source, double& out, bool number_started) noexcept {
  return number_started ? scan_real_gathered(source, out)
                        : scan_real_after_white_space(source, out);
}

}  // namespace physlaw::stream
