// The generators of the mixed corpora. Every draw comes from BenchRandom
// (splitmix64) with a seed of its own per corpus, and every text is made
// with integer arithmetic, exactly rounded IEEE operations or std::to_chars,
// whose shortest and fixed-precision outputs are defined exactly by the
// standard: the same bytes on every machine.

#include "mixed_corpora.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "value_sets.h"

namespace physlaw::bench {
namespace {

// A draw from 0 to bound - 1 (bound > 0). The small bias of the modulo does
// not matter to a benchmark.
std::uint64_t below(BenchRandom& random, std::uint64_t bound) {
  return random.next() % bound;
}

// A decimal digit, 0 to 9, or 1 to 9 when it leads a number.
char digit(BenchRandom& random) {
  return static_cast<char>('0' + below(random, 10));
}
char leading_digit(BenchRandom& random) {
  return static_cast<char>('1' + below(random, 9));
}

void append_digits(std::string& text, BenchRandom& random, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i)
    text += digit(random);
}

// Appends std::to_chars(value, args...) and a line break. 64 bytes hold
// every shortest text and every 17-digit general one (at most 24 bytes).
template <class Float, class... Format>
void append_line(std::string& text, Float value, Format... format) {
  std::array<char, 64> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format...);
  text.append(buffer.data(), result.ptr);
  text += '\n';
}

// Lines from `append_one(text, random)` until `bytes` are reached.
template <class AppendOne>
std::string make_lines(std::uint64_t seed, std::size_t bytes, AppendOne append_one) {
  BenchRandom random{seed};
  std::string text;
  text.reserve(bytes + 64);
  while (text.size() < bytes)
    append_one(text, random);
  return text;
}

std::string make_double_bits(std::size_t bytes) {
  return make_lines(21, bytes, [](std::string& text, BenchRandom& random) {
    std::uint64_t bits = random.next();
    if (((bits >> 52) & 0x7FF) == 0x7FF) return;  // infinity or NaN
    append_line(text, std::bit_cast<double>(bits));
  });
}

std::string make_float_bits(std::size_t bytes) {
  return make_lines(22, bytes, [](std::string& text, BenchRandom& random) {
    auto bits = static_cast<std::uint32_t>(random.next() >> 32);
    if (((bits >> 23) & 0xFF) == 0xFF) return;  // infinity or NaN
    append_line(text, std::bit_cast<float>(bits));
  });
}

// Pairs of a longitude from -141 to -52 and a latitude from 41 to 83
// degrees, each a whole number of millionths of a degree as a surveyed
// point is, turned into the nearest double and printed with 17 significant
// digits, as a program that writes doubles at full precision prints them.
std::string make_coordinates(std::size_t bytes) {
  return make_lines(23, bytes, [](std::string& text, BenchRandom& random) {
    auto longitude = -141'000'000 + static_cast<std::int64_t>(below(random, 89'000'001));
    auto latitude = 41'000'000 + static_cast<std::int64_t>(below(random, 42'000'001));
    append_line(text, static_cast<double>(longitude) / 1e6, std::chars_format::general, 17);
    append_line(text, static_cast<double>(latitude) / 1e6, std::chars_format::general, 17);
  });
}

// 17, 19 or 20 significant digits, the first not zero, with a point after
// one of them, or none when it would follow the last: "1234.5678901234567891",
// "12345678901234567".
std::string make_digits_17_20(std::size_t bytes) {
  return make_lines(24, bytes, [](std::string& text, BenchRandom& random) {
    constexpr std::array<std::uint64_t, 3> kLengths{17, 19, 20};
    std::uint64_t length = kLengths[below(random, kLengths.size())];
    std::uint64_t integer_digits = 1 + below(random, length);
    text += leading_digit(random);
    append_digits(text, random, integer_digits - 1);
    if (integer_digits < length) {
      text += '.';
      append_digits(text, random, length - integer_digits);
    }
    text += '\n';
  });
}

// 53 random bits as a fraction: every double of the form k / 2^53.
std::string make_unit_interval(std::size_t bytes) {
  return make_lines(25, bytes, [](std::string& text, BenchRandom& random) {
    append_line(text, static_cast<double>(random.next() >> 11) * 0x1p-53);
  });
}

// A decade from 1e-6 to 1e14 (so values from 1e-6 to below 1e15), then the
// digits of a value in it with exactly six decimals: "25.000417",
// "0.000093".
std::string make_six_decimals(std::size_t bytes) {
  return make_lines(26, bytes, [](std::string& text, BenchRandom& random) {
    auto decade = static_cast<std::int64_t>(below(random, 21)) - 6;
    if (decade >= 0) {
      text += leading_digit(random);
      append_digits(text, random, static_cast<std::uint64_t>(decade));
      text += '.';
      append_digits(text, random, 6);
    } else {
      auto leading_zeros = static_cast<std::uint64_t>(-decade - 1);
      text += "0.";
      text.append(leading_zeros, '0');
      text += leading_digit(random);
      append_digits(text, random, 5 - leading_zeros);
    }
    text += '\n';
  });
}

// Readings as a person types them, either sign: nine in twenty like "23.5"
// (one to three integer digits, one or two decimals), six like "-0.0042"
// (one to three zeros after the point, then one or two digits), five like
// "6.02214076e23" (one to nine significant digits, an exponent from -35 to
// 35).
std::string make_short(std::size_t bytes) {
  return make_lines(27, bytes, [](std::string& text, BenchRandom& random) {
    std::uint64_t form = below(random, 20);
    if (below(random, 2) == 0) text += '-';
    if (form < 9) {
      text += leading_digit(random);
      append_digits(text, random, below(random, 3));
      text += '.';
      append_digits(text, random, 1 + below(random, 2));
    } else if (form < 15) {
      text += "0.";
      text.append(1 + below(random, 3), '0');
      text += leading_digit(random);
      append_digits(text, random, below(random, 2));
    } else {
      text += leading_digit(random);
      std::uint64_t decimals = below(random, 9);
      if (decimals > 0) {
        text += '.';
        append_digits(text, random, decimals);
      }
      text += 'e';
      text += std::to_string(static_cast<std::int64_t>(below(random, 71)) - 35);
    }
    text += '\n';
  });
}

constexpr std::array kCorpora{
    Corpus{"double_bits", "shortest texts of random double bit patterns", make_double_bits},
    Corpus{"float_bits", "shortest texts of random float bit patterns", make_float_bits},
    Corpus{"coordinates", "longitudes and latitudes, 17 digits (the public corpus's shape)",
           make_coordinates},
    Corpus{"digits_17_20", "17, 19 and 20 significant digits mixed", make_digits_17_20},
    Corpus{"unit_interval", "shortest texts of doubles in [0, 1)", make_unit_interval},
    Corpus{"six_decimals", "six decimals, 1e-6 to 1e15", make_six_decimals},
    Corpus{"short", "short readings (\"23.5\", \"-0.0042\", \"6.02214076e23\")", make_short},
};

}  // namespace

std::span<const Corpus> mixed_corpora() {
  return kCorpora;
}

const Corpus* find_corpus(std::string_view name) {
  for (const Corpus& corpus : kCorpora) {
    if (corpus.name == name) return &corpus;
  }
  return nullptr;
}

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (char byte : text)
    lines += byte == '\n' ? 1 : 0;
  return lines;
}

}  // namespace physlaw::bench
