#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// The inputs the benchmarks run on, made from fixed seeds so that every run
// measures the same values.

// A small fast generator (splitmix64), independent of the program's own.
struct BenchRandom {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

// How many values each set holds (a power of two, so an index wraps with a mask).
inline constexpr std::size_t kSetSize = 4096;

// (a) Values as fill_random makes them: a / (b + 1.0) for draws a, b from 0
// to 32767; every other one rounded to float and widened again, as the
// program's single_real is when it is printed.
inline std::vector<double> fill_random_values() {
  BenchRandom random{1};
  std::vector<double> values(kSetSize);
  for (std::size_t i = 0; i < kSetSize; ++i) {
    double dividend = static_cast<double>(random.next() & 0x7FFF);
    double divisor = static_cast<double>(random.next() & 0x7FFF);
    double value = dividend / (divisor + 1.0);
    values[i] = i % 2 == 0 ? value : static_cast<double>(static_cast<float>(value));
  }
  return values;
}

// (b) Uniformly random bit patterns of finite doubles, either sign.
inline std::vector<double> random_bit_patterns() {
  BenchRandom random{2};
  std::vector<double> values;
  while (values.size() < kSetSize) {
    std::uint64_t bits = random.next();
    if (((bits >> 52) & 0x7FF) != 0x7FF) values.push_back(std::bit_cast<double>(bits));
  }
  return values;
}

// (c) Large magnitudes from 1e200 to 1e308, where fixed notation is over 200
// characters long: binary exponents 665 to 1023, random mantissas.
inline std::vector<double> large_magnitudes() {
  BenchRandom random{3};
  std::vector<double> values;
  while (values.size() < kSetSize) {
    std::uint64_t bits = random.next();
    std::uint64_t exponent = 1023 + 665 + (bits >> 52) % (1023 - 665 + 1);
    values.push_back(std::bit_cast<double>((exponent << 52) | (bits & ((1ULL << 52) - 1))));
  }
  return values;
}
