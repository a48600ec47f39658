#include "record/record_ops.h"

#include <bit>
#include <cstdint>

#include "number/notation.h"
#include "record/random_source.h"
#include "stream/scan.h"

namespace physlaw::record {

namespace {

using stream::put_byte;
using stream::put_bytes;
using stream::put_decimal;
using stream::put_text;

// dividend / divisor rounded to the nearest double, for dividend < 2^15 and
// 1 <= divisor <= 2^15, by integer long division: the one correctly rounded
// quotient on every machine. (The x87 unit of 32-bit x86 would divide to 64
// bits and round again to 53, one unit off for about one pair in 5000.)
double quotient(std::uint64_t dividend, std::uint64_t divisor) noexcept {
  if (dividend == 0) return 0.0;
  // q = floor(dividend * 2^shift / divisor) lies in [2^54, 2^56); it comes
  // in two steps so that no dividend exceeds 64 bits, and `inexact` tells
  // whether the second one leaves a remainder.
  int shift = 55 + std::countl_zero(dividend) - std::countl_zero(divisor);  // 41 to 70
  int first = shift < 48 ? shift : 48;
  std::uint64_t head = dividend << first;
  std::uint64_t tail = (head % divisor) << (shift - first);
  std::uint64_t q = ((head / divisor) << (shift - first)) + tail / divisor;
  bool inexact = tail % divisor != 0;
  // To 53 bits, to nearest; a tie would need an exact quotient of more than
  // 53 bits, which a dividend of 15 bits cannot have, but it goes to even.
  int dropped = (q >> 55) != 0 ? 3 : 2;  // q has 56 or 55 bits
  std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  std::uint64_t rest = q & ((half << 1) - 1);
  q >>= dropped;
  if (rest > half || (rest == half && (inexact || (q & 1U) != 0))) ++q;
  // q <= 2^53 and the power of two (2^-68 to 2^-38) are exact doubles, and
  // so is their product.
  double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + dropped - shift) << 52);
  return static_cast<double>(q) * scale;
}

// a / (b + 1) from two draws, dividend first; the divisor is never zero.
double draw_quotient(Generator& generator) noexcept {
  auto dividend = static_cast<std::uint64_t>(draw_random(generator));
  auto divisor = static_cast<std::uint64_t>(draw_random(generator)) + 1;
  return quotient(dividend, divisor);
}

}  // namespace

void fill_random(PhysLaw& record, Generator& generator) noexcept {
  // The draws advance a copy, which stays in a register: the caller's
  // generator could share memory with the record's bytes as far as the
  // compiler knows, and would be stored and loaded again around each of them.
  Generator local = generator;
  for (int i = 0; i < kTextWidth; ++i)
    record.text[i] = static_cast<char>('a' + draw_random(local) % 24);
  record.text[kTextWidth] = '\0';
  for (std::int32_t& value : record.integers)
    value = draw_random(local);
  record.symbol = static_cast<signed char>(draw_random(local) % 256 - 128);
  record.single_real = static_cast<float>(draw_quotient(local));
  record.double_real = draw_quotient(local);
  generator = local;
}

void put_record_head(const PhysLaw& record, stream::TextSink& out) noexcept {
  put_text(out, record.text);
  put_byte(out, '\n');
  for (std::int32_t value : record.integers) {
    put_decimal(out, value);
    put_byte(out, ' ');
  }
  put_byte(out, '\n');
  put_byte(out, static_cast<char>(record.symbol));
  put_byte(out, '\n');
}

void print_record(const PhysLaw& record, stream::TextSink& out) noexcept {
  char fixed[number::kFixedCapacity];
  char scientific[number::kScientificCapacity];
  put_record_head(record, out);
  put_bytes(out, {fixed, number::format_fixed(record.single_real, fixed)});
  put_byte(out, '\n');
  put_bytes(out, {scientific, number::format_scientific(record.double_real, scientific)});
  put_byte(out, '\n');
}

bool read_text(stream::ByteSource& in, PhysLaw& record) noexcept {
  return stream::scan_word(in, record.text);
}

bool read_integer(stream::ByteSource& in, PhysLaw& record, std::size_t index) noexcept {
  if (index >= kIntegerCount) return false;
  return stream::scan_integer(in, record.integers[index]);
}

bool read_symbol(stream::ByteSource& in, PhysLaw& record) noexcept {
  return stream::scan_symbol(in, record.symbol);
}

bool read_reals(stream::ByteSource& in, PhysLaw& record) noexcept {
  return stream::scan_float(in, record.single_real) && stream::scan_double(in, record.double_real);
}

}  // namespace physlaw::record
