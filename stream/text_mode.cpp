#include "stream/text_mode.h"

#include <cstring>

#include "stream/system.h"

namespace physlaw::stream {

namespace {

void drain_translated(TextSink& sink) noexcept {
  auto& writer = *static_cast<TextModeWriter*>(sink.context);
  std::size_t length = sink.length;
  sink.length = 0;
  if (writer.failed) return;
  // Line by line: memchr finds the next line break and the text before it
  // is copied as one run, so a line costs about one memchr and one memcpy,
  // not a branch on every byte.
  const char* from = sink.data;
  const char* const end = from + length;
  char* to = writer.stored;
  while (from != end) {
    const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    const char* line_end = found == nullptr ? end : static_cast<const char*>(found);
    std::memcpy(to, from, static_cast<std::size_t>(line_end - from));
    to += line_end - from;
    from = line_end;
    if (from == end) break;
    *to++ = '\r';
    *to++ = '\n';
    ++from;
  }
  const auto stored = static_cast<std::size_t>(to - writer.stored);
  if (!write_all(writer.descriptor, writer.stored, stored)) writer.failed = true;
}

// Translates buffer[0, size) in place. A CR in the last place is held back
// (unless the file has ended) since its follower is still unknown. Returns
// the length of the text. The bytes between two CRs are moved as one run
// (memchr finds the next CR and the end-of-file byte), so a chunk costs
// about one pass of memchr and memmove, not a branch on every byte.
std::size_t translate_chunk(TextModeReader& reader, std::size_t size) noexcept {
  unsigned char* bytes = reader.buffer;
  // Nothing from the first 0x1A on is text.
  if (const void* stop = std::memchr(bytes, 0x1A, size)) {
    size = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - bytes);
    reader.at_end = true;
  }
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < size) {
    const void* found = std::memchr(bytes + i, '\r', size - i);
    std::size_t cr =
        found == nullptr
            ? size
            : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
    if (out != i) std::memmove(bytes + out, bytes + i, cr - i);
    out += cr - i;
    if (cr == size) break;
    if (cr + 1 == size && !reader.at_end) {
      reader.pending_cr = true;
      break;
    }
    bool crlf = cr + 1 < size && bytes[cr + 1] == '\n';
    bytes[out++] = crlf ? '\n' : '\r';
    i = cr + (crlf ? 2 : 1);
  }
  return out;
}

bool refill_translated(ByteSource& source) noexcept {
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
        reader.failed = count < 0;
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

TextModeWriter::TextModeWriter(int file) noexcept : sink{}, descriptor(-1), failed(false) {
  restart_writer(*this, file);
}

TextModeReader::TextModeReader(int file) noexcept {
  restart_reader(*this, file);
}

void restart_writer(TextModeWriter& writer, int file) noexcept {
  writer.sink = TextSink{writer.text, sizeof writer.text, 0, drain_translated, &writer};
  writer.descriptor = file;
  writer.failed = false;
}

void restart_reader(TextModeReader& reader, int file) noexcept {
  reader.source = ByteSource{reader.buffer, reader.buffer, refill_translated, &reader, false};
  reader.descriptor = file;
  reader.pending_cr = false;
  reader.at_end = false;
  reader.failed = false;
}

}  // namespace physlaw::stream
