/*
 * Wraps bytes in memory, without copying them, as a one-window ByteSource.
 */
#include "stream/byte_source.h"

namespace physlaw::stream {

namespace {

bool no_refill(ByteSource&) {
  return false;
}

}  // namespace

ByteSource memory_source(const void* bytes, std::size_t size) {
  const auto* begin = static_cast<const unsigned char*>(bytes);
  // With size 0 the window starts empty, so the first peek_byte returns -1.
  return ByteSource{begin, begin + size, no_refill, nullptr, false};
}

}  // namespace physlaw::stream
