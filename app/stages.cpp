/*
 * Runs the dialogue in two stages over records that the caller owns. The first fills one record,
 * prints it, has enter_record ask for its fields and prints it again. The second sends an array
 * through the record file and brings one chosen element back. Text gathers in the sink along the
 * way, and each way out of the second stage goes through finish.
 */
#include "app/stages.h"

#include "app/console.h"
#include "record/record_ops.h"
#include "record/scanner.h"
#include "record_file/record_file.h"

namespace {

constexpr const char* kOpenFailure =
    "*** Unable to open file \".\\data.txt\".Press a key to terminate the program... ***";
constexpr const char* kUnexpectedNumber =
    "*** You entered unexpected number. Press a key to terminate the program... ***";

// Prints the run's last message, shows everything and waits for the key.
void finish(TextSink& out, const char* message) {
  put_text(out, message);
  // The flush must come before the wait: wait_for_key takes no sink, so a message still buffered
  // would stay unseen while the program waits for the key it asks for.
  flush_sink(out);
  wait_for_key();
}

// Reads the record number; a missing number counts as out of range.
bool read_record_number(ByteSource& in, std::int32_t& number) {
  begin_read_call(in);
  // The range is tested only after a successful scan: 0 fails the lower bound, kRecordCount itself
  // passes.
  return scan_integer(in, number) && number >= 1 && number <= kRecordCount;
}

}  // namespace

void run_single_record_stage(PhysLaw& record, ByteSource& in, TextSink& out) {
  put_text(out, "*** An object of structure 'PhysLaw' was created. ***\n");
  fill_random(record);
  put_text(out, "*** The object was initialized. Printing... ***\n");
  print_record(record, out);
  put_text(out, "\n*** Initializing via keyboard... ***\n");
  enter_record(record, in, out);
  put_text(out, "\n*** Printing the modified object... ***\n");
  print_record(record, out);
}

void run_array_stage(std::span<PhysLaw> records, PhysLaw& read_back, ByteSource& in,
                     TextSink& out) {
  for (PhysLaw& record : records)
    fill_random(record);
  put_text(out,
           "\n*** An array of objects of structure 'PhysLaw' was created and initialized. ***\n");
  put_text(out, "*** Putting the array into file (.\\data.txt) in text-mode... ***\n");
  if (!write_record_file(records)) return finish(out, kOpenFailure);
  put_text(out, "*** Done ***\n");

  put_text(out,
           "*** Reading a structure from file ***\nEnter the number of desired structure (1 till ");
  put_decimal(out, kRecordCount);
  put_text(out, "): ");
  std::int32_t number = 0;
  if (!read_record_number(in, number)) return finish(out, kUnexpectedNumber);
  // The number is within 1 to kRecordCount here, and read_back is printed only after a successful
  // read.
  if (!read_record_at(number, read_back)) return finish(out, kOpenFailure);

  put_text(out, "\n*** The structure #");
  put_decimal(out, number);
  put_text(out, " is read. ***\n");
  print_record(read_back, out);
  finish(out, "\n*** Press a key to finish. ***");
}
