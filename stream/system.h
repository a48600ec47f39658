#pragma once

#include <cstddef>

namespace physlaw::stream {

// Thin, allocation-free wrappers over the operating system's file
// descriptors, the same on every platform the program builds for. Files are
// opened in binary mode: the record file does its own text-mode translation.

// Opens `path` for writing, creating it when missing and emptying it when it
// exists. Returns the descriptor, or -1 when it cannot be opened.
int open_for_writing(const char* path);

// Opens `path` for reading. Returns the descriptor, or -1 (also for a
// directory).
int open_for_reading(const char* path);

void close_descriptor(int descriptor);

// Reads up to `capacity` bytes, retrying when a signal interrupts the read.
// Returns the count, 0 at the end, or -1 on an error.
long read_some(int descriptor, void* buffer, std::size_t capacity);

// Writes all `size` bytes, retrying partial and interrupted writes. On an
// error the rest is dropped: failed writes are not reported.
void write_all(int descriptor, const void* bytes, std::size_t size);

// True when the descriptor is a terminal.
bool is_terminal(int descriptor);

}  // namespace physlaw::stream
