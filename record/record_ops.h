#pragma once

#include <cstddef>

#include "record/physlaw.h"
#include "record/random_source.h"
#include "stream/byte_source.h"
#include "stream/text_sink.h"

namespace physlaw::record {

// How many draws fill_random takes: one a letter of the text, one an
// integer, one for the symbol and two for each real.
inline constexpr int kDrawsPerFill = kTextWidth + static_cast<int>(kIntegerCount) + 1 + 2 * 2;

// Sets every field of `record` from `generator`, with exactly kDrawsPerFill
// draws in this order: kTextWidth letters 'a' + draw % 24 (so 'a' to 'x')
// and the terminating zero; kIntegerCount integers as drawn (0 to 32767);
// the symbol draw % 256 - 128; single_real and then double_real, each a
// dividend draw divided by (divisor draw + 1.0) in double precision
// (single_real then rounded to float).
void fill_random(PhysLaw& record, Generator& generator) noexcept;

// Writes the first lines that the console and the record file share: the
// text, a line break, the three integers each followed by a blank, a line
// break, the symbol as one raw byte and a line break ("%s\n%d %d %d \n%c\n").
void put_record_head(const PhysLaw& record, stream::TextSink& out) noexcept;

// Writes the record as five lines: the text; the three integers, each followed
// by a blank; the symbol as one raw byte; single_real in fixed-point notation;
// double_real in scientific notation (number/notation.h). A line-break symbol
// makes the output one line longer.
void print_record(const PhysLaw& record, stream::TextSink& out) noexcept;

// The readings of the fields, by the reading rules (stream/scan.h),
// without prompts and without starting a read call:
// the caller groups them into read calls. Each returns false when its field
// could not be read; that field then keeps its value.

// The text as one word of at most kTextWidth bytes ("%31s"); the rest of a
// longer word stays in the input.
[[nodiscard]] bool read_text(stream::ByteSource& in, PhysLaw& record) noexcept;

// integers[index] as one signed decimal integer ("%d"). An index of
// kIntegerCount or more reads nothing and returns false.
[[nodiscard]] bool read_integer(stream::ByteSource& in, PhysLaw& record,
                                std::size_t index) noexcept;

// The symbol: white space skipped, then the next byte (" %c").
[[nodiscard]] bool read_symbol(stream::ByteSource& in, PhysLaw& record) noexcept;

// single_real ("%f") and then, only when that succeeded, double_real ("%lf").
// True when both were read.
[[nodiscard]] bool read_reals(stream::ByteSource& in, PhysLaw& record) noexcept;

}  // namespace physlaw::record
