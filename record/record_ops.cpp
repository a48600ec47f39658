#include "record/record_ops.h"

#include "number/notation.h"
#include "number/real_reader.h"
#include "record/random_source.h"
#include "stream/scan.h"

namespace physlaw::record {

namespace {

using stream::put_byte;
using stream::put_bytes;
using stream::put_decimal;
using stream::put_text;

// a / (b + 1.0) from two draws, dividend first; the divisor is never zero.
double draw_quotient() {
  double dividend = draw_random();
  double divisor = draw_random();
  return dividend / (divisor + 1.0);
}

}  // namespace

void fill_random(PhysLaw& record) {
  for (int i = 0; i < kTextWidth; ++i)
    record.text[i] = static_cast<char>('a' + draw_random() % 24);
  record.text[kTextWidth] = '\0';
  for (std::int32_t& value : record.integers)
    value = draw_random();
  record.symbol = static_cast<signed char>(draw_random() % 256 - 128);
  record.single_real = static_cast<float>(draw_quotient());
  record.double_real = draw_quotient();
}

void put_record_head(const PhysLaw& record, stream::TextSink& out) {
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

void print_record(const PhysLaw& record, stream::TextSink& out) {
  char digits[number::kFixedCapacity];
  put_record_head(record, out);
  put_bytes(out, digits, number::format_fixed(record.single_real, digits));
  put_byte(out, '\n');
  put_bytes(out, digits, number::format_scientific(record.double_real, digits));
  put_byte(out, '\n');
}

bool read_text(stream::ByteSource& in, PhysLaw& record) {
  return stream::scan_word(in, record.text, kTextWidth);
}

bool read_integer(stream::ByteSource& in, PhysLaw& record, int index) {
  return stream::scan_integer(in, record.integers[index]);
}

bool read_symbol(stream::ByteSource& in, PhysLaw& record) {
  return stream::scan_symbol(in, record.symbol);
}

bool read_reals(stream::ByteSource& in, PhysLaw& record) {
  return number::scan_float(in, record.single_real) && number::scan_double(in, record.double_real);
}

}  // namespace physlaw::record
