#pragma once

#include <cstddef>

#include "record/byte_source.h"
#include "record/text_sink.h"

// The program's standard output and standard input, each with a fixed buffer
// of its own (no C stdio, no iostreams, no allocation).

inline constexpr std::size_t kOutputBufferSize = 16384;
// A quarter mebibyte per read: long answers arrive through a pipe in few
// system calls, and the buffer still fits a core's second-level cache.
inline constexpr std::size_t kInputBufferSize = 262144;

// Standard output. Text is held back until the buffer fills, the input is
// about to wait on an interactive console, the key wait starts, or the run
// ends; a piped run therefore writes its whole dialogue in one go.
struct StandardOutput {
  TextSink sink;
  char buffer[kOutputBufferSize];
};

// Standard input as the one ByteSource that every answer is read from. When
// standard input or standard output is a terminal, pending output is written
// before every read, so each prompt is on the screen before the program
// waits. Nothing is latched at the end of the input: at a console, reads
// after the end-of-input key wait for new lines.
struct StandardInput {
  ByteSource source;
  StandardOutput* output;
  bool interactive;
  unsigned char buffer[kInputBufferSize];
};

void start_standard_output(StandardOutput& output);
void start_standard_input(StandardInput& input, StandardOutput& output);
