#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace physlaw::stream {

// A text output: a buffer the owner provides plus a drain that empties it.
// Writers append bytes; when the buffer is full the drain is called, which
// must hand the bytes on (or drop them) and set `length` back to 0 (asserted
// after each drain of a full buffer). A sink
// never allocates and never reports failure: output that cannot be written is
// lost, and the program goes on.
struct TextSink {
  char* data;
  std::size_t capacity;  // at least 1 (asserted when the buffer fills)
  std::size_t length;
  void (*drain)(TextSink&);
  void* context;  // for the drain
};

// Appends `bytes` exactly as given (zero bytes included).
void put_bytes(TextSink& sink, std::span<const char> bytes) noexcept;

// Appends one raw byte.
void put_byte(TextSink& sink, char byte) noexcept;

// Appends a zero-terminated text without its terminating zero.
void put_text(TextSink& sink, const char* text) noexcept;

// Appends `value` in decimal, a minus sign first when negative:
// -2147483648 -> "-2147483648".
void put_decimal(TextSink& sink, std::int32_t value) noexcept;

// Hands everything buffered to the drain.
void flush_sink(TextSink& sink) noexcept;

}  // namespace physlaw::stream
