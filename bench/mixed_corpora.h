#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The mixed corpora of the reading benchmark (bench/mixed_reading.cpp): texts
// of real numbers, one a line, each line ending with '\n', made from fixed
// seeds so that every run and every machine reads the same bytes. No data
// file is involved: each corpus is made in memory when it is needed.

namespace physlaw::bench {

// One corpus: a short name for command lines, the label of its table row,
// and the function that makes its text. `make(bytes)` appends whole lines
// until the text holds at least `bytes` bytes, and returns it.
struct Corpus {
  std::string_view name;
  std::string_view label;
  std::string (*make)(std::size_t bytes);
};

// A few MiB per corpus: sixteen windows of the standard input's 256 KiB, so
// that numbers crossing a window's end count as often as they do in a long
// piped input, and larger than the processor's second-level cache.
inline constexpr std::size_t kCorpusBytes = std::size_t{4} << 20;

// Every corpus, in the order of the benchmark's table:
//   double_bits   shortest round-trip texts of random bit patterns of finite
//                 doubles, either sign ("-1.4521945712417457e+237")
//   float_bits    the same for floats ("3.2147e-29")
//   coordinates   longitudes and latitudes printed with 17 significant
//                 digits, shaped like the public number-parsing corpus of
//                 geographic coordinates ("-65.613616999999977")
//   digits_17_20  17, 19 and 20 significant digits, mixed, with the point
//                 anywhere ("1234.5678901234567891")
//   unit_interval shortest texts of random doubles in [0, 1) ("0.7317845192")
//   six_decimals  six decimals, magnitudes from 1e-6 to 1e15 ("0.000042",
//                 "318204.560123")
//   short         short readings, as typed: "23.5", "-0.0042", "6.02214076e23"
[[nodiscard]] std::span<const Corpus> mixed_corpora();

// The corpus called `name`, or nullptr when there is none.
[[nodiscard]] const Corpus* find_corpus(std::string_view name);

// The number of lines of `text` (one number each).
[[nodiscard]] std::size_t count_lines(std::string_view text);

}  // namespace physlaw::bench
