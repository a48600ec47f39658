/*
 * Stores records as text and reads one back by its position. Writing formats each record into a
 * sink, inside an open, empty, flush and close sequence. Reading finds a record by counting line
 * breaks from the start, so the lines written per record and the lines counted must stay equal.
 * Both file-level calls restart the caller's buffers on the newly opened descriptor before using
 * them.
 */
#include "record_file/record_file.h"

#include <cstring>

#include "contract/contract.h"
#include "number/notation.h"
#include "record/record_ops.h"
#include "stream/system.h"
#include "stream/text_mode.h"

namespace physlaw::record_file {

namespace {

using stream::ByteSource;
using stream::TextSink;

constexpr int kLinesPerRecord = 5;

void write_record(const PhysLaw& record, TextSink& out) noexcept {
  char digits[number::kFixedCapacity];
  record::put_record_head(record, out);
  stream::put_bytes(out, {digits, number::format_fixed(record.single_real, digits)});
  stream::put_byte(out, ' ');
  stream::put_bytes(out, {digits, number::format_fixed(record.double_real, digits)});
  // The first break ends the reals' line; the second is the blank fifth line that kLinesPerRecord
  // counts.
  stream::put_text(out, "\n\n");
}

// Takes bytes up to and including the `count`th line break, or to the end.
void pass_line_breaks(ByteSource& in, long count) noexcept {
  // peek_byte refills a used-up window, so the search below has at least one byte to look at.
  while (count > 0 && peek_byte(in) >= 0) {
    const void* found = std::memchr(in.next, '\n', static_cast<std::size_t>(in.end - in.next));
    // No break in this window: drop it whole and keep count, as the next window may hold the
    // break.
    if (found == nullptr) {
      in.next = in.end;
    } else {
      in.next = static_cast<const unsigned char*>(found) + 1;
      --count;
    }
  }
}

}  // namespace

void write_records(std::span<const PhysLaw> records, TextSink& out) noexcept {
  for (const PhysLaw& record : records)
    write_record(record, out);
}

void read_record(ByteSource& in, int number, PhysLaw& record) noexcept {
  PHYSLAW_ASSERT(number >= 1);
  begin_read_call(in);
  // Record 1 passes nothing; record 3 passes 5 * 2 = 10 breaks.
  pass_line_breaks(in, static_cast<long>(kLinesPerRecord) * (number - 1));

  // Fields that cannot be read keep their values: only the reals depend on
  // whether the symbol before them was read.
  begin_read_call(in);
  (void)record::read_text(in, record);
  for (std::size_t index = 0; index < record::kIntegerCount; ++index) {
    begin_read_call(in);
    (void)record::read_integer(in, record, index);
  }
  begin_read_call(in);
  if (record::read_symbol(in, record)) (void)record::read_reals(in, record);
}

WriteOutcome write_record_file(std::span<const PhysLaw> records, FileBuffers& buffers,
                               const char* path) noexcept {
  int descriptor = stream::open_for_writing(path);
  if (descriptor < 0) return WriteOutcome::kNotOpened;
  bool written = stream::empty_file(descriptor);
  if (written) {
    stream::TextModeWriter& writer = buffers.writer;
    stream::restart_writer(writer, descriptor);
    write_records(records, writer.sink);
    // Text still held in the sink goes out here, so failed is checked only afterwards.
    flush_sink(writer.sink);
    written = !writer.failed;
  }
  // A separate statement, because inside the && below the close would be skipped after a failed
  // write.
  bool closed = stream::close_descriptor(descriptor);
  return written && closed ? WriteOutcome::kWritten : WriteOutcome::kNotWritten;
}

ReadOutcome read_record_at(int number, PhysLaw& record, FileBuffers& buffers,
                           const char* path) noexcept {
  PHYSLAW_ASSERT(number >= 1 && number <= kRecordCount);
  int descriptor = stream::open_for_reading(path);
  if (descriptor < 0) return ReadOutcome::kNotOpened;
  record = PhysLaw{};
  stream::TextModeReader& reader = buffers.reader;
  stream::restart_reader(reader, descriptor);
  read_record(reader.source, number, record);
  (void)stream::close_descriptor(descriptor);  // nothing was written to lose
  return reader.failed ? ReadOutcome::kNotRead : ReadOutcome::kRead;
}

}  // namespace physlaw::record_file
