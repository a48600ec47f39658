#pragma once

#include <cstddef>

#include "stream/byte_source.h"
#include "stream/pinned.h"
#include "stream/text_sink.h"

namespace physlaw::stream {

// The record file's text mode, the same on every platform: a line break is
// stored as CR LF. Reading turns CR LF back into one line break, passes on a
// CR that no LF follows, and takes the first 0x1A byte as the end of the file.
// Both work over a file descriptor opened in binary mode and own fixed
// buffers; neither allocates.

inline constexpr std::size_t kTextModeBufferSize = 16384;

// A TextSink that writes through the CR LF translation to `descriptor`;
// `sink` is what writers append to, and it must be flushed before the
// descriptor is closed. After a write error the writer writes nothing more
// (what it wrote stays as it is) and sets `failed`. The sink points into the
// writer (Pinned).
struct TextModeWriter : Pinned {
  explicit TextModeWriter(int file);

  TextSink sink;
  int descriptor;
  bool failed;  // a write to the descriptor failed
  char text[kTextModeBufferSize];
  char stored[2 * kTextModeBufferSize];  // every byte may become two
};

// A ByteSource that reads `descriptor` through the text-mode translation.
// A read that fails with an error ends the source as the end of the file
// does, and sets `failed`. The source points into the reader (Pinned).
struct TextModeReader : Pinned {
  explicit TextModeReader(int file);

  ByteSource source;
  int descriptor;
  bool pending_cr;  // a CR at the end of the last chunk, its follower unseen
  bool at_end;      // the file ended, or its 0x1A was met, or a read failed
  bool failed;      // a read of the descriptor failed (an error, not the end)
  unsigned char buffer[kTextModeBufferSize + 1];  // +1 for a pending CR
};

// Points `writer` at `file` afresh, as if just made for it: nothing held
// back, no failure. A writer in static storage so serves one file after
// another.
void restart_writer(TextModeWriter& writer, int file);

// Points `reader` at `file` afresh, as if just made for it: nothing buffered,
// not at the end, no failure.
void restart_reader(TextModeReader& reader, int file);

}  // namespace physlaw::stream
