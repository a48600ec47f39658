// Reading the mixed corpora of bench/mixed_corpora.h: scan_double and
// scan_float over a source that hands out the corpus in windows of the
// standard input's buffer, as the program reads a long input from a file,
// against std::from_chars walking the same text in memory.
// bench/mixed_reading.sh runs it and prints the tables.
//
//   physlaw_mixed_reading time [RUNS]      median ns per number of each reader on each corpus
//   physlaw_mixed_reading count READER NAME   makes corpus NAME and reads it once with READER
//   physlaw_mixed_reading corpus NAME      writes corpus NAME to standard output
//   physlaw_mixed_reading list             the corpora: name, a tab, the label, one a line
//
// READER: scan_double, scan_float, from_chars_double, from_chars_float, or
// none (the corpus is made and not read: the cost that a count subtracts).
// The program rounds exact half-way cases toward zero and std::from_chars to
// even, and from_chars leaves its target unchanged when the value is out of
// range; "time" first checks that both read every number, and counts the
// values they read differently where from_chars gives one: those that can
// only be half-way texts, and the others.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "mixed_corpora.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "stream/standard_streams.h"
#include "value_sets.h"

namespace {

using physlaw::bench::Corpus;
using physlaw::stream::ByteSource;

// What a pass over a corpus read: how many numbers, and the exclusive or of
// their bit patterns, which the pass must compute, so none of the reading
// is optimized away.
struct Tally {
  std::size_t numbers = 0;
  std::uint64_t checksum = 0;
};

// The bit pattern of a float or a double.
template <class Float>
std::uint64_t bits_of(Float value) {
  if constexpr (std::is_same_v<Float, float>) {
    return std::bit_cast<std::uint32_t>(value);
  } else {
    return std::bit_cast<std::uint64_t>(value);
  }
}

// Counts one number read and folds its bit pattern into the checksum.
template <class Float>
void add_to(Tally& tally, Float value) {
  ++tally.numbers;
  tally.checksum ^= bits_of(value);
}

// The part of the corpus not yet handed out.
struct Remaining {
  const unsigned char* next;
  const unsigned char* end;
};

// The refill of the windowed source: the next kInputBufferSize bytes of the
// corpus (fewer at its end), or false when all are handed out, as a read of
// the standard input fills its buffer.
bool refill_next_window(ByteSource& source) {
  auto& rest = *static_cast<Remaining*>(source.context);
  if (rest.next == rest.end) return false;
  auto size =
      std::min(static_cast<std::size_t>(rest.end - rest.next), physlaw::stream::kInputBufferSize);
  source.next = rest.next;
  source.end = rest.next + size;
  rest.next += size;
  return true;
}

// scan_double or scan_float, one read call per number as the program makes
// them, until a read fails at the end; `visit(value)` for each number.
template <class Float, class Visit>
void scan_all(std::string_view corpus, Visit visit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(corpus.data());
  Remaining rest{bytes, bytes + corpus.size()};
  // An empty first window, as the standard input starts: the first read
  // refills.
  ByteSource source{bytes, bytes, refill_next_window, &rest, false};
  for (;;) {
    Float value = 0;
    physlaw::stream::begin_read_call(source);
    bool read = false;
    if constexpr (std::is_same_v<Float, float>) {
      read = physlaw::stream::scan_float(source, value);
    } else {
      read = physlaw::stream::scan_double(source, value);
    }
    if (!read) return;
    visit(value);
  }
}

// std::from_chars over the whole text: each number, then its line break
// skipped; `visit(value, error)` for each number.
template <class Float, class Visit>
void from_chars_all(std::string_view corpus, Visit visit) {
  const char* next = corpus.data();
  const char* end = next + corpus.size();
  while (next < end) {
    Float value = 0;
    auto result = std::from_chars(next, end, value);
    visit(value, result.ec);
    next = result.ptr + 1;
  }
}

enum class Reader { kScanDouble, kFromCharsDouble, kScanFloat, kFromCharsFloat };
constexpr std::array kReaders{Reader::kScanDouble, Reader::kFromCharsDouble, Reader::kScanFloat,
                              Reader::kFromCharsFloat};
constexpr std::array<std::string_view, kReaders.size()> kReaderNames{
    "scan_double", "from_chars_double", "scan_float", "from_chars_float"};

// One pass of `reader` over the corpus.
Tally read_corpus(Reader reader, std::string_view corpus) {
  Tally tally;
  auto add = [&tally](auto value) { add_to(tally, value); };
  auto add_parsed = [&tally](auto value, std::errc) { add_to(tally, value); };
  switch (reader) {
    case Reader::kScanDouble:
      scan_all<double>(corpus, add);
      break;
    case Reader::kFromCharsDouble:
      from_chars_all<double>(corpus, add_parsed);
      break;
    case Reader::kScanFloat:
      scan_all<float>(corpus, add);
      break;
    case Reader::kFromCharsFloat:
      from_chars_all<float>(corpus, add_parsed);
      break;
  }
  return tally;
}

// Whether `scanned` is the neighbour nearer zero of an even `parsed`: what
// an exact half-way text gives when the program rounds it toward zero and
// from_chars to even.
template <class Float>
bool is_half_way_pair(Float scanned, Float parsed) {
  return bits_of(parsed) % 2 == 0 && bits_of(scanned) + 1 == bits_of(parsed) &&
         std::signbit(scanned) == std::signbit(parsed);
}

// The numbers of a corpus that scan and from_chars read to different values
// where from_chars finds the value in range: those that look like exact
// half-way texts (is_half_way_pair), and the others, which should not exist.
struct Differences {
  long half_way = 0;
  long other = 0;
};

// Differences of the two readers over the corpus; every line counts as
// "other" when either reads a number count other than the corpus's lines.
template <class Float>
Differences compare_readers(std::string_view corpus) {
  std::vector<Float> scanned;
  std::vector<Float> parsed;
  std::vector<bool> in_range;
  scan_all<Float>(corpus, [&](Float value) { scanned.push_back(value); });
  from_chars_all<Float>(corpus, [&](Float value, std::errc error) {
    parsed.push_back(value);
    in_range.push_back(error == std::errc{});
  });
  std::size_t lines = physlaw::bench::count_lines(corpus);
  Differences differences;
  if (scanned.size() != lines || parsed.size() != lines) {
    differences.other = static_cast<long>(lines);
    return differences;
  }
  for (std::size_t i = 0; i < lines; ++i) {
    if (!in_range[i] || bits_of(scanned[i]) == bits_of(parsed[i])) continue;
    ++(is_half_way_pair(scanned[i], parsed[i]) ? differences.half_way : differences.other);
  }
  return differences;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Keeps every checksum alive.
volatile std::uint64_t checksum_sink = 0;

// Seconds of one pass of `reader` over the corpus.
double time_pass(Reader reader, std::string_view corpus) {
  auto start = std::chrono::steady_clock::now();
  Tally tally = read_corpus(reader, corpus);
  auto stop = std::chrono::steady_clock::now();
  checksum_sink = checksum_sink ^ tally.checksum;
  return std::chrono::duration<double>(stop - start).count();
}

// A header line, then for each corpus one line: its name, numbers, bytes,
// the Differences of the double and the float readings, then the median nanoseconds per number of
// each reader in the order of kReaders, over `runs` rounds. Each round
// passes every reader once over the corpus, in a random order of its own,
// so that the readers compared meet the same load; a first round warms the
// caches and is not counted.
int time_all(int runs) {
  BenchRandom order_random{31};
  std::printf("corpus\tnumbers\tbytes\thalf_way_double\tother_double\thalf_way_float\tother_float");
  for (std::string_view name : kReaderNames) {
    std::printf("\t%.*s_ns", static_cast<int>(name.size()), name.data());
  }
  std::printf("\n");
  for (const Corpus& corpus : physlaw::bench::mixed_corpora()) {
    std::string text = corpus.make(physlaw::bench::kCorpusBytes);
    std::size_t numbers = physlaw::bench::count_lines(text);
    Differences double_differences = compare_readers<double>(text);
    Differences float_differences = compare_readers<float>(text);
    std::array<std::vector<double>, kReaders.size()> seconds;
    std::array<std::size_t, kReaders.size()> order{0, 1, 2, 3};
    for (int round = 0; round <= runs; ++round) {
      for (std::size_t i = order.size() - 1; i > 0; --i) {
        std::swap(order[i], order[order_random.next() % (i + 1)]);
      }
      for (std::size_t reader : order) {
        double pass = time_pass(kReaders[reader], text);
        if (round > 0) seconds[reader].push_back(pass);
      }
    }
    std::printf("%.*s\t%zu\t%zu\t%ld\t%ld\t%ld\t%ld", static_cast<int>(corpus.name.size()),
                corpus.name.data(), numbers, text.size(), double_differences.half_way,
                double_differences.other, float_differences.half_way, float_differences.other);
    for (const auto& passes : seconds) {
      std::printf("\t%.2f", median(passes) * 1e9 / static_cast<double>(numbers));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

// Makes the corpus and reads it once with the reader named (none: not at
// all); prints the number of numbers read and the checksum.
int count_once(std::string_view reader_name, const Corpus& corpus) {
  std::string text = corpus.make(physlaw::bench::kCorpusBytes);
  Tally tally;
  if (reader_name != "none") {
    auto found = std::find(kReaderNames.begin(), kReaderNames.end(), reader_name);
    if (found == kReaderNames.end()) {
      std::fprintf(stderr, "unknown reader %.*s\n", static_cast<int>(reader_name.size()),
                   reader_name.data());
      return 2;
    }
    tally = read_corpus(kReaders[static_cast<std::size_t>(found - kReaderNames.begin())], text);
  }
  std::printf("%zu %llx\n", tally.numbers, static_cast<unsigned long long>(tally.checksum));
  return 0;
}

int list_corpora() {
  for (const Corpus& corpus : physlaw::bench::mixed_corpora()) {
    std::printf("%.*s\t%.*s\n", static_cast<int>(corpus.name.size()), corpus.name.data(),
                static_cast<int>(corpus.label.size()), corpus.label.data());
  }
  return 0;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s time [RUNS] | count READER CORPUS | corpus CORPUS | list\n"
               "corpora:",
               program);
  for (const Corpus& corpus : physlaw::bench::mixed_corpora()) {
    std::fprintf(stderr, " %.*s", static_cast<int>(corpus.name.size()), corpus.name.data());
  }
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc >= 2 ? argv[1] : "";
  if (mode == "list" && argc == 2) return list_corpora();
  if (mode == "time" && argc <= 3) {
    int runs = argc == 3 ? std::atoi(argv[2]) : 31;
    return runs > 0 ? time_all(runs) : usage(argv[0]);
  }
  const Corpus* corpus = argc >= 3 ? physlaw::bench::find_corpus(argv[argc - 1]) : nullptr;
  if (corpus == nullptr) return usage(argv[0]);
  if (mode == "count" && argc == 4) return count_once(argv[2], *corpus);
  if (mode == "corpus" && argc == 3) {
    std::string text = corpus->make(physlaw::bench::kCorpusBytes);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  return usage(argv[0]);
}
