// Prints what the program shows for a given seed and standard input, and
// writes the data.txt it leaves, in the working directory:
//   expect_dialogue SEED < answers > expected-output
// Or finds the seed of a run seen from outside, trying every second from
// FIRST to LAST as the program seeds itself with the time:
//   expect_dialogue --find-seed FIRST LAST OUTPUT FOLDER < answers
// prints the first second whose run shows exactly the bytes of the file
// OUTPUT and leaves in the working directory the data.txt that FOLDER holds
// (the same bytes; or, where data.txt is a folder here, an empty folder
// there too), and exits 1 when there is none.
// The output has LF line breaks (the program's text before the console's
// text mode); data.txt has the record file's CR LF bytes on every platform.
// It runs the program's own run_program, with the key wait of a run that has
// no console: it returns at once.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/dialogue.h"
#include "record_file/record_file.h"
#include "stream/byte_source.h"
#include "stream/system.h"
#include "stream/text_sink.h"
#include "support/seed_window.h"

namespace {

using physlaw::stream::ByteSource;
using physlaw::stream::read_some;
using physlaw::stream::TextSink;
using physlaw::stream::write_all;

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// The whole input is read first: the answers of one run are a few lines.
unsigned char input[1 << 20];
char output[1 << 16];
physlaw::record_file::FileBuffers file_buffers{};

void drain_to_standard_output(TextSink& sink) {
  (void)write_all(kStandardOutput, sink.data, sink.length);  // as the program's own output
  sink.length = 0;
}

void drain_to_string(TextSink& sink) {
  static_cast<std::string*>(sink.context)->append(sink.data, sink.length);
  sink.length = 0;
}

void no_key_wait() {}

int fail(const char* message) {
  (void)write_all(kStandardError, message, std::strlen(message));  // the exit status tells
  return 2;
}

bool parse_seed(const char* text, std::uint32_t& seed) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value > UINT32_MAX) return false;
  seed = static_cast<std::uint32_t>(value);
  return true;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// data.txt here and in `folder` the same: the same bytes, or a folder here
// (it could not be opened) and an empty folder there.
bool same_data(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path here = "data.txt";
  const fs::path there = folder / "data.txt";
  if (fs::is_directory(here, error)) {
    return fs::is_directory(there, error) && fs::is_empty(there, error);
  }
  return fs::is_regular_file(there, error) && file_bytes(here) == file_bytes(there);
}

int find_seed(char** argv, std::size_t size) {
  physlaw::support::SeedWindow window;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  if (!parse_seed(argv[2], first) || !parse_seed(argv[3], last)) return fail("bad seed\n");
  window.first = first;
  window.last = last;
  const std::string seen = file_bytes(argv[4]);
  const std::filesystem::path folder = argv[5];
  std::optional<std::uint32_t> seed =
      physlaw::support::find_seed(window, [&](std::uint32_t candidate) {
        std::string shown;
        ByteSource in = physlaw::stream::memory_source(input, size);
        TextSink out{output, sizeof output, 0, drain_to_string, &shown};
        physlaw::app::run_program(in, out, physlaw::record::Generator{candidate}, file_buffers,
                                  no_key_wait);
        return shown == seen && same_data(folder);
      });
  if (!seed) return 1;
  std::string line = std::to_string(*seed) + "\n";
  return write_all(kStandardOutput, line.data(), line.size()) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool search = argc == 6 && std::strcmp(argv[1], "--find-seed") == 0;
  if (argc != 2 && !search) {
    return fail(
        "usage: expect_dialogue SEED < answers\n"
        "       expect_dialogue --find-seed FIRST LAST OUTPUT FOLDER < answers\n");
  }
  std::uint32_t seed = 0;
  if (!search && !parse_seed(argv[1], seed)) return fail("bad seed\n");

  std::size_t size = 0;
  for (;;) {
    if (size == sizeof input) return fail("input too long\n");
    long count = read_some(kStandardInput, input + size, sizeof input - size);
    if (count < 0) return fail("cannot read the input\n");
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  if (search) return find_seed(argv, size);

  ByteSource in = physlaw::stream::memory_source(input, size);
  TextSink out{output, sizeof output, 0, drain_to_standard_output, nullptr};
  physlaw::app::run_program(in, out, physlaw::record::Generator{seed}, file_buffers, no_key_wait);
  return 0;
}
