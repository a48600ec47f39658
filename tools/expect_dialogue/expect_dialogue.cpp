// Prints what the program shows for a given seed and standard input, and
// writes the data.txt it leaves, in the working directory:
//   expect_dialogue SEED < answers > expected-output
// The output has LF line breaks (the program's text before the console's
// text mode); data.txt has the record file's CR LF bytes on every platform.
// It runs the program's own run_program, with the key wait of a run that has
// no console: it returns at once.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/dialogue.h"
#include "stream/byte_source.h"
#include "stream/system.h"
#include "stream/text_sink.h"

namespace {

using physlaw::stream::ByteSource;
using physlaw::stream::read_some;
using physlaw::stream::TextSink;
using physlaw::stream::write_all;

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// The whole input is read first: the answers of one run are a few lines.
unsigned char input[1 << 20];
char output[1 << 16];

void drain_to_standard_output(TextSink& sink) {
  write_all(kStandardOutput, sink.data, sink.length);
  sink.length = 0;
}

void no_key_wait() {}

int fail(const char* message) {
  write_all(kStandardError, message, std::strlen(message));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: expect_dialogue SEED < answers\n");
  char* end = nullptr;
  unsigned long long seed = std::strtoull(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || seed > UINT32_MAX) return fail("bad seed\n");

  std::size_t size = 0;
  for (;;) {
    if (size == sizeof input) return fail("input too long\n");
    long count = read_some(kStandardInput, input + size, sizeof input - size);
    if (count < 0) return fail("cannot read the input\n");
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }

  ByteSource in = physlaw::stream::memory_source(input, size);
  TextSink out{output, sizeof output, 0, drain_to_standard_output, nullptr};
  physlaw::app::run_program(in, out, static_cast<std::uint32_t>(seed), no_key_wait);
  return 0;
}
