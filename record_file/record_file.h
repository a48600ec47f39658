#pragma once

#include <span>

#include "record/physlaw.h"
#include "stream/byte_source.h"
#include "stream/text_mode.h"
#include "stream/text_sink.h"

namespace physlaw::record_file {

using record::PhysLaw;

// The record file: records one after another, five text lines each, no header
// or trailer:
//   text "\n"  integers[0..2] each followed by a blank "\n"  symbol "\n"
//   single_real " " double_real "\n"  "\n"
// with both reals in fixed-point notation. On disk every line break is CR LF.

// How many records the program stores, and the largest record number.
inline constexpr int kRecordCount = 15;

// The file's name, in the working directory.
inline constexpr const char* kRecordFileName = "data.txt";

// Writes `records` in the file's layout to `out` (line breaks as '\n').
// Example: {"abc", {17, 295, 30}, 'Q', 2.5164f, 0.9135} ->
//   "abc\n17 295 30 \nQ\n2.516400 0.913500\n\n"
void write_records(std::span<const PhysLaw> records, stream::TextSink& out) noexcept;

// Reads record `number` (1 or more, asserted in checked builds) from `in`:
// passes over 5 * (number - 1) line breaks (fewer if the input ends first),
// then reads the text as one word of at most record::kTextWidth bytes, three
// integers, and in one read call the symbol (white space skipped first) and
// the two reals, by the reading rules of stream/scan.h. Fields that cannot be
// read keep their values.
//
// Kept on purpose: a record whose symbol is white space, a line break or
// 0x1A does not read back as it was written. The symbol read skips white
// space and takes the first byte of the reals' line instead; a line-break
// symbol adds a line to its record, so the counting for every later record
// ends a line early; and 0x1A ends the file in text mode, so neither the
// symbol nor anything after it is read. The layout and these reading rules
// are what stored files rely on, so neither changes.
void read_record(stream::ByteSource& in, int number, PhysLaw& record) noexcept;

// The buffers that write_record_file and read_record_at translate through
// (64 KiB together), which their caller owns and passes down as it does the
// records: the program keeps its one set in static storage (all zero, which
// needs no code), so that the run needs little stack. A set serves one call
// at a time; each call points its buffer at the file afresh.
struct FileBuffers {
  stream::TextModeWriter writer;
  stream::TextModeReader reader;
};

// How writing the record file ended.
enum class WriteOutcome {
  kWritten,     // every byte written and the file closed without an error
  kNotOpened,   // no regular file could be opened (or locked); nothing written
  kNotWritten,  // opened, but a write, the emptying or the close failed
};

// Creates or empties the file at `path` and writes `records` to it through
// the CR LF translation of `buffers.writer`, holding the file's exclusive
// lock from before it is emptied until it is closed: a second copy of the
// program, reading or writing, sees either the old content or the whole new
// one. The file itself is written in place, never replaced. After a failed
// write nothing more is written, and what was written stays.
[[nodiscard]] WriteOutcome write_record_file(std::span<const PhysLaw> records, FileBuffers& buffers,
                                             const char* path = kRecordFileName) noexcept;

// How reading a record back ended.
enum class ReadOutcome {
  kRead,       // the file was read up to the record's last field, or to its end
  kNotOpened,  // no regular file could be opened (or locked); `record` untouched
  kNotRead,    // opened, but a read of it failed with an error (not the end)
};

// Opens the file at `path` and reads record `number` (1 to kRecordCount, as
// the caller has checked; a contract, asserted in checked builds) into
// `record` through the text-mode translation of `buffers.reader` (CR LF ->
// LF, 0x1A ends the file), holding the file's shared lock while it reads.
// The symbols that do not read back as written are those of read_record.
// `record` is first zeroed, so fields the file does not supply read as empty
// text, 0 and 0.0, never as unset memory: a file that ends early is read as
// far as it goes (kRead). A read that fails while the record is looked up or
// read ends the reading there (kNotRead), and `record` then holds what was
// read before it.
[[nodiscard]] ReadOutcome read_record_at(int number, PhysLaw& record, FileBuffers& buffers,
                                         const char* path = kRecordFileName) noexcept;

}  // namespace physlaw::record_file
