#pragma once

#include <cstddef>

#include "record/byte_source.h"
#include "record/text_sink.h"

// The record file's text mode, the same on every platform: a line break is
// stored as CR LF. Reading turns CR LF back into one line break, passes on a
// CR that no LF follows, and takes the first 0x1A byte as the end of the file.
// Both work over a file descriptor opened in binary mode and own fixed
// buffers; neither allocates.

inline constexpr std::size_t kTextModeBufferSize = 16384;

// A TextSink that writes through the CR LF translation. Start it with
// start_text_mode_writer; `sink` is what writers append to. Write errors are
// ignored: the bytes are dropped.
struct TextModeWriter {
  TextSink sink;
  int descriptor;
  char text[kTextModeBufferSize];
  char stored[2 * kTextModeBufferSize];  // every byte may become two
};

// Prepares `writer` to write to `descriptor`. Flush its sink before closing.
void start_text_mode_writer(TextModeWriter& writer, int descriptor);

// A ByteSource that reads through the text-mode translation.
struct TextModeReader {
  ByteSource source;
  int descriptor;
  bool pending_cr;  // a CR at the end of the last chunk, its follower unseen
  bool at_end;      // the file ended, or its 0x1A was met
  unsigned char buffer[kTextModeBufferSize + 1];  // +1 for a pending CR
};

// Prepares `reader` to read from `descriptor`.
void start_text_mode_reader(TextModeReader& reader, int descriptor);
