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
#include "number/real_reader.h"
#include "stream/scan.h"

using namespace physlaw::number;
using namespace physlaw::stream;

namespace {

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
// The notation reference, digit strings only

// Text of bounded length without allocation, for the hot loops.
struct Text {
  char data[400];
  std::size_t size = 0;
  void add(std::string_view part) {
    std::memcpy(data + size, part.data(), part.size());
    size += part.size();
  }
  std::string_view view() const { return {data, size}; }
};

// Adds one unit at the last of `count` ASCII digits; true when it carried
// out of the first one (the digits are then all '0').
bool increment(char* digits, std::size_t count) {
  for (std::size_t i = count; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// A positive finite value rounded to 17 significant digits: the exact
// expansion (std::to_chars rounds correctly to any precision, and 800 digits
// exceed the longest expansion of any double, 767 significant digits, so
// nothing is rounded away) cut after 18 digits, then rounded half up on the
// 18th.
struct Digits17 {
  char digits[17];
  int exponent;  // of the first digit
};

Digits17 seventeen_digits(double magnitude) {
  char text[900];  // d '.' 800 digits 'e' sign exponent
  auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 800);
  const char* e = text + 802;
  int exponent = 0;
  std::from_chars(e + 2, result.ptr, exponent);
  Digits17 value;
  value.exponent = e[1] == '-' ? -exponent : exponent;
  value.digits[0] = text[0];
  std::memcpy(value.digits + 1, text + 2, 16);
  if (text[18] >= '5' && increment(value.digits, 17)) {
    value.digits[0] = '1';
    ++value.exponent;
  }
  return value;
}

// The digits of `value` for the places from `top` down to `bottom` (powers of
// ten), rounded half up at `bottom` by the 17-digit value's digit below it;
// zeros where the 17 digits do not reach. A carry out of `top` puts a '1' in
// front. `buffer` holds top - bottom + 2 bytes.
std::string_view places(const Digits17& value, int top, int bottom, char* buffer) {
  auto digit_at = [&](int place) {
    int index = value.exponent - place;
    return index >= 0 && index < 17 ? value.digits[index] : '0';
  };
  char* digits = buffer + 1;
  auto count = static_cast<std::size_t>(top - bottom + 1);
  for (std::size_t i = 0; i < count; ++i)
    digits[i] = digit_at(top - static_cast<int>(i));
  if (digit_at(bottom - 1) >= '5' && increment(digits, count)) {
    buffer[0] = '1';
    return {buffer, count + 1};
  }
  return {digits, count};
}

std::string_view special_text(std::uint64_t bits) {
  std::uint64_t payload = bits & ((std::uint64_t{1} << 52) - 1);
  if (payload == 0) return "1.#INF00";
  bool quiet = (payload >> 51) != 0;
  if (quiet && (bits >> 63) != 0 && payload == std::uint64_t{1} << 51) return "1.#IND00";
  return quiet ? "1.#QNAN0" : "1.#SNAN0";
}

bool is_special(std::uint64_t bits) {
  return ((bits >> 52) & 0x7FF) == 0x7FF;
}

void add_fixed(const Digits17& value, Text& out) {
  char buffer[330];
  std::string_view digits = places(value, value.exponent > 0 ? value.exponent : 0, -6, buffer);
  std::string_view integer = digits.substr(0, digits.size() - 6);
  std::size_t first = integer.find_first_not_of('0');
  out.add(first == std::string_view::npos ? "0" : integer.substr(first));
  out.add(".");
  out.add(digits.substr(digits.size() - 6));
}

void add_scientific(const Digits17& value, Text& out) {
  char buffer[16];
  std::string_view digits = places(value, value.exponent, value.exponent - 6, buffer);
  int exponent = value.exponent;
  if (digits.size() == 8) {  // 9.9999995 -> 10.000000: one place up
    digits.remove_suffix(1);
    ++exponent;
  }
  char tail[16];
  int length = std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+',
                             exponent < 0 ? -exponent : exponent);
  out.add(digits.substr(0, 1));
  out.add(".");
  out.add(digits.substr(1));
  out.add(std::string_view(tail, static_cast<std::size_t>(length)));
}

// Both texts of `value`; the 17 digits are worked out once for the two.
void reference_texts(double value, Text& fixed, Text& scientific) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits >> 63) != 0) {
    fixed.add("-");
    scientific.add("-");
  }
  if (is_special(bits)) {
    fixed.add(special_text(bits));
    scientific.add(special_text(bits));
    scientific.add("e+000");
  } else if ((bits << 1) == 0) {
    fixed.add("0.000000");
    scientific.add("0.000000e+000");
  } else {
    Digits17 value17 = seventeen_digits(value < 0 ? -value : value);
    add_fixed(value17, fixed);
    add_scientific(value17, scientific);
  }
}

std::string reference_fixed(double value) {
  Text fixed;
  Text scientific;
  reference_texts(value, fixed, scientific);
  return std::string(fixed.view());
}

std::string reference_scientific(double value) {
  Text fixed;
  Text scientific;
  reference_texts(value, fixed, scientific);
  return std::string(scientific.view());
}

TEST(Exhaustive, NotationOfEverySinglePrecisionValue) {
  MismatchLog log;
  for_every_pattern("notation", log, [](std::uint32_t pattern, MismatchLog& mismatches) {
    double value = static_cast<double>(std::bit_cast<float>(pattern));
    char fixed[kFixedCapacity];
    char scientific[kScientificCapacity];
    std::string_view fixed_text(fixed, format_fixed(value, fixed));
    std::string_view scientific_text(scientific, format_scientific(value, scientific));
    Text expected_fixed;
    Text expected_scientific;
    reference_texts(value, expected_fixed, expected_scientific);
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

// A decimal text's value as significant digits (no leading or trailing
// zeros) and the exponent of the last one; "0" for zero.
struct Normalized {
  std::string digits;
  long exponent = 0;
  bool operator==(const Normalized&) const = default;
};

Normalized normalize(std::string_view text) {
  Normalized result;
  std::size_t at = text[0] == '-' ? 1 : 0;
  long point_shift = 0;
  bool after_point = false;
  for (; at < text.size() && text[at] != 'e'; ++at) {
    if (text[at] == '.') {
      after_point = true;
      continue;
    }
    result.digits += text[at];
    if (after_point) --point_shift;
  }
  long exponent = 0;
  if (at < text.size()) {
    bool negative = text[at + 1] == '-';
    std::size_t start = at + (text[at + 1] == '-' || text[at + 1] == '+' ? 2 : 1);
    std::from_chars(text.data() + start, text.data() + text.size(), exponent);
    if (negative) exponent = -exponent;
  }
  std::size_t first = result.digits.find_first_not_of('0');
  if (first == std::string::npos) return Normalized{"0", 0};
  result.digits.erase(0, first);
  result.exponent = exponent + point_shift;
  while (result.digits.back() == '0') {
    result.digits.pop_back();
    ++result.exponent;
  }
  return result;
}

// True when `text` is exactly the midpoint between the positive float
// `magnitude` and its neighbour nearer zero. Float midpoints are doubles: a
// text that does not even read as that double is no midpoint, and one that
// does is compared digit for digit with the double's exact expansion.
bool is_lower_midpoint(std::string_view text, float magnitude) {
  float lower = std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) - 1);
  double midpoint = (static_cast<double>(magnitude) + static_cast<double>(lower)) / 2;
  std::string_view unsigned_text = text[0] == '-' ? text.substr(1) : text;
  double near = 0;
  std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), near);
  if (near != midpoint) return false;
  char exact[900];
  auto result =
      std::to_chars(exact, exact + sizeof exact, midpoint, std::chars_format::scientific, 800);
  std::string_view exact_text(exact, static_cast<std::size_t>(result.ptr - exact));
  return normalize(unsigned_text) == normalize(exact_text);
}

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
    std::uint32_t expected = pattern;
    if ((pattern & 0x7FFFFFFFU) != 0 && is_lower_midpoint(shortest, value < 0 ? -value : value)) {
      expected = pattern - 1;  // one step nearer zero, for either sign
      ties.fetch_add(1, std::memory_order_relaxed);
    }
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

// The reference itself, on values whose texts are known.
TEST(Exhaustive, ReferenceOnKnownValues) {
  EXPECT_EQ(reference_fixed(0.5), "0.500000");
  EXPECT_EQ(reference_fixed(-0.0), "-0.000000");
  EXPECT_EQ(reference_fixed(1e300), "10000000000000001" + std::string(284, '0') + ".000000");
  EXPECT_EQ(reference_fixed(0.0000015), "0.000002");
  EXPECT_EQ(reference_fixed(0.0000014999), "0.000001");
  EXPECT_EQ(reference_fixed(999999.9999996), "1000000.000000");
  EXPECT_EQ(reference_fixed(static_cast<double>(0x1.fffffep127f)),
            "340282346638528860000000000000000000000.000000");
  EXPECT_EQ(reference_scientific(0.5), "5.000000e-001");
  EXPECT_EQ(reference_scientific(32767.0), "3.276700e+004");
  EXPECT_EQ(reference_scientific(9.9999999e+99), "1.000000e+100");
  EXPECT_EQ(reference_scientific(static_cast<double>(0x1p-149f)), "1.401298e-045");
  EXPECT_EQ(reference_scientific(-std::numeric_limits<double>::infinity()), "-1.#INF00e+000");
  EXPECT_EQ(normalize("3e+10"), (Normalized{"3", 10}));
  EXPECT_EQ(normalize("0.00120"), (Normalized{"12", -4}));
  EXPECT_TRUE(is_lower_midpoint("3e+10", std::bit_cast<float>(0x50DF8476U)));
  EXPECT_FALSE(is_lower_midpoint("3e+10", std::bit_cast<float>(0x50DF8475U)));
}

}  // namespace
