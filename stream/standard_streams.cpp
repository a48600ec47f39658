/*
 * Connects descriptors 0 and 1 to fixed buffers through the callbacks that the start functions
 * install in the sink and the source. A refill first flushes the paired output when either stream
 * is a terminal, so the output must be started before input is read.
 */
#include "stream/standard_streams.h"

#include "stream/system.h"

namespace physlaw::stream {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// Output that cannot be written is lost and the dialogue goes on: the program
// reports nothing about its own console.
void drain_to_standard_output(TextSink& sink) noexcept {
  (void)write_all(kStandardOutput, sink.data, sink.length);
  // Reset even when the write failed, so the buffer has room again.
  sink.length = 0;
}

bool refill_from_standard_input(ByteSource& source) noexcept {
  auto& input = *static_cast<StandardInput*>(source.context);
  if (input.interactive) flush_sink(input.output->sink);
  long count = read_some(kStandardInput, input.buffer, sizeof input.buffer);
  // An error counts as the end; the window stays empty, and a later read call asks again.
  if (count <= 0) return false;
  source.next = input.buffer;
  source.end = input.buffer + count;
  return true;
}

}  // namespace

void start_standard_output(StandardOutput& output) noexcept {
  output.sink = TextSink{output.buffer, sizeof output.buffer, 0, drain_to_standard_output, nullptr};
  use_standard_stream_mode(kStandardOutput);
}

void start_standard_input(StandardInput& input, StandardOutput& shown_before_reads) noexcept {
  input.source = ByteSource{input.buffer, input.buffer, refill_from_standard_input, &input, false};
  input.output = &shown_before_reads;
  input.interactive = is_terminal(kStandardInput) || is_terminal(kStandardOutput);
  use_standard_stream_mode(kStandardInput);
}

}  // namespace physlaw::stream
