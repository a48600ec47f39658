// scan_float and scan_double over arbitrary texts, against the exact
// reference of tests/support (std::from_chars, correctly rounded, with an
// exact half-way case moved to the neighbour nearer zero).
//
// Also checked: the scanner takes exactly the bytes of the number's text
// (white space, sign, digits, point, digits, an exponent marker with optional
// sign and digits) and fails, leaving its target unchanged, exactly when that
// text has no mantissa digit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz_check.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "support/reading_reference.h"

namespace {

using physlaw::stream::ByteSource;
using physlaw::stream::scan_double;
using physlaw::stream::scan_float;
using physlaw::support::RealText;

template <class Float, class Bits>
void check(const unsigned char* bytes, std::size_t size, const RealText& text,
           bool (*scan)(ByteSource&, Float&), const char* name) {
  const Float sentinel = static_cast<Float>(-1234.5);
  Float scanned = sentinel;
  ByteSource source = physlaw::stream::memory_source(bytes, size);
  physlaw::stream::begin_read_call(source);
  bool ok = scan(source, scanned);
  FUZZ_CHECK(ok == text.valid);
  if (!ok) {
    FUZZ_CHECK(std::bit_cast<Bits>(scanned) == std::bit_cast<Bits>(sentinel));
    return;
  }
  FUZZ_CHECK(static_cast<std::size_t>(source.next - bytes) == text.end);

  const Float expected = physlaw::support::reference_reading<Float>(text.number());
  if (std::bit_cast<Bits>(scanned) != std::bit_cast<Bits>(expected)) {
    std::fprintf(stderr, "%s of \"%.*s\": %a, expected %a\n", name, static_cast<int>(text.end),
                 reinterpret_cast<const char*>(bytes), static_cast<double>(scanned),
                 static_cast<double>(expected));
    fuzz_failure("the conversion differs from the correctly rounded value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RealText text =
      physlaw::support::delimit_real(std::string_view(reinterpret_cast<const char*>(data), size));
  check<float, std::uint32_t>(data, size, text, scan_float, "scan_float");
  check<double, std::uint64_t>(data, size, text, scan_double, "scan_double");
  return 0;
}
