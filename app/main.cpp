// The program's entry: sets up the console and the standard streams, makes
// the run's generator from the clock and runs it.

#include <cstdint>
#include <ctime>

#include "app/console.h"
#include "app/dialogue.h"
#include "stream/standard_streams.h"

int main() {
  physlaw::app::prepare_console();
  physlaw::stream::StandardOutput output;
  physlaw::stream::StandardInput input(output);
  // The run's generator is seeded with the whole seconds since 1970, cut to
  // 32 bits: two runs in one second match.
  physlaw::record::Generator generator{static_cast<std::uint32_t>(std::time(nullptr))};
  physlaw::app::run_program(input.source, output.sink, generator, physlaw::app::wait_for_key);
  return 0;
}
