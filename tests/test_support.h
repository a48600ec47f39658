#pragma once

// Small helpers shared by the record-file and black-box tests: a TextSink that
// collects into a std::string, a temporary working directory, whole-file
// reads and writes, and a record comparison that shows every field.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "number/notation.h"
#include "record/physlaw.h"
#include "record/random_source.h"
#include "record/record_ops.h"
#include "record_file/record_file.h"
#include "stream/text_sink.h"

using namespace physlaw::number;
using namespace physlaw::record;
using namespace physlaw::record_file;
using namespace physlaw::stream;

namespace test_support {

// The program under test: the build's path, unless the environment names
// another one.
inline const char* program_path() {
  const char* path = std::getenv("PHYSLAW_EXECUTABLE");
  return path != nullptr && *path != '\0' ? path : PHYSLAW_EXECUTABLE;
}

// A TextSink over a buffer of the chosen size whose drain appends to a
// string, so that a small capacity sends the output through the drain many
// times.
class StringSink {
 public:
  explicit StringSink(std::size_t capacity = 64)
      : buffer_(capacity), sink_{buffer_.data(), capacity, 0, &StringSink::drain, this} {}
  StringSink(const StringSink&) = delete;
  StringSink& operator=(const StringSink&) = delete;

  TextSink& sink() { return sink_; }

  // Everything written so far, after handing the buffered part to the drain.
  const std::string& str() {
    flush_sink(sink_);
    return text_;
  }

  // Everything written so far, the buffered part included, without draining.
  std::string written() const { return text_ + std::string(buffer_.data(), sink_.length); }

 private:
  static void drain(TextSink& sink) {
    auto& self = *static_cast<StringSink*>(sink.context);
    self.text_.append(sink.data, sink.length);
    sink.length = 0;
  }

  std::vector<char> buffer_;
  TextSink sink_;
  std::string text_;
};

// A fresh, empty directory, removed with everything in it when the object
// goes away.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "physlaw-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every field of `record`, the reals as bit patterns, for failure messages.
inline std::string describe(const PhysLaw& record) {
  char line[160];
  std::string text;
  for (char c : std::string_view(record.text, strnlen(record.text, sizeof record.text))) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      std::snprintf(line, sizeof line, "\\x%02X", byte);
      text += line;
    } else {
      text += c;
    }
  }
  std::snprintf(line, sizeof line,
                "\" {%d, %d, %d} symbol 0x%02X single %a (0x%08X) double %a (0x%016llX)",
                record.integers[0], record.integers[1], record.integers[2],
                static_cast<unsigned char>(record.symbol), static_cast<double>(record.single_real),
                std::bit_cast<std::uint32_t>(record.single_real), record.double_real,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(record.double_real)));
  return "\"" + text + line;
}

// Field-by-field equality, reals compared bit for bit.
inline bool same_record(const PhysLaw& a, const PhysLaw& b) {
  return std::string_view(a.text) == std::string_view(b.text) && a.integers[0] == b.integers[0] &&
         a.integers[1] == b.integers[1] && a.integers[2] == b.integers[2] && a.symbol == b.symbol &&
         std::bit_cast<std::uint32_t>(a.single_real) ==
             std::bit_cast<std::uint32_t>(b.single_real) &&
         std::bit_cast<std::uint64_t>(a.double_real) == std::bit_cast<std::uint64_t>(b.double_real);
}

inline ::testing::AssertionResult records_equal(const char* expected_text, const char* actual_text,
                                                const PhysLaw& expected, const PhysLaw& actual) {
  if (same_record(expected, actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual_text << " differs from " << expected_text
         << "\n  expected: " << describe(expected) << "\n  actual:   " << describe(actual);
}

}  // namespace test_support

#define EXPECT_RECORD_EQ(expected, actual) \
  EXPECT_PRED_FORMAT2(::test_support::records_equal, expected, actual)

namespace test_support {

// Builds a record from its fields; `text` must fit in 31 bytes. The symbol is
// a byte value from -128 to 255 (a char constant or a number), kept modulo
// 256: -51 and '\xCD' are the same byte whether plain char is signed (x86) or
// unsigned (Arm, IBM Z).
inline PhysLaw make_record(std::string_view text, std::int32_t a, std::int32_t b, std::int32_t c,
                           int symbol, float single_real, double double_real) {
  PhysLaw record{};
  text.copy(record.text, sizeof record.text - 1);
  record.integers[0] = a;
  record.integers[1] = b;
  record.integers[2] = c;
  record.symbol = static_cast<signed char>(symbol);
  record.single_real = single_real;
  record.double_real = double_real;
  return record;
}

// ---------------------------------------------------------------------------
// The expected run of the whole program

// How the array stage ends.
enum class Ending { kReadBack, kUnexpectedNumber, kOpenFailure };

// The value a reader gets back from the six-decimal text the record file holds.
template <typename Real>
inline Real from_six_decimals(Real value) {
  char text[kFixedCapacity];
  std::size_t length = format_fixed(static_cast<double>(value), text);
  Real result{};
  auto [end, error] = std::from_chars(text, text + length, result);
  EXPECT_TRUE(error == std::errc{} && end == text + length) << std::string(text, length);
  return result;
}

// False for the symbols that change what is read back: white space and 0x1A.
inline bool is_ordinary_symbol(signed char symbol) {
  int byte = static_cast<unsigned char>(symbol);
  return !(byte == ' ' || (byte >= '\t' && byte <= '\r') || byte == 0x1A);
}

// `text` with every line break stored as CR LF.
inline std::string with_crlf(const std::string& text) {
  std::string stored;
  for (char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

struct ExpectedRun {
  std::string out;
  std::string data;  // empty when data.txt cannot be written
};

// The console text of a run seeded with `seed` whose keyboard entry turns
// the single record into what `enter` makes of it, and the data.txt bytes.
// `ending` says how the array stage ends; `number` is the record read back.
inline ExpectedRun expected_run(std::uint32_t seed, void (*enter)(PhysLaw&), Ending ending,
                                int number) {
  ExpectedRun expected;
  StringSink out;
  TextSink& sink = out.sink();
  seed_random_source(seed);
  PhysLaw single;
  fill_random(single);
  put_text(sink,
           "*** An object of structure 'PhysLaw' was created. ***\n"
           "*** The object was initialized. Printing... ***\n");
  print_record(single, sink);
  put_text(sink,
           "\n*** Initializing via keyboard... ***\n"
           "Enter elements of the sctructure:\nstring: "
           "Enter an integer (3 is/are left): "
           "Enter an integer (2 is/are left): "
           "Enter an integer (1 is/are left): "
           "Enter a symbol: "
           "Enter two real numbers: "
           "\n*** Printing the modified object... ***\n");
  enter(single);
  print_record(single, sink);

  PhysLaw records[kRecordCount];
  for (PhysLaw& record : records)
    fill_random(record);
  put_text(sink,
           "\n*** An array of objects of structure 'PhysLaw' was created and initialized. ***\n"
           "*** Putting the array into file (.\\data.txt) in text-mode... ***\n");
  if (ending == Ending::kOpenFailure) {
    put_text(sink,
             "*** Unable to open file \".\\data.txt\".Press a key to terminate the program... ***");
    expected.out = out.str();
    return expected;
  }
  StringSink data;
  write_records(records, data.sink());
  expected.data = with_crlf(data.str());
  put_text(sink,
           "*** Done ***\n"
           "*** Reading a structure from file ***\n"
           "Enter the number of desired structure (1 till 15): ");
  if (ending == Ending::kUnexpectedNumber) {
    put_text(sink,
             "*** You entered unexpected number. Press a key to terminate the program... ***");
    expected.out = out.str();
    return expected;
  }

  // The record shown is the one the reader finds in the expected bytes. When
  // no symbol up to it gets in the way, that is array record n with its
  // reals rounded to six decimals.
  TempDir scratch;
  std::string path = scratch.file("data.txt");
  write_file_bytes(path, expected.data);
  PhysLaw read_back{};
  EXPECT_TRUE(read_record_at(number, read_back, path.c_str()));
  bool ordinary = true;
  for (int k = 0; k < number; ++k)
    ordinary = ordinary && is_ordinary_symbol(records[k].symbol);
  if (ordinary) {
    PhysLaw shown = records[number - 1];
    shown.single_real = from_six_decimals(shown.single_real);
    shown.double_real = from_six_decimals(shown.double_real);
    EXPECT_RECORD_EQ(shown, read_back) << "seed " << seed;
  }
  put_text(sink, "\n*** The structure #");
  put_decimal(sink, number);
  put_text(sink, " is read. ***\n");
  print_record(read_back, sink);
  put_text(sink, "\n*** Press a key to finish. ***");
  expected.out = out.str();
  return expected;
}

}  // namespace test_support
