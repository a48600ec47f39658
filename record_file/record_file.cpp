#include "record_file/record_file.h"

#include <cstring>

#include "record/notation.h"
#include "record/record_ops.h"
#include "record/scanner.h"
#include "record_file/file_descriptor.h"
#include "record_file/text_mode.h"

namespace {

constexpr int kLinesPerRecord = 5;

void write_record(const PhysLaw& record, TextSink& out) {
  char number[kFixedCapacity];
  put_record_head(record, out);
  put_bytes(out, number, format_fixed(record.single_real, number));
  put_byte(out, ' ');
  put_bytes(out, number, format_fixed(record.double_real, number));
  put_text(out, "\n\n");
}

// Takes bytes up to and including the `count`th line break, or to the end.
void pass_line_breaks(ByteSource& in, long count) {
  while (count > 0 && peek_byte(in) >= 0) {
    const void* found = std::memchr(in.next, '\n', static_cast<std::size_t>(in.end - in.next));
    if (found == nullptr) {
      in.next = in.end;
    } else {
      in.next = static_cast<const unsigned char*>(found) + 1;
      --count;
    }
  }
}

}  // namespace

void write_records(std::span<const PhysLaw> records, TextSink& out) {
  for (const PhysLaw& record : records)
    write_record(record, out);
}

void read_record(ByteSource& in, int number, PhysLaw& record) {
  begin_read_call(in);
  pass_line_breaks(in, static_cast<long>(kLinesPerRecord) * (number - 1));

  begin_read_call(in);
  scan_word(in, record.text, kTextWidth);
  for (std::int32_t& value : record.integers) {
    begin_read_call(in);
    scan_integer(in, value);
  }
  begin_read_call(in);
  if (scan_symbol(in, record.symbol) && scan_float(in, record.single_real)) {
    scan_double(in, record.double_real);
  }
}

bool write_record_file(std::span<const PhysLaw> records, const char* path) {
  int descriptor = open_for_writing(path);
  if (descriptor < 0) return false;
  TextModeWriter writer;
  start_text_mode_writer(writer, descriptor);
  write_records(records, writer.sink);
  flush_sink(writer.sink);
  close_descriptor(descriptor);
  return true;
}

bool read_record_at(int number, PhysLaw& record, const char* path) {
  int descriptor = open_for_reading(path);
  if (descriptor < 0) return false;
  record = PhysLaw{};
  TextModeReader reader;
  start_text_mode_reader(reader, descriptor);
  read_record(reader.source, number, record);
  close_descriptor(descriptor);
  return true;
}
