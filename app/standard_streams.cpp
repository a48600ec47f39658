/*
 * Ties a text sink and a byte source to descriptors 1 and 0 through a drain and a refill callback.
 * The sink must be started before the first interactive refill, which flushes it.
 */
#include "app/standard_streams.h"

#include "record_file/file_descriptor.h"

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

void drain_to_standard_output(TextSink& sink) {
  write_all(kStandardOutput, sink.data, sink.length);
  sink.length = 0;
}

bool refill_from_standard_input(ByteSource& source) {
  // The context is the address stored by start_standard_input, so the StandardInput must not move
  // afterwards.
  auto& input = *static_cast<StandardInput*>(source.context);
  if (input.interactive) flush_sink(input.output->sink);
  long count = read_some(kStandardInput, input.buffer, sizeof input.buffer);
  if (count <= 0) return false;
  source.next = input.buffer;
  source.end = input.buffer + count;
  return true;
}

}  // namespace

void start_standard_output(StandardOutput& output) {
  output.sink = TextSink{output.buffer, sizeof output.buffer, 0, drain_to_standard_output, nullptr};
}

void start_standard_input(StandardInput& input, StandardOutput& output) {
  input.output = &output;
  input.interactive = is_terminal(kStandardInput) || is_terminal(kStandardOutput);
  // Both pointers start at the buffer's beginning, so the source holds no bytes until a refill.
  input.source = ByteSource{input.buffer, input.buffer, refill_from_standard_input, &input, false};
}
