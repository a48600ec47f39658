// Exhaustive checks over all 2^32 single-precision bit patterns, on every
// core: the fixed and scientific notation of each one (as the double that
// print_record receives) against an exact reference, and the shortest
// round-trip text of each finite one read back through scan_float.
//
// Not part of the default test run (CTest label "exhaustive"); run it with
// `bash tools/exhaustive.sh`. PHYSLAW_EXHAUSTIVE_STRIDE=k checks a 1/k
// sample spread over all patterns (pattern = i * 2654435761 mod 2^32 for
// i < 2^32 / k: an odd multiplier, so every pattern once when k = 1);
// PHYSLAW_EXHAUSTIVE_THREADS sets the number of threads.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "number/notation.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "support/notation_reference.h"
#include "support/reading_reference.h"

namespace {

using physlaw::number::format_fixed;
using physlaw::number::format_scientific;
using physlaw::number::kFixedCapacity;
using physlaw::number::kScientificCapacity;
using physlaw::stream::ByteSource;
using physlaw::stream::memory_source;
using physlaw::stream::scan_float;
using physlaw::support::reference_notation;
using physlaw::support::reference_reading;
using physlaw::support::ReferenceText;

constexpr std::uint64_t kAllPatterns = std::uint64_t{1} << 32;
constexpr std::uint32_t kSpread = 2654435761U;  // odd: i -> i * kSpread is a bijection mod 2^32

std::uint64_t environment_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
  return error == std::errc{} && *end == '\0' && value > 0 ? value : fallback;
}

// ---------------------------------------------------------------------------
// Running a check over the patterns on all cores

struct Mismatch {
  std::uint32_t pattern;
  std::string detail;
};

class MismatchLog {
 public:
  void add(std::uint32_t pattern, std::string detail) {
    count_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    if (examples_.size() < 40) examples_.push_back(Mismatch{pattern, std::move(detail)});
  }
  std::uint64_t count() const { return count_.load(); }
  std::string report() const {
    std::string text;
    char line[32];
    for (const Mismatch& m : examples_) {
      std::snprintf(line, sizeof line, "0x%08X: ", m.pattern);
      text += line + m.detail + "\n";
    }
    return text;
  }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::mutex mutex_;
  std::vector<Mismatch> examples_;
};

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Calls check(pattern, log) for every selected pattern, from all threads, and
// prints how many were checked and how long it took.
template <class Check>
void for_every_pattern(const char* what, MismatchLog& log, Check check) {
  const std::uint64_t stride = environment_number("PHYSLAW_EXHAUSTIVE_STRIDE", 1);
  const std::uint64_t total = (kAllPatterns + stride - 1) / stride;
  unsigned cores = std::thread::hardware_concurrency();
  const auto threads = static_cast<unsigned>(
      environment_number("PHYSLAW_EXHAUSTIVE_THREADS", cores == 0 ? 2 : cores));
  constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
  std::atomic<std::uint64_t> next{0};

  auto started = std::chrono::steady_clock::now();
  double cpu_started = process_cpu_seconds();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        std::uint64_t first = next.fetch_add(kChunk);
        if (first >= total) return;
        std::uint64_t last = first + kChunk < total ? first + kChunk : total;
        for (std::uint64_t i = first; i < last; ++i) {
          check(static_cast<std::uint32_t>(i) * kSpread, log);
        }
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  double cpu = process_cpu_seconds() - cpu_started;
  std::printf(
      "%s: %llu patterns (1/%llu of all), %llu mismatches, %.1f s on %u threads, %.1f s CPU\n",
      what, static_cast<unsigned long long>(total), static_cast<unsigned long long>(stride),
      static_cast<unsigned long long>(log.count()), wall, threads, cpu);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The notation

TEST(Exhaustive, NotationOfEverySinglePrecisionValue) {
  MismatchLog log;
  for_every_pattern("notation", log, [](std::uint32_t pattern, MismatchLog& mismatches) {
    double value = static_cast<double>(std::bit_cast<float>(pattern));
    char fixed[kFixedCapacity];
    char scientific[kScientificCapacity];
    std::string_view fixed_text(fixed, format_fixed(value, fixed));
    std::string_view scientific_text(scientific, format_scientific(value, scientific));
    ReferenceText expected_fixed;
    ReferenceText expected_scientific;
    reference_notation(value, expected_fixed, expected_scientific);
    if (fixed_text != expected_fixed.view() || scientific_text != expected_scientific.view()) {
      mismatches.add(pattern, "fixed \"" + std::string(fixed_text) + "\" expected \"" +
                                  std::string(expected_fixed.view()) + "\", scientific \"" +
                                  std::string(scientific_text) + "\" expected \"" +
                                  std::string(expected_scientific.view()) + "\"");
    }
  });
  EXPECT_EQ(log.count(), 0U) << log.report();
}

// ---------------------------------------------------------------------------
// Shortest texts read back

// std::to_chars gives the shortest text that reads back under ties to even.
// The program's reading sends an exact tie toward zero, so the few shortest
// texts that are exactly the midpoint below the float read as its neighbour
// nearer zero; every other text must read back to the float itself.
TEST(Exhaustive, ShortestTextOfEveryFloatReadsBack) {
  MismatchLog log;
  std::atomic<std::uint64_t> ties{0};
  for_every_pattern("round trip", log, [&ties](std::uint32_t pattern, MismatchLog& mismatches) {
    if ((pattern & 0x7F800000U) == 0x7F800000U) return;  // infinities and NaNs have no digits
    float value = std::bit_cast<float>(pattern);
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    std::string_view shortest(text, static_cast<std::size_t>(result.ptr - text));
    ByteSource source = memory_source(text, shortest.size());
    float read = -1.0f;
    bool ok = scan_float(source, read);
    bool tie = false;
    std::uint32_t expected = std::bit_cast<std::uint32_t>(reference_reading<float>(shortest, &tie));
    if (tie) ties.fetch_add(1, std::memory_order_relaxed);
    if (!ok || std::bit_cast<std::uint32_t>(read) != expected || source.next != source.end) {
      char detail[128];
      std::snprintf(detail, sizeof detail, "\"%.*s\" read as 0x%08X, expected 0x%08X%s",
                    static_cast<int>(shortest.size()), text, std::bit_cast<std::uint32_t>(read),
                    expected, ok ? "" : " (no number)");
      mismatches.add(pattern, detail);
    }
  });
  std::printf("round trip: %llu shortest texts are exact ties and read one step nearer zero\n",
              static_cast<unsigned long long>(ties.load()));
  EXPECT_EQ(log.count(), 0U) << log.report();
}

}  // namespace
