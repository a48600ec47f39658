#pragma once

#include <cstdint>
#include <span>

#include "record/physlaw.h"
#include "record/random_source.h"
#include "record_file/record_file.h"
#include "stream/byte_source.h"
#include "stream/text_sink.h"

namespace physlaw::app {

using record::PhysLaw;

// The program's one fixed run: the dialogue on `out`, the answers from `in`.

// Waits for the closing key press (console.h's wait_for_key, or a stand-in).
using KeyWait = void (*)();

// The whole run: the single-record stage and then the array stage, both
// drawing from `generator`, the array stage writing and reading the record
// file through `file_buffers`, and `out` flushed. Every record and the
// generator live on this function's stack for the length of the run; the
// buffers, too large for a small stack, are the caller's. The program's
// entry and the expectation tool both run exactly this.
void run_program(stream::ByteSource& in, stream::TextSink& out, record::Generator generator,
                 record_file::FileBuffers& file_buffers, KeyWait wait) noexcept;

// Asks for every field of `record` behind its prompt on `out` and reads it
// from `in`: the text (a longer word keeps its first record::kTextWidth bytes
// and the rest of it is dropped), the three integers, the symbol, then the
// two reals in one read call, so that when single_real fails double_real is
// not read either.
// A field whose answer does not convert keeps its value; nothing is reported.
// Output is not flushed here: an interactive standard input shows pending
// output before it waits.
void enter_record(PhysLaw& record, stream::ByteSource& in, stream::TextSink& out) noexcept;

// Shows `record` as filled with pseudo-random values from `generator`, asks
// for every field anew and shows it again. Nothing here ends the run early.
void run_single_record_stage(PhysLaw& record, record::Generator& generator, stream::ByteSource& in,
                             stream::TextSink& out) noexcept;

// Fills `records` from `generator`, writes them to the record file through
// `file_buffers`, asks for a record number, reads that record back into
// `read_back` and shows it, and waits for a key with `wait`. Every end, the
// early ones included (the file cannot be opened, it cannot be written in
// full, the number is not from 1 to kRecordCount or is no number at all),
// prints its message, flushes `out` and waits for a key.
void run_array_stage(std::span<PhysLaw, record_file::kRecordCount> records, PhysLaw& read_back,
                     record::Generator& generator, record_file::FileBuffers& file_buffers,
                     stream::ByteSource& in, stream::TextSink& out, KeyWait wait) noexcept;

}  // namespace physlaw::app
