#include "stream/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace physlaw::stream {

#ifndef O_BINARY
#define O_BINARY 0  // systems without a text mode
#endif

int open_for_writing(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0666);
}

int open_for_reading(const char* path) {
  int descriptor = open(path, O_RDONLY | O_BINARY);
  // Some systems open a directory for reading; it is no file to read from.
  struct stat status;
  if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

void close_descriptor(int descriptor) {
  close(descriptor);
}

long read_some(int descriptor, void* buffer, std::size_t capacity) {
  // One read of at most 1 GiB keeps the count within every platform's types.
  constexpr std::size_t kLargestRead = std::size_t{1} << 30;
  if (capacity > kLargestRead) capacity = kLargestRead;
  for (;;) {
    auto count = read(descriptor, buffer, static_cast<unsigned>(capacity));
    if (count >= 0 || errno != EINTR) return static_cast<long>(count);
  }
}

void write_all(int descriptor, const void* bytes, std::size_t size) {
  const char* cursor = static_cast<const char*>(bytes);
  constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
  while (size > 0) {
    std::size_t chunk = size < kLargestWrite ? size : kLargestWrite;
    auto count = write(descriptor, cursor, static_cast<unsigned>(chunk));
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (count == 0) return;
    cursor += count;
    size -= static_cast<std::size_t>(count);
  }
}

// Any nonzero result: the Windows C runtime returns a flag (64) for a
// console, not 1.
bool is_terminal(int descriptor) {
  return isatty(descriptor) != 0;
}

}  // namespace physlaw::stream
