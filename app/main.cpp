// The program's entry: seeds the generator and runs the two stages.

#include <ctime>

#include "app/console.h"
#include "app/stages.h"
#include "app/standard_streams.h"
#include "record/random_source.h"
#include "record_file/record_file.h"

int main() {
  prepare_console();
  StandardOutput output;
  StandardInput input;
  start_standard_output(output);
  start_standard_input(input, output);

  // Whole seconds since 1970, cut to 32 bits: two runs in one second match.
  seed_random_source(static_cast<std::uint32_t>(std::time(nullptr)));

  PhysLaw single_record;
  PhysLaw records[kRecordCount];
  PhysLaw read_back;
  run_single_record_stage(single_record, input.source, output.sink);
  run_array_stage(records, read_back, input.source, output.sink);
  flush_sink(output.sink);
  return 0;
}
