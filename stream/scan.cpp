#include "stream/scan.h"

#include <type_traits>

#include "byte_runs.h"
#include "number/decimal_conversion.h"
#include "number/decimal_grammar.h"

namespace physlaw::stream {

namespace {

// Hands the position to the source and asks it for the next window; false
// at the end of the input. Out of line: most numbers end inside the window.
[[gnu::noinline]] bool next_window(ByteSource& source, const unsigned char* cursor) noexcept {
  source.next = cursor;
  return peek_byte(source) >= 0;
}

// The source's windows as the pieces of the number's text. Once the end of
// the input is met (`ended`), the later tests of the same read see it
// without a call, as peek_byte would.
struct SourceWindows {
  ByteSource& source;

  bool more(const unsigned char*& cursor, const unsigned char*& end) noexcept {
    if (source.ended || !next_window(source, cursor)) return false;
    cursor = source.next;
    end = source.end;
    return true;
  }
};

// The general way of the reading: white space, then the grammar over the
// window and the windows after it, and the conversion of any number. Out of
// line: most numbers take the quick way of scan_real.
template <class Float>
[[gnu::noinline]] bool scan_real_general(ByteSource& source, Float& out) noexcept {
  skip_white_space(source);
  SourceWindows windows{source};
  const unsigned char* cursor = source.next;
  const unsigned char* end = source.end;
  number::DecimalNumber number;
  const bool matched = number::read_decimal_pieces(windows, cursor, end, number);
  source.next = cursor;
  if (!matched) return false;
  if constexpr (std::is_same_v<Float, float>) {
    out = number::decimal_to_float(number);
  } else {
    out = number::decimal_to_double(number);
  }
  return true;
}

// The quick way: a number that ends inside the window (or with the last
// one) and has a quick conversion (a power of ten from -27 to 27; for more
// than 19 significant digits, the first 19 deciding the value alone) is
// read straight from the window in one pass and its bytes are taken once,
// at the end. Everything else goes the general way from the same position;
// the quick way takes nothing before it knows that it applies.
template <class Float>
[[gnu::always_inline]] inline bool scan_real(ByteSource& source, Float& out) noexcept {
  const unsigned char* next = source.next;
  const unsigned char* const end = source.end;
  while (next != end && (kClasses.of[*next] & kWhite) != 0)
    ++next;
  if (next != end) {
    number::ShortDecimal number;
    const unsigned char* stop = number::read_short_decimal(next, end, number);
    Float value;
    if (stop != nullptr && (stop != end || source.last) &&
        number::short_to_nearest(number, value)) {
      source.next = stop;
      out = value;
      return true;
    }
  }
  source.next = next;  // the white space is taken either way
  return scan_real_general(source, out);
}

}  // namespace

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

bool scan_float(ByteSource& source, float& out) noexcept {
  return scan_real(source, out);
}

bool scan_double(ByteSource& source, double& out) noexcept {
  return scan_real(source, out);
}

}  // namespace physlaw::stream
