#include "record/record_ops.h"

#include "record/notation.h"
#include "record/random_source.h"
#include "record/scanner.h"

namespace {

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

void put_record_head(const PhysLaw& record, TextSink& out) {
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

void print_record(const PhysLaw& record, TextSink& out) {
  char number[kFixedCapacity];
  put_record_head(record, out);
  put_bytes(out, number, format_fixed(record.single_real, number));
  put_byte(out, '\n');
  put_bytes(out, number, format_scientific(record.double_real, number));
  put_byte(out, '\n');
}

void enter_record(PhysLaw& record, ByteSource& in, TextSink& out) {
  put_text(out, "Enter elements of the sctructure:\nstring: ");
  begin_read_call(in);
  if (scan_word(in, record.text, kTextWidth)) discard_rest_of_word(in);

  for (int left = 3; left >= 1; --left) {
    put_text(out, "Enter an integer (");
    put_decimal(out, left);
    put_text(out, " is/are left): ");
    begin_read_call(in);
    scan_integer(in, record.integers[3 - left]);
  }

  put_text(out, "Enter a symbol: ");
  begin_read_call(in);
  scan_symbol(in, record.symbol);

  put_text(out, "Enter two real numbers: ");
  begin_read_call(in);
  if (scan_float(in, record.single_real)) scan_double(in, record.double_real);
}
