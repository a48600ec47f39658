// The system calls' parts that are the same on every platform.

#include "stream/system.h"
#include "system_platform.h"

namespace physlaw::stream {

bool write_all(int descriptor, const void* bytes, std::size_t size) {
  const char* cursor = static_cast<const char*>(bytes);
  while (size > 0) {
    std::size_t chunk = size < platform::kLargestTransfer ? size : platform::kLargestTransfer;
    std::size_t count = platform::write_once(descriptor, cursor, chunk);
    if (count == 0) return false;
    cursor += count;
    size -= count;
  }
  return true;
}

}  // namespace physlaw::stream
