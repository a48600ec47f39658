// The notation over arbitrary bit patterns, against the exact reference of
// tests/support (built from the value's exact decimal expansion). Eight input
// bytes are a double's bits; four are a float's, printed as the double that
// print_record passes on.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "number/notation.h"
#include "support/notation_reference.h"

namespace {

using physlaw::number::format_fixed;
using physlaw::number::format_scientific;
using physlaw::number::kFixedCapacity;
using physlaw::number::kScientificCapacity;

void check(double value) {
  char fixed[kFixedCapacity];
  char scientific[kScientificCapacity];
  std::size_t fixed_length = format_fixed(value, fixed);
  std::size_t scientific_length = format_scientific(value, scientific);
  FUZZ_CHECK(fixed_length <= kFixedCapacity);
  FUZZ_CHECK(scientific_length <= kScientificCapacity);
  std::string expected_fixed = physlaw::support::reference_fixed(value);
  std::string expected_scientific = physlaw::support::reference_scientific(value);
  std::string actual_fixed(fixed, fixed_length);
  std::string actual_scientific(scientific, scientific_length);
  if (actual_fixed != expected_fixed || actual_scientific != expected_scientific) {
    std::fprintf(
        stderr, "bits 0x%016llx\nfixed:      %s\nexpected:   %s\nscientific: %s\nexpected:   %s\n",
        static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)), actual_fixed.c_str(),
        expected_fixed.c_str(), actual_scientific.c_str(), expected_scientific.c_str());
    fuzz_failure("the notation differs from the reference");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    check(std::bit_cast<double>(bits));
  } else if (size >= 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data, sizeof bits);
    check(static_cast<double>(std::bit_cast<float>(bits)));
  }
  return 0;
}
