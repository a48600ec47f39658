// The program's entry: sets up the console and the standard streams, makes
// the run's generator from the clock and runs it.

#include <cstdint>
#include <ctime>

#include "app/console.h"
#include "app/dialogue.h"
#include "stream/standard_streams.h"

int main() {
  physlaw::app::prepare_console();
  // The streams' buffers (a quarter mebibyte for the input) live in static
  // storage, as the record file's do: the whole run needs only a few
  // kilobytes of stack, and works under a stack limit of 64 KiB.
  static physlaw::stream::StandardOutput output;
  static physlaw::stream::StandardInput input(output);
  // The run's generator is seeded with the whole seconds since 1970, cut to
  // 32 bits: two runs in one second match.
  physlaw::record::Generator generator{static_cast<std::uint32_t>(std::time(nullptr))};
  physlaw::app::run_program(input.source, output.sink, generator, physlaw::app::wait_for_key);
  return 0;
}
