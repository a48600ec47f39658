#include "app/dialogue.h"

#include "record/record_ops.h"
#include "record_file/record_file.h"
#include "stream/scan.h"

namespace physlaw::app {

namespace {

using record_file::kRecordCount;
using record_file::kRecordFileName;
using stream::ByteSource;
using stream::put_decimal;
using stream::put_text;
using stream::TextSink;

// The messages keep the texts that users and their scripts know, as they
// are: the misspelt "sctructure", the file shown as ".\data.txt" on every
// platform, and no blank before "Press" after the file name.
constexpr const char* kPrompt = "Enter elements of the sctructure:\nstring: ";
constexpr const char* kUnexpectedNumber =
    "*** You entered unexpected number. Press a key to terminate the program... ***";

// "*** Unable to <action> file \".\\data.txt\".Press a key to terminate the
// program... ***" with `action` "open", "write" or "read".
void put_file_failure(TextSink& out, const char* action) noexcept {
  put_text(out, "*** Unable to ");
  put_text(out, action);
  put_text(out, " file \".\\");
  put_text(out, kRecordFileName);
  put_text(out, "\".Press a key to terminate the program... ***");
}

// Shows everything and waits for the key that ends the run.
void finish(TextSink& out, KeyWait wait) noexcept {
  flush_sink(out);
  wait();
}

// Reads the record number; a missing number counts as out of range.
bool read_record_number(ByteSource& in, std::int32_t& number) noexcept {
  begin_read_call(in);
  return stream::scan_integer(in, number) && number >= 1 && number <= kRecordCount;
}

}  // namespace

void enter_record(PhysLaw& record, ByteSource& in, TextSink& out) noexcept {
  put_text(out, kPrompt);
  begin_read_call(in);
  if (record::read_text(in, record)) stream::discard_rest_of_word(in);

  // A field whose answer does not convert keeps its value, and the dialogue
  // goes on: the results below are ignored on purpose.
  for (std::size_t index = 0; index < record::kIntegerCount; ++index) {
    put_text(out, "Enter an integer (");
    put_decimal(out, static_cast<std::int32_t>(record::kIntegerCount - index));
    put_text(out, " is/are left): ");
    begin_read_call(in);
    (void)record::read_integer(in, record, index);
  }

  put_text(out, "Enter a symbol: ");
  begin_read_call(in);
  (void)record::read_symbol(in, record);

  put_text(out, "Enter two real numbers: ");
  begin_read_call(in);
  (void)record::read_reals(in, record);
}

void run_single_record_stage(PhysLaw& record, record::Generator& generator, ByteSource& in,
                             TextSink& out) noexcept {
  put_text(out, "*** An object of structure 'PhysLaw' was created. ***\n");
  record::fill_random(record, generator);
  put_text(out, "*** The object was initialized. Printing... ***\n");
  record::print_record(record, out);
  put_text(out, "\n*** Initializing via keyboard... ***\n");
  enter_record(record, in, out);
  put_text(out, "\n*** Printing the modified object... ***\n");
  record::print_record(record, out);
}

void run_array_stage(std::span<PhysLaw, kRecordCount> records, PhysLaw& read_back,
                     record::Generator& generator, record_file::FileBuffers& file_buffers,
                     ByteSource& in, TextSink& out, KeyWait wait) noexcept {
  for (PhysLaw& record : records)
    record::fill_random(record, generator);
  put_text(out,
           "\n*** An array of objects of structure 'PhysLaw' was created and initialized. ***\n");
  put_text(out, "*** Putting the array into file (.\\");
  put_text(out, kRecordFileName);
  put_text(out, ") in text-mode... ***\n");
  const record_file::WriteOutcome written = record_file::write_record_file(records, file_buffers);
  if (written != record_file::WriteOutcome::kWritten) {
    // A file written only in part is not reported as done; it stays as it
    // is, and the run ends here.
    put_file_failure(out, written == record_file::WriteOutcome::kNotOpened ? "open" : "write");
    return finish(out, wait);
  }
  put_text(out, "*** Done ***\n");

  put_text(out,
           "*** Reading a structure from file ***\nEnter the number of desired structure (1 till ");
  put_decimal(out, kRecordCount);
  put_text(out, "): ");
  std::int32_t number = 0;
  if (!read_record_number(in, number)) {
    put_text(out, kUnexpectedNumber);
    return finish(out, wait);
  }
  const record_file::ReadOutcome read =
      record_file::read_record_at(number, read_back, file_buffers);
  if (read != record_file::ReadOutcome::kRead) {
    // A record that a read error cut short is not shown as read.
    put_file_failure(out, read == record_file::ReadOutcome::kNotOpened ? "open" : "read");
    return finish(out, wait);
  }

  put_text(out, "\n*** The structure #");
  put_decimal(out, number);
  put_text(out, " is read. ***\n");
  record::print_record(read_back, out);
  put_text(out, "\n*** Press a key to finish. ***");
  finish(out, wait);
}

void run_program(ByteSource& in, TextSink& out, record::Generator generator,
                 record_file::FileBuffers& file_buffers, KeyWait wait) noexcept {
  PhysLaw single_record;
  PhysLaw records[kRecordCount];
  PhysLaw read_back;
  run_single_record_stage(single_record, generator, in, out);
  run_array_stage(records, read_back, generator, file_buffers, in, out, wait);
  flush_sink(out);
}

}  // namespace physlaw::app
