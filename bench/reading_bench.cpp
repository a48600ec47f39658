// Reading real numbers: scan_double and scan_float over a memory source
// against strtod, strtof and std::from_chars on the same texts. The others
// round exact half-way cases to even where the program rounds them toward
// zero, so only their time is compared.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "number/detail/binary_conversion.h"
#include "number/detail/decimal_parse.h"
#include "stream/scan.h"
#include "value_sets.h"

using namespace physlaw::stream;
namespace detail = physlaw::number::detail;

namespace {

struct Text {
  const char* label;
  std::string text;
};

std::string long_text(std::size_t digits) {
  BenchRandom random{4};
  std::string text = "0.";
  for (std::size_t i = 0; i < digits; ++i)
    text += static_cast<char>('0' + random.next() % 10);
  return text;
}

// Each text ends with a line break, as a typed answer or a line of the
// record file does: the number ends inside the window, as it does in a run.
// The "at_end" texts end with the input, where the reading asks for more
// bytes and meets the end of the input.
const Text kTexts[] = {
    {"six_decimals", "2.516400\n"},
    {"six_decimals_at_end", "2.516400"},
    {"digits17_at_end", "1.2345678901234567"},
    {"exponent", "12345.678e-3\n"},
    {"digits17", "1.2345678901234567\n"},
    {"digits20", "1234567890.1234567891\n"},
    {"digits1000", long_text(1000) + "\n"},
    {"tie_double", "9007199254740993\n"},
    {"tie_float", "16777217\n"},
};

template <class Read>
void run_on_text(benchmark::State& state, const std::string& text, Read read) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(read(text.c_str(), text.size()));
    benchmark::ClobberMemory();
  }
}

double read_scan_double(const char* text, std::size_t size) {
  ByteSource source = memory_source(text, size);
  double value = 0;
  (void)scan_double(source, value);  // every text timed is a number
  return value;
}

float read_scan_float(const char* text, std::size_t size) {
  ByteSource source = memory_source(text, size);
  float value = 0;
  (void)scan_float(source, value);  // every text timed is a number
  return value;
}

double read_strtod(const char* text, std::size_t) {
  return std::strtod(text, nullptr);
}

float read_strtof(const char* text, std::size_t) {
  return std::strtof(text, nullptr);
}

// The number as the grammar hands it to the conversion, to time the
// conversion apart from the reading.
detail::Decimal decimal_number(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  detail::Decimal number;
  if (detail::parse_decimal(bytes, bytes + text.size(), number).status ==
      detail::ParseStatus::kNoDigits)
    std::abort();  // every text timed is a number
  return number;
}

template <class Float>
void convert_only(benchmark::State& state, const std::string& text) {
  const detail::Decimal number = decimal_number(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(detail::to_nearest<Float>(number));
    benchmark::ClobberMemory();
  }
}

template <class Float>
Float read_from_chars(const char* text, std::size_t size) {
  Float value = 0;
  std::from_chars(text, text + size, value);
  return value;
}

template <class Read>
void register_reader(const char* name, Read read) {
  for (const Text& text : kTexts) {
    benchmark::RegisterBenchmark(
        (std::string(name) + "/" + text.label).c_str(),
        [read, &text](benchmark::State& state) { run_on_text(state, text.text, read); });
  }
}

const bool registered = [] {
  register_reader("reading_scan_double", read_scan_double);
  register_reader("reading_strtod", read_strtod);
  register_reader("reading_from_chars_double", read_from_chars<double>);
  register_reader("reading_scan_float", read_scan_float);
  register_reader("reading_strtof", read_strtof);
  register_reader("reading_from_chars_float", read_from_chars<float>);
  for (const Text& text : kTexts) {
    benchmark::RegisterBenchmark(
        (std::string("reading_convert_double/") + text.label).c_str(),
        [&text](benchmark::State& state) { convert_only<double>(state, text.text); });
    benchmark::RegisterBenchmark(
        (std::string("reading_convert_float/") + text.label).c_str(),
        [&text](benchmark::State& state) { convert_only<float>(state, text.text); });
  }
  return true;
}();

}  // namespace
