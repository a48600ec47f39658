#pragma once

#include "record/byte_source.h"
#include "record/physlaw.h"
#include "record/text_sink.h"

// Sets every field of `record` from the program's generator, with exactly 39
// draws in this order: 31 letters 'a' + draw % 24 (so 'a' to 'x') and the
// terminating zero; three integers as drawn (0 to 32767); the symbol
// draw % 256 - 128; single_real and then double_real, each a dividend draw
// divided by (divisor draw + 1.0) in double precision (single_real then
// rounded to float).
void fill_random(PhysLaw& record);

// Writes the first lines that the console and the record file share: the
// text, a line break, the three integers each followed by a blank, a line
// break, the symbol as one raw byte and a line break ("%s\n%d %d %d \n%c\n").
void put_record_head(const PhysLaw& record, TextSink& out);

// Writes the record as five lines: the text; the three integers, each followed
// by a blank; the symbol as one raw byte; single_real in fixed-point notation;
// double_real in scientific notation (notation.h). A line-break symbol makes
// the output one line longer.
void print_record(const PhysLaw& record, TextSink& out);

// Asks for every field of `record` behind its prompt on `out` and reads it
// from `in` by the reading rules (scanner.h): the text (a longer word keeps
// its first 31 bytes and the rest of it is dropped), the three integers, the
// symbol, then the two reals in one read call, so that when single_real fails
// double_real is not read either. A field whose answer does not convert keeps
// its value; nothing is reported. Output is not flushed here: the console
// source shows pending output before it waits for input.
void enter_record(PhysLaw& record, ByteSource& in, TextSink& out);
