// read_record_at over an arbitrary record file. Input: byte 0 chooses the
// record number (1 to 15); byte 1, when its top bit is set, puts up to 16 KiB
// of blanks in front of the rest so that the rest straddles the end of the
// reader's first buffer (a CR LF may be split there); the rest is the file.
//
// Checked: read_record_at opens the file and leaves a zero-terminated text,
// and its record equals what read_record gives over the same file translated
// in memory (CR LF -> LF, 0x1A ends the file), starting from a zeroed record:
// every field the file does not supply is zero, whatever the record held.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_check.h"
#include "record/physlaw.h"
#include "record_file/record_file.h"
#include "stream/byte_source.h"
#include "stream/system.h"
#include "stream/text_mode.h"
#include "support/records.h"

namespace {

using physlaw::record::PhysLaw;
using physlaw::record_file::kRecordCount;
using physlaw::record_file::read_record;
using physlaw::record_file::read_record_at;
using physlaw::stream::ByteSource;
using physlaw::stream::close_descriptor;
using physlaw::stream::empty_file;
using physlaw::stream::kTextModeBufferSize;
using physlaw::stream::memory_source;
using physlaw::stream::open_for_writing;
using physlaw::stream::write_all;

// A folder of its own for the file, made once and removed at exit.
const std::string& record_file_path() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "physlaw_fuzz_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fuzz_failure("cannot create a temporary folder");
    static std::string folder = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return pattern + "/data.txt";
  }();
  return path;
}

// The file as the text mode reads it.
std::string translate(const std::string& stored) {
  std::string text;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    char byte = stored[i];
    if (byte == '\x1A') break;
    if (byte == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') {
      byte = '\n';
      ++i;
    }
    text += byte;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  int number = 1 + data[0] % kRecordCount;
  std::size_t blanks = (data[1] & 0x80) != 0 ? kTextModeBufferSize - 64 + (data[1] & 0x7F) : 0;
  std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string stored = std::string(blanks, ' ') + file;

  const std::string& path = record_file_path();
  int descriptor = open_for_writing(path.c_str());
  FUZZ_CHECK(descriptor >= 0 && empty_file(descriptor));
  FUZZ_CHECK(write_all(descriptor, stored.data(), stored.size()));
  FUZZ_CHECK(close_descriptor(descriptor));

  PhysLaw record;
  std::memset(&record, 0xA5, sizeof record);  // anything but zeros
  static physlaw::record_file::FileBuffers file_buffers{};
  FUZZ_CHECK(read_record_at(number, record, file_buffers, path.c_str()) ==
             physlaw::record_file::ReadOutcome::kRead);
  FUZZ_CHECK(std::memchr(record.text, '\0', sizeof record.text) != nullptr);

  // The blanks translate to themselves.
  std::string text = std::string(blanks, ' ') + translate(file);
  ByteSource in = memory_source(text.data(), text.size());
  PhysLaw expected;
  std::memset(&expected, 0, sizeof expected);
  read_record(in, number, expected);
  FUZZ_CHECK(physlaw::support::same_record_bytes(record, expected));
  return 0;
}
