/*
 * Collects sink output in a string, and builds, compares and prints records for tests. StringSink
 * lends its own buffer to a TextSink and passes itself as the context, through which the drain
 * callback finds the string to append to. describe prints the reals' bits as well as their values,
 * because same_record compares those bits.
 */
#include "support/records.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "number/notation.h"

namespace physlaw::support {

// sink_ points into buffer_ and back at this object, so buffer_ must be declared first and never
// resized.
StringSink::StringSink(std::size_t capacity)
    : buffer_(capacity), sink_{buffer_.data(), capacity, 0, &StringSink::drain, this} {}

const std::string& StringSink::str() {
  stream::flush_sink(sink_);
  return text_;
}

std::string StringSink::written() const {
  return text_ + std::string(buffer_.data(), sink_.length);
}

void StringSink::drain(stream::TextSink& sink) {
  auto& self = *static_cast<StringSink*>(sink.context);
  self.text_.append(sink.data, sink.length);
  // Emptying the buffer here keeps the same bytes from being appended again at the next drain.
  sink.length = 0;
}

PhysLaw make_record(std::string_view text, std::int32_t a, std::int32_t b, std::int32_t c,
                    int symbol, float single_real, double double_real) {
  // Zeroing the record first supplies the text's terminator, which copy does not write.
  PhysLaw record{};
  text.copy(record.text, sizeof record.text - 1);
  record.integers[0] = a;
  record.integers[1] = b;
  record.integers[2] = c;
  record.symbol = static_cast<signed char>(symbol);
  record.single_real = single_real;
  record.double_real = double_real;
  return record;
}

std::string describe(const PhysLaw& record) {
  std::string integers = " {";
  for (std::int32_t value : record.integers) {
    // The opening " {" is two characters long, so the first value gets no comma.
    if (integers.size() > 2) integers += ", ";
    integers += std::to_string(value);
  }
  integers += "}";
  char line[120];
  std::snprintf(line, sizeof line, " symbol 0x%02X single %a (0x%08X) double %a (0x%016llX)",
                static_cast<unsigned char>(record.symbol), static_cast<double>(record.single_real),
                std::bit_cast<std::uint32_t>(record.single_real), record.double_real,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(record.double_real)));
  // Appended piece by piece: for "literal" + std::string&&, GCC 12 at -O3
  // warns of an overlapping copy that cannot happen (-Wrestrict).
  std::string description = "\"";
  // strnlen stops at the buffer's end even when the text has no terminating zero.
  description += escaped(std::string_view(record.text, strnlen(record.text, sizeof record.text)));
  description += "\"";
  description += integers;
  description += line;
  return description;
}

// Comparing bits makes a NaN equal to an identical NaN and tells 0.0 from -0.0. The text counts
// only up to its first zero byte.
bool same_record(const PhysLaw& a, const PhysLaw& b) {
  return std::string_view(a.text) == std::string_view(b.text) &&
         std::ranges::equal(a.integers, b.integers) && a.symbol == b.symbol &&
         std::bit_cast<std::uint32_t>(a.single_real) ==
             std::bit_cast<std::uint32_t>(b.single_real) &&
         std::bit_cast<std::uint64_t>(a.double_real) == std::bit_cast<std::uint64_t>(b.double_real);
}

bool same_record_bytes(const PhysLaw& a, const PhysLaw& b) {
  return std::memcmp(a.text, b.text, sizeof a.text) == 0 && same_record(a, b);
}

bool is_ordinary_symbol(signed char symbol) {
  int byte = static_cast<unsigned char>(symbol);
  return !(byte == ' ' || (byte >= '\t' && byte <= '\r') || byte == 0x1A);
}

std::string with_crlf(std::string_view text) {
  std::string stored;
  for (char c : text) {
    // A CR already before the line feed is kept, so "\r\n" becomes "\r\r\n".
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

namespace {

template <typename Real>
Real read_six_decimals(Real value) {
  char text[number::kFixedCapacity];
  std::size_t length = number::format_fixed(static_cast<double>(value), text);
  Real result{};
  // Parsing straight into Real rounds a float once, not first to double and then to float.
  std::from_chars(text, text + length, result);
  return result;
}

}  // namespace

float from_six_decimals(float value) {
  return read_six_decimals(value);
}

double from_six_decimals(double value) {
  return read_six_decimals(value);
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal one cannot be mistaken for the start of an
    // escape.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
    }
  }
  return out;
}

}  // namespace physlaw::support
