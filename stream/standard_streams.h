#pragma once

#include <cstddef>

#include "stream/byte_source.h"
#include "stream/pinned.h"
#include "stream/text_sink.h"

namespace physlaw::stream {

// The program's standard output and standard input, each with a fixed buffer
// of its own (no C stdio, no iostreams, no allocation). Each is made without
// any code (value-initialized, all zero: a static one is constant-initialized
// and needs no guard) and serves nothing until it is started, which puts its
// descriptor in the mode it writes or reads through
// (use_standard_stream_mode, stream/system.h): on Windows a line break
// reaches the console as CR LF.

inline constexpr std::size_t kOutputBufferSize = 16384;
// A quarter mebibyte per read: long answers arrive through a pipe in few
// system calls, and the buffer still fits a core's second-level cache.
inline constexpr std::size_t kInputBufferSize = 262144;

// Standard output. Text is held back until the buffer fills, the input is
// about to wait on an interactive console, the key wait starts, or the run
// ends; a piped run therefore writes its whole dialogue in one go.
// The sink points into the object, so it is Pinned.
struct StandardOutput : Pinned {
  StandardOutput() = default;

  TextSink sink;
  char buffer[kOutputBufferSize];
};

// Makes `output` the standard output's: its sink on its buffer, empty.
void start_standard_output(StandardOutput& output) noexcept;

// Standard input as the one ByteSource that every answer is read from. When
// standard input or standard output is a terminal, pending output is written
// before every read, so each prompt is on the screen before the program
// waits. Nothing is latched at the end of the input: at a console, reads
// after the end-of-input key wait for new lines. The source points into the
// object, so it is Pinned.
struct StandardInput : Pinned {
  StandardInput() = default;

  ByteSource source;
  StandardOutput* output = nullptr;
  bool interactive = false;
  unsigned char buffer[kInputBufferSize] = {};
};

// Makes `input` the standard input's: its source on its buffer, empty, and
// `shown_before_reads` (started, and outliving `input`) written out before
// each read when either stream is a terminal.
void start_standard_input(StandardInput& input, StandardOutput& shown_before_reads) noexcept;

}  // namespace physlaw::stream
