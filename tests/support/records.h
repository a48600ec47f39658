#pragma once

// Records and text sinks for the tests: a TextSink that collects into a
// string, a record built from its fields, and a field-by-field comparison
// that shows every field (the reals as bit patterns).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/physlaw.h"
#include "stream/text_sink.h"

namespace physlaw::support {

using record::PhysLaw;

// A TextSink over a buffer of the chosen size whose drain appends to a
// string, so that a small capacity sends the output through the drain many
// times.
class StringSink {
 public:
  explicit StringSink(std::size_t capacity = 64);
  StringSink(const StringSink&) = delete;
  StringSink& operator=(const StringSink&) = delete;

  stream::TextSink& sink() { return sink_; }

  // Everything written so far, after handing the buffered part to the drain.
  const std::string& str();

  // Everything written so far, the buffered part included, without draining.
  std::string written() const;

 private:
  static void drain(stream::TextSink& sink);

  std::vector<char> buffer_;
  stream::TextSink sink_;
  std::string text_;
};

// Builds a record from its fields; `text` must fit in 31 bytes. The symbol is
// a byte value from -128 to 255 (a char constant or a number), kept modulo
// 256: -51 and '\xCD' are the same byte whether plain char is signed (x86) or
// unsigned (Arm, IBM Z).
PhysLaw make_record(std::string_view text, std::int32_t a, std::int32_t b, std::int32_t c,
                    int symbol, float single_real, double double_real);

// Every field of `record`, the text with C escapes and the reals as bit
// patterns, for failure messages.
std::string describe(const PhysLaw& record);

// Field-by-field equality, reals compared bit for bit.
bool same_record(const PhysLaw& a, const PhysLaw& b);

// The same, and the text's whole buffer too, the bytes past its terminating
// zero included: what two runs that must not differ at all leave.
bool same_record_bytes(const PhysLaw& a, const PhysLaw& b);

// False for the symbols that change what is read back from the record file:
// white space and 0x1A.
bool is_ordinary_symbol(signed char symbol);

// `text` with every line break stored as CR LF.
std::string with_crlf(std::string_view text);

// The value a reader gets back from the six-decimal text the record file
// holds for `value`.
float from_six_decimals(float value);
double from_six_decimals(double value);

// Bytes shown as C escapes ("a\x00b"), for failure messages.
std::string escaped(std::string_view bytes);

}  // namespace physlaw::support
