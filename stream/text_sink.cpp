/*
 * Collects text in the sink's buffer, with every append going through the same fullness check. A
 * full buffer is drained only when another byte arrives, so the owner must call flush_sink for the
 * last part.
 */
#include "stream/text_sink.h"

#include <cstring>

namespace physlaw::stream {

void flush_sink(TextSink& sink) {
  if (sink.length > 0) sink.drain(sink);
}

void put_bytes(TextSink& sink, const char* bytes, std::size_t size) {
  while (size > 0) {
    if (sink.length == sink.capacity) flush_sink(sink);
    // Relies on the drain having reset length: room is then at least 1 and each pass advances.
    std::size_t room = sink.capacity - sink.length;
    std::size_t chunk = size < room ? size : room;
    std::memcpy(sink.data + sink.length, bytes, chunk);
    sink.length += chunk;
    bytes += chunk;
    size -= chunk;
  }
}

void put_byte(TextSink& sink, char byte) {
  if (sink.length == sink.capacity) flush_sink(sink);
  sink.data[sink.length++] = byte;
}

void put_text(TextSink& sink, const char* text) {
  put_bytes(sink, text, std::strlen(text));
}

void put_decimal(TextSink& sink, std::int32_t value) {
  // 10 digits and a sign cover every 32-bit value.
  char digits[11];
  char* start = digits + sizeof digits;
  // Negating as unsigned avoids overflow: -2147483648 gives magnitude 2147483648.
  std::uint32_t magnitude =
      value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Runs once even for 0, which yields "0".
  do {
    *--start = static_cast<char>('0' + magnitude % 10U);
    magnitude /= 10U;
  } while (magnitude != 0);
  if (value < 0) *--start = '-';
  put_bytes(sink, start, static_cast<std::size_t>(digits + sizeof digits - start));
}

}  // namespace physlaw::stream
