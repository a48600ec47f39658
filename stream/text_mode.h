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
// writer (Pinned). Made without a file (`TextModeWriter writer{};`, all
// zero, which needs no code: a static one is constant-initialized) it serves
// nothing until restart_writer points it at one.
struct TextModeWriter : Pinned {
  TextModeWriter() = default;
  // Ready to write to `file`, as restart_writer makes it.
  explicit TextModeWriter(int file) noexcept;

  TextSink sink;
  int descriptor;
  bool failed;  // a write to the descriptor failed
  char text[kTextModeBufferSize];
  char stored[2 * kTextModeBufferSize];  // every byte may become two
};

// A ByteSource that reads `descriptor` through the text-mode translation.
// A read that fails with an error ends the source as the end of the file
// does, and sets `failed`. The source points into the reader (Pinned). Made
// without a file (`TextModeReader reader{};`, all zero) it serves nothing
// until restart_reader points it at one.
struct TextModeReader : Pinned {
  TextModeReader() = default;
  // Ready to read `file`, as restart_reader makes it.
  explicit TextModeReader(int file) noexcept;

  ByteSource source;
  int descriptor = 0;       // the file's once restart_reader has set it
  bool pending_cr = false;  // a CR at the end of the last chunk, its follower unseen
  bool at_end = false;      // the file ended, or its 0x1A was met, or a read failed
  bool failed = false;      // a read of the descriptor failed (an error, not the end)
  unsigned char buffer[kTextModeBufferSize + 1] = {};  // +1 for a pending CR
};

// Points `writer` at `file` afresh, whatever it served before (or none):
// its sink on its own buffer, nothing held back, no failure. One writer so
// serves one file after another.
void restart_writer(TextModeWriter& writer, int file) noexcept;

// Points `reader` at `file` afresh, whatever it served before (or none): its
// source on its own buffer, nothing buffered, not at the end, no failure.
void restart_reader(TextModeReader& reader, int file) noexcept;

}  // namespace physlaw::stream
