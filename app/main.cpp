// The program's entry: sets up the console and the standard streams, makes
// the run's generator from the clock and runs it.

#include <cstdint>
#include <ctime>

#include "app/console.h"
#include "app/dialogue.h"
#include "record_file/record_file.h"
#include "stream/standard_streams.h"

int main() {
  physlaw::app::prepare_console();
  // The run's buffers: the streams' (a quarter mebibyte for the input) and
  // the record file's. They belong to the run and are passed down to what
  // uses them, as the generator is; they live in static storage so that the
  // whole run needs only a few kilobytes of stack and works under a stack
  // limit of 16 KiB. Each is all zero until it is started, which needs no
  // code: constant-initialized, with no guard and no constructor to run.
  static constinit physlaw::stream::StandardOutput output{};
  static constinit physlaw::stream::StandardInput input{};
  static constinit physlaw::record_file::FileBuffers file_buffers{};
  physlaw::stream::start_standard_output(output);
  physlaw::stream::start_standard_input(input, output);
  // The run's generator is seeded with the whole seconds since 1970, cut to
  // 32 bits: two runs in one second match.
  physlaw::record::Generator generator{static_cast<std::uint32_t>(std::time(nullptr))};
  physlaw::app::run_program(input.source, output.sink, generator, file_buffers,
                            physlaw::app::wait_for_key);
  return 0;
}
