// The system calls under the byte streams on Windows: C runtime descriptors,
// with the record file opened, checked and locked through its handle.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "contract/contract.h"
#include "stream/system.h"
#include "system_platform.h"

namespace physlaw::stream {

namespace {

using platform::kLargestTransfer;
using platform::LockAttempt;
using platform::OpenAttempt;

// The whole file, and beyond its end: the lock covers every length it may
// take.
constexpr DWORD kWholeFile = MAXDWORD;

// Takes the lock (`flags`: LOCKFILE_EXCLUSIVE_LOCK or 0 for a shared one)
// within `patience`. False when another process keeps a conflicting one.
bool take_lock(HANDLE file, DWORD flags, platform::Patience& patience) noexcept {
  return platform::retry_while_busy(patience, [file, flags] {
           OVERLAPPED region = {};
           if (LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, kWholeFile, kWholeFile,
                          &region)) {
             return LockAttempt::kTaken;
           }
           return GetLastError() == ERROR_LOCK_VIOLATION ? LockAttempt::kBusy
                                                         : LockAttempt::kUnavailable;
         }) != LockAttempt::kBusy;
}

// Opens `path`, trying again within `patience` while another process has it
// open in a mode that excludes this one (a sharing violation, as a program
// that holds the file for a moment causes). INVALID_HANDLE_VALUE otherwise.
HANDLE create_file(const char* path, DWORD access, DWORD disposition,
                   platform::Patience& patience) noexcept {
  HANDLE file = INVALID_HANDLE_VALUE;
  auto opened = platform::retry_while_busy(patience, [&] {
    file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return OpenAttempt::kOpened;
    return GetLastError() == ERROR_SHARING_VIOLATION ? OpenAttempt::kBusy : OpenAttempt::kFailed;
  });
  return opened == OpenAttempt::kOpened ? file : INVALID_HANDLE_VALUE;
}

// Opens `path` and keeps it only when it is a disk file (not a pipe, a
// character device such as the console, or a directory, which CreateFile
// refuses without FILE_FLAG_BACKUP_SEMANTICS); then takes the lock, within
// the same patience as the open, and hands the handle to a C runtime
// descriptor in binary mode. Returns -1 otherwise.
int open_disk_file(const char* path, DWORD access, DWORD disposition, DWORD lock_flags,
                   int descriptor_flags) noexcept {
  platform::Patience patience = platform::start_patience();
  HANDLE file = create_file(path, access, disposition, patience);
  if (file == INVALID_HANDLE_VALUE) return -1;
  if (GetFileType(file) != FILE_TYPE_DISK || !take_lock(file, lock_flags, patience)) {
    CloseHandle(file);
    return -1;
  }
  int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(file), descriptor_flags | _O_BINARY);
  if (descriptor < 0) CloseHandle(file);  // which releases the lock
  return descriptor;
}

}  // namespace

int open_for_writing(const char* path) noexcept {
  return open_disk_file(path, GENERIC_WRITE, OPEN_ALWAYS, LOCKFILE_EXCLUSIVE_LOCK, _O_WRONLY);
}

bool empty_file(int descriptor) noexcept {
  return _chsize(descriptor, 0) == 0;
}

int open_for_reading(const char* path) noexcept {
  return open_disk_file(path, GENERIC_READ, OPEN_EXISTING, 0, _O_RDONLY);
}

// The lock is released before the handle is closed: the system releases the
// locks of a closed handle only some time later.
bool close_descriptor(int descriptor) noexcept {
  auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (file != INVALID_HANDLE_VALUE) {
    OVERLAPPED region = {};
    UnlockFileEx(file, 0, kWholeFile, kWholeFile, &region);
  }
  return _close(descriptor) == 0;
}

long read_some(int descriptor, void* buffer, std::size_t capacity) noexcept {
  if (capacity > kLargestTransfer) capacity = kLargestTransfer;
  return _read(descriptor, buffer, static_cast<unsigned>(capacity));
}

namespace platform {

// A descriptor in the C runtime's text mode (standard output) counts the
// bytes it was given, not the CR it adds before each line break.
std::size_t write_once(int descriptor, const char* bytes, std::size_t size) noexcept {
  PHYSLAW_ASSERT(size >= 1 && size <= kLargestTransfer);
  int count = _write(descriptor, bytes, static_cast<unsigned>(size));
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void sleep_milliseconds(unsigned milliseconds) noexcept {
  Sleep(milliseconds);
}

std::uint64_t monotonic_milliseconds() noexcept {
  return GetTickCount64();
}

}  // namespace platform

// Any nonzero result: the C runtime returns a flag (64) for a console, not 1.
bool is_terminal(int descriptor) noexcept {
  return _isatty(descriptor) != 0;
}

void use_standard_stream_mode(int descriptor) noexcept {
  _setmode(descriptor, _O_TEXT);
}

}  // namespace physlaw::stream
