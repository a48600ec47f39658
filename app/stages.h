#pragma once

#include <span>

#include "record/byte_source.h"
#include "record/physlaw.h"
#include "record/text_sink.h"

// The two stages of the program's one fixed run. The entry owns every record
// and passes them in; the stages print to `out` and read answers from `in`.

// Shows `record` as filled with pseudo-random values, asks for every field
// anew and shows it again. Nothing here ends the run early.
void run_single_record_stage(PhysLaw& record, ByteSource& in, TextSink& out);

// Fills `records` (15 of them), writes them to the record file, asks for a
// record number, reads that record back into `read_back` and shows it, and
// waits for a key. Every end, the early ones included (the file cannot be
// opened, the number is not from 1 to 15 or is no number at all), prints its
// message, flushes `out` and waits for a key.
void run_array_stage(std::span<PhysLaw> records, PhysLaw& read_back, ByteSource& in, TextSink& out);
