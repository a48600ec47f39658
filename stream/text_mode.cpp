#include "stream/text_mode.h"

#include "stream/system.h"

namespace physlaw::stream {

namespace {

void drain_translated(TextSink& sink) {
  auto& writer = *static_cast<TextModeWriter*>(sink.context);
  std::size_t length = sink.length;
  sink.length = 0;
  if (writer.failed) return;
  std::size_t stored = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (sink.data[i] == '\n') writer.stored[stored++] = '\r';
    writer.stored[stored++] = sink.data[i];
  }
  if (!write_all(writer.descriptor, writer.stored, stored)) writer.failed = true;
}

// Translates buffer[0, size) in place. A CR in the last place is held back
// (unless the file has ended) since its follower is still unknown. Returns
// the length of the text.
std::size_t translate_chunk(TextModeReader& reader, std::size_t size) {
  unsigned char* bytes = reader.buffer;
  std::size_t out = 0;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char byte = bytes[i];
    if (byte == 0x1A) {
      reader.at_end = true;
      break;
    }
    if (byte == '\r') {
      if (i + 1 == size && !reader.at_end) {
        reader.pending_cr = true;
        break;
      }
      if (i + 1 < size && bytes[i + 1] == '\n') {
        byte = '\n';
        ++i;
      }
    }
    bytes[out++] = byte;
  }
  return out;
}

bool refill_translated(ByteSource& source) {
  auto& reader = *static_cast<TextModeReader*>(source.context);
  for (;;) {
    std::size_t start = 0;
    if (reader.pending_cr) {
      reader.buffer[start++] = '\r';
      reader.pending_cr = false;
    } else if (reader.at_end) {
      return false;
    }
    std::size_t size = start;
    if (!reader.at_end) {
      long count = read_some(reader.descriptor, reader.buffer + start, kTextModeBufferSize);
      if (count <= 0) {
        reader.at_end = true;
      } else {
        size += static_cast<std::size_t>(count);
      }
    }
    std::size_t length = translate_chunk(reader, size);
    if (length > 0) {
      source.next = reader.buffer;
      source.end = reader.buffer + length;
      return true;
    }
  }
}

}  // namespace

TextModeWriter::TextModeWriter(int file)
    : sink{text, sizeof text, 0, drain_translated, this}, descriptor(file), failed(false) {}

TextModeReader::TextModeReader(int file)
    : source{buffer, buffer, refill_translated, this, false},
      descriptor(file),
      pending_cr(false),
      at_end(false) {}

}  // namespace physlaw::stream
