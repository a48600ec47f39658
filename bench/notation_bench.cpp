// Fixed and scientific notation of the program against the host's snprintf
// on the same values, and std::to_chars shortest as the floor of what
// formatting a double can cost.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <span>

#include "number/notation.h"
#include "value_sets.h"

using namespace physlaw::number;

namespace {

// All three sets are built on the first call, whichever is asked for, and live until the program
// ends, so the returned reference stays valid. Any name other than 'a' or 'b' selects the third
// set.
const std::vector<double>& value_set(char name) {
  static const std::vector<double> a = fill_random_values();
  static const std::vector<double> b = random_bit_patterns();
  static const std::vector<double> c = large_magnitudes();
  return name == 'a' ? a : name == 'b' ? b : c;
}

// Runs `format` on one value of the set per iteration.
template <class Format>
void run_on_set(benchmark::State& state, char set, Format format) {
  // Fetched ahead of the timed loop, so that building the sets is not measured.
  const std::vector<double>& values = value_set(set);
  char text[kFixedCapacity + 64];
  std::size_t index = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division: with 4096 values, index 4096 & 4095 is 0 again.
    double value = values[index++ & (kSetSize - 1)];
    // Keeps the compiler from dropping a result nobody uses; the clobber after it makes the
    // characters written to text count as observed.
    benchmark::DoNotOptimize(format(value, text));
    benchmark::ClobberMemory();
  }
}

void notation_fixed(benchmark::State& state, char set) {
  run_on_set(state, set, [](double value, char* text) {
    // The array has decayed to a pointer, so the span's fixed extent is stated by hand; it must
    // not exceed the buffer in run_on_set.
    return format_fixed(value, std::span<char, kFixedCapacity>(text, kFixedCapacity));
  });
}

void notation_scientific(benchmark::State& state, char set) {
  run_on_set(state, set, [](double value, char* text) {
    return format_scientific(value,
                             std::span<char, kScientificCapacity>(text, kScientificCapacity));
  });
}

void notation_snprintf_f(benchmark::State& state, char set) {
  run_on_set(state, set, [](double value, char* text) {
    // The bound repeats the size of the buffer in run_on_set, and the two must change together.
    // Both %f here and %e below print six decimals by default.
    return std::snprintf(text, kFixedCapacity + 64, "%f", value);
  });
}

void notation_snprintf_e(benchmark::State& state, char set) {
  run_on_set(state, set, [](double value, char* text) {
    return std::snprintf(text, kFixedCapacity + 64, "%e", value);
  });
}

void notation_to_chars_shortest(benchmark::State& state, char set) {
  run_on_set(state, set, [](double value, char* text) {
    // Without a format or precision, to_chars writes the fewest digits that read back as the same
    // double, so its text differs from the other outputs and only the time compares. The returned
    // ptr is the end of the text.
    return std::to_chars(text, text + kFixedCapacity, value).ptr;
  });
}

}  // namespace

// The second argument only labels the benchmark, as in notation_fixed/a; the character after it is
// what picks the set, so the two must agree.
BENCHMARK_CAPTURE(notation_fixed, a, 'a');
BENCHMARK_CAPTURE(notation_fixed, b, 'b');
BENCHMARK_CAPTURE(notation_fixed, c, 'c');
BENCHMARK_CAPTURE(notation_snprintf_f, a, 'a');
BENCHMARK_CAPTURE(notation_snprintf_f, b, 'b');
BENCHMARK_CAPTURE(notation_snprintf_f, c, 'c');
BENCHMARK_CAPTURE(notation_scientific, a, 'a');
BENCHMARK_CAPTURE(notation_scientific, b, 'b');
BENCHMARK_CAPTURE(notation_scientific, c, 'c');
BENCHMARK_CAPTURE(notation_snprintf_e, a, 'a');
BENCHMARK_CAPTURE(notation_snprintf_e, b, 'b');
BENCHMARK_CAPTURE(notation_snprintf_e, c, 'c');
BENCHMARK_CAPTURE(notation_to_chars_shortest, a, 'a');
BENCHMARK_CAPTURE(notation_to_chars_shortest, b, 'b');
BENCHMARK_CAPTURE(notation_to_chars_shortest, c, 'c');
