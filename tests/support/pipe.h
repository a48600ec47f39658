#pragma once

// A pipe that the test owns: both ends close with it, and neither reaches a
// program the test starts (O_CLOEXEC). An end the test closes early is set
// to -1.

#include <fcntl.h>
#include <unistd.h>

namespace physlaw::support {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read_end();
    close_write_end();
  }
  bool ok() const { return read_end >= 0 && write_end >= 0; }
  void close_read_end() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write_end() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

}  // namespace physlaw::support
