#pragma once

#include <cstddef>

namespace physlaw::stream {

// Thin, allocation-free wrappers over the operating system's file
// descriptors, one source file per platform with the same contract. Files
// are opened in binary mode: the record file does its own text-mode
// translation.
//
// Only a regular file (on Windows: a disk file) is ever opened: a FIFO, a
// device, a socket or a directory under the name counts as a file that cannot
// be opened, and the open itself never waits for a FIFO's other end. Another
// process that holds a conflicting lock on the file, or that delays the open
// (a lease its holder is asked to give up; on Windows, a sharing mode that
// excludes this open), is waited for, five seconds at most in all, measured
// in real time; after that the file counts as one that cannot be opened.
// The file is never replaced by another one, so a symbolic link, a hard link
// and the permissions of the name keep working.

// Opens `path` for writing, creating it when missing but never emptying it,
// and takes an exclusive lock that lasts until close_descriptor. The caller
// empties the file with empty_file only then, so that a reader holding the
// shared lock never meets a file half written. Returns the descriptor, or -1
// when it cannot be opened (and then the file is as it was, or was created
// empty).
[[nodiscard]] int open_for_writing(const char* path) noexcept;

// Cuts the file open on `descriptor` to length 0. Returns false on an error.
[[nodiscard]] bool empty_file(int descriptor) noexcept;

// Opens `path` for reading and takes a shared lock that lasts until
// close_descriptor. Returns the descriptor, or -1 when it cannot be opened.
[[nodiscard]] int open_for_reading(const char* path) noexcept;

// Closes the descriptor, which also releases its lock. Returns false when the
// system reports an error (for a file written to: its data may be lost).
[[nodiscard]] bool close_descriptor(int descriptor) noexcept;

// Reads up to `capacity` bytes. A read that a signal interrupts is retried;
// on a descriptor in non-blocking mode it waits until bytes arrive instead of
// taking "nothing now" for the end. Returns the count, 0 at the end, or -1 on
// an error.
[[nodiscard]] long read_some(int descriptor, void* buffer, std::size_t capacity) noexcept;

// Writes all `size` bytes: partial writes are continued, interrupted ones
// retried, and on a descriptor in non-blocking mode it waits until there is
// room. Returns false when an error stops it, and then the rest is dropped.
[[nodiscard]] bool write_all(int descriptor, const void* bytes, std::size_t size) noexcept;

// True when the descriptor is a terminal.
[[nodiscard]] bool is_terminal(int descriptor) noexcept;

// Puts standard input or standard output (`descriptor` 0 or 1) in the mode
// that the standard streams write and read through. On Windows that is the C
// runtime's text mode, whatever the runtime's default: a line break written
// reaches the console, file or pipe as CR LF, and CR LF read comes in as one
// line break. Elsewhere bytes pass unchanged and there is nothing to set.
void use_standard_stream_mode(int descriptor) noexcept;

}  // namespace physlaw::stream
