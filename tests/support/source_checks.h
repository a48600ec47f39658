#pragma once

// Runs one check over every way the tests deliver an input.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stream/byte_source.h"
#include "support/chunked_source.h"
#include "support/records.h"

namespace physlaw::support {

// Runs `check(source)` on a fresh source over `input` of every kind: in
// memory (one window, as a file or pipe read whole), and refilled one and
// three bytes at a time; the failures say which.
template <class Check>
void for_each_source(std::string_view input, Check check) {
  {
    SCOPED_TRACE("memory source");
    stream::ByteSource source = stream::memory_source(input.data(), input.size());
    check(source);
  }
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(::testing::Message() << chunk << "-byte refills");
    ChunkedSource chunked(input, chunk);
    check(chunked.source());
  }
}

// Runs `check(c, source)` for every case `c` of a table whose rows have an
// `input`, over every kind of source; the failures name the case's input.
template <class Cases, class Check>
void for_each_case_and_source(const Cases& cases, Check check) {
  for (const auto& c : cases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](stream::ByteSource& source) { check(c, source); });
  }
}

// Digit windows: the reading rules test eight bytes at a time for digits.
// Every byte value stands at each of the eight places after a digit, and
// after runs of 8, 16, 19 and 20 digits and more (the digits a 64-bit value
// holds, and those kept past them), with a full window of digits behind it,
// so that a byte taken for a digit joins a window that reads on. Every text
// is read from memory and in pieces of 1, 3, 8 and 13 bytes, so windows start
// and end at every place of the run.

// The run lengths before the byte: 1 to 8 put it at each place of the run's
// first window; 9 to 28 at each place of the windows after 8 and 16 digits
// and after the 19 digits a 64-bit value holds; 35 and 40 further on.
inline std::vector<std::size_t> digit_run_lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 1; length <= 28; ++length)
    lengths.push_back(length);
  lengths.push_back(35);
  lengths.push_back(40);
  return lengths;
}

// A run of `length` digits "123456789012...".
inline std::string counting_digits(std::size_t length) {
  std::string digits;
  for (std::size_t i = 0; i < length; ++i)
    digits += static_cast<char>('0' + (i + 1) % 10);
  return digits;
}

// The integer a text of a sign and digits starts with, modulo 2^32 as the
// reading rules take it, and in `end` how many bytes it takes.
inline std::int32_t leading_integer(std::string_view text, std::size_t& end) {
  const bool negative = !text.empty() && text[0] == '-';
  end = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  std::uint32_t value = 0;
  for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end)
    value = value * 10U + static_cast<std::uint32_t>(text[end] - '0');
  return static_cast<std::int32_t>(negative ? 0U - value : value);
}

// Runs `check(text, source)` over every text made of one of `prefixes`, a
// run of digits from `digit_run` for each length of digit_run_lengths(),
// each byte value and eight more digits, from memory and in each size of
// `pieces` (kAllPieces: 1, 3, 8 and 13 bytes); reports the
// first few mismatches the checks return (an empty string when the read is
// right) and how many there were.
inline constexpr std::size_t kAllPieces[] = {1, 3, 8, 13};

template <class Check>
void expect_digit_windows(std::initializer_list<std::string_view> prefixes,
                          std::string (*digit_run)(std::size_t length), Check check,
                          std::span<const std::size_t> pieces = kAllPieces) {
  std::vector<std::string> mismatches;
  std::size_t count = 0;
  auto note = [&](const std::string& text, const std::string& delivery,
                  const std::string& mismatch) {
    if (mismatch.empty()) return;
    ++count;
    if (mismatches.size() >= 12) return;
    // Appended piece by piece: for "literal" + std::string&&, GCC 12 at -O3
    // warns of an overlapping copy that cannot happen (-Wrestrict).
    std::string line = "\"";
    line += escaped(text);
    line += "\" ";
    line += delivery;
    line += ": ";
    line += mismatch;
    mismatches.push_back(std::move(line));
  };
  for (std::string_view prefix : prefixes) {
    for (std::size_t length : digit_run_lengths()) {
      for (int byte = 0; byte < 256; ++byte) {
        const std::string text =
            std::string(prefix) + digit_run(length) + static_cast<char>(byte) + "98765432";
        stream::ByteSource whole = stream::memory_source(text.data(), text.size());
        note(text, "from memory", check(text, whole));
        for (std::size_t piece : pieces) {
          ChunkedSource chunked(text, piece);
          note(text, "in " + std::to_string(piece) + "-byte pieces", check(text, chunked.source()));
        }
      }
    }
  }
  std::string report;
  for (const std::string& mismatch : mismatches)
    report += mismatch + "\n";
  EXPECT_EQ(count, 0U) << report;
}

}  // namespace physlaw::support
