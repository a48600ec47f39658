// Reads one text a given number of times with one reader, for instruction
// counts per call (bench/reading_cost.sh runs it under callgrind with two
// counts and divides the difference).
//
//   physlaw_reading_cost READER COUNT TEXT
//
// READER: scan_double, scan_float, from_chars_double or from_chars_float.
// Every '~' in TEXT stands for a line break.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stream/byte_source.h"
#include "stream/scan.h"

namespace {

using physlaw::stream::ByteSource;
using physlaw::stream::memory_source;

template <class Float>
Float scan(const std::string& text) {
  ByteSource source = memory_source(text.data(), text.size());
  Float value = 0;
  // Every text counted is a number.
  if constexpr (sizeof(Float) == sizeof(float)) {
    (void)physlaw::stream::scan_float(source, value);
  } else {
    (void)physlaw::stream::scan_double(source, value);
  }
  return value;
}

template <class Float>
Float from_chars(const std::string& text) {
  Float value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Out of line, so that each call is one whole read.
template <class Read>
[[gnu::noinline]] double read_once(Read read, const std::string& text) {
  return static_cast<double>(read(text));
}

template <class Read>
double read_times(Read read, long count, const std::string& text) {
  double sum = 0;
  for (long i = 0; i < count; ++i) {
    sum += read_once(read, text);
    __asm__ volatile("" ::: "memory");  // one read per pass, none merged
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s READER COUNT TEXT\n", argv[0]);
    return 2;
  }
  std::string reader = argv[1];
  long count = std::atol(argv[2]);
  std::string text = argv[3];
  for (char& byte : text) {
    if (byte == '~') byte = '\n';
  }
  double sum = 0;
  if (reader == "scan_double") {
    sum = read_times(scan<double>, count, text);
  } else if (reader == "scan_float") {
    sum = read_times(scan<float>, count, text);
  } else if (reader == "from_chars_double") {
    sum = read_times(from_chars<double>, count, text);
  } else if (reader == "from_chars_float") {
    sum = read_times(from_chars<float>, count, text);
  } else {
    std::fprintf(stderr, "unknown reader %s\n", reader.c_str());
    return 2;
  }
  std::printf("%g\n", sum);
  return 0;
}
