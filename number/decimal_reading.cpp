#include "number/decimal_reading.h"

#include <cstring>

#include "number/detail/binary_conversion.h"
#include "number/detail/decimal.h"
#include "number/detail/decimal_parse.h"
#include "number/detail/digit_comparison.h"
#include "number/detail/digit_words.h"

namespace physlaw::number {

namespace {

using detail::Decimal;
using detail::ParseResult;
using detail::ParseStatus;

// The end of a reading: the conversion of the number the grammar read
// (the digit comparison included, on its spans), or why there is none.
template <class Float>
[[gnu::always_inline]] inline ReadResult convert(const ParseResult& parsed, const Decimal& number,
                                                 bool last_ends_input, Float& out) noexcept {
  if (parsed.status == ParseStatus::kNoDigits) return {parsed.end, ReadStatus::kNoDigits};
  if (parsed.status == ParseStatus::kEndedInside) {
    if (!last_ends_input) return {parsed.end, ReadStatus::kEndedInside};
    if (!detail::has_digits(number.digits)) return {parsed.end, ReadStatus::kNoDigits};
  }
  out = detail::to_nearest<Float>(number);
  return {parsed.end, ReadStatus::kNumber};
}

// The grammar and the conversion over one range, in one pass, for every
// number: runs of any length and the digit comparison included. Out of
// line: read_real comes here only for what it leaves.
template <class Float>
[[gnu::noinline]] ReadResult read_real_in_full(const unsigned char* first,
                                               const unsigned char* last, bool last_ends_input,
                                               Float& out) noexcept {
  Decimal number;
  const ParseResult parsed = detail::parse_decimal(first, last, number);
  return convert(parsed, number, last_ends_input, out);
}

// The reading after a mantissa that take_mantissa has read whole up to
// `cursor`. Out of line: read_real comes here only for a mantissa of no
// digits or of more than kSignificandDigits.
template <class Float>
[[gnu::noinline]] ReadResult read_real_after_mantissa(detail::Mantissa mantissa,
                                                      const unsigned char* cursor,
                                                      const unsigned char* last,
                                                      bool last_ends_input, Float& out) noexcept {
  Decimal number;
  const ParseResult parsed = detail::finish_decimal(mantissa, cursor, last, number);
  return convert(parsed, number, last_ends_input, out);
}

// The same reading for a number of 1 to kSignificandDigits digits in runs
// that the mantissa's inline words hold and that the exact quotient or the
// product decides, the commonest by far, keeping no more than the
// mantissa's value, its exponent and its sign. It calls no function but to
// leave a number to read_real_after_mantissa (a mantissa of no digits or
// of more), or to read_real_in_full (a longer run, or a product that
// cannot decide), which reads its text again from `first`; either call's
// result is the reading's, so nothing needs to outlive it and the reading
// needs few registers. Not one byte is taken twice from the source: the
// text is in memory, and only the one reading's end is returned.
template <class Float>
[[gnu::always_inline]] inline ReadResult read_real(const unsigned char* first,
                                                   const unsigned char* last, bool last_ends_input,
                                                   Float& out) noexcept {
  if constexpr (detail::kForceSlowPaths) {
    return read_real_in_full(first, last, last_ends_input, out);  // every number, in that build
  }
  detail::Mantissa mantissa;
  const unsigned char* cursor =
      detail::take_mantissa<detail::LongRuns::kLeave>(first, last, mantissa);
  if (cursor == nullptr) [[unlikely]]
    return read_real_in_full(first, last, last_ends_input, out);
  // No digit, or more than kSignificandDigits: one comparison, the count
  // less one taken unsigned.
  const auto digits = static_cast<std::size_t>(detail::digit_count(mantissa.digits));
  if (digits - 1 >= detail::kSignificandDigits) [[unlikely]] {
    return read_real_after_mantissa(mantissa, cursor, last, last_ends_input, out);
  }
  std::int64_t exponent = -(mantissa.digits.fraction_end - mantissa.digits.fraction_begin);
  cursor = detail::take_exponent_part(cursor, last, exponent);
  if (cursor == last && !last_ends_input) return {cursor, ReadStatus::kEndedInside};
  typename detail::FloatTraits<Float>::Bits candidate;
  if (!detail::nearest_without_digits<Float, detail::ProductPasses::kHighPowerOnly>(
          mantissa.value, exponent, mantissa.negative, false, out, candidate)) [[unlikely]] {
    return read_real_in_full(first, last, last_ends_input, out);
  }
  return {cursor, ReadStatus::kNumber};
}

// ---------------------------------------------------------------------------
// Gathering

// The written exponent's digits past which it is saturated: 2^40 has 13.
constexpr char kSaturatedExponent[] = "1099511627776";
constexpr std::size_t kSaturatedExponentDigits = sizeof kSaturatedExponent - 1;
static_assert(kSaturatedExponentDigits == 13 && (std::int64_t{1} << 40) == 1099511627776);

// A writer into a bounded buffer that the caller has sized.
struct TextWriter {
  unsigned char* cursor;
};

void put(TextWriter& writer, const unsigned char* from, const unsigned char* to) noexcept {
  std::memcpy(writer.cursor, from, static_cast<std::size_t>(to - from));
  writer.cursor += to - from;
}

void put(TextWriter& writer, unsigned char byte) noexcept {
  *writer.cursor++ = byte;
}

// The exponent part [from, to) of a number ('e' or 'E', an optional sign,
// digits), with the digits shortened to the same written value: leading
// zeros dropped (one kept where all are zeros), more than 13 digits written
// as the saturation's. At most 15 bytes.
void put_exponent(TextWriter& writer, const unsigned char* from, const unsigned char* to) noexcept {
  put(writer, *from++);
  if (from != to && !is_digit(*from)) put(writer, *from++);  // the sign
  const unsigned char* digits = from;
  while (from != to && *from == '0')
    ++from;
  if (from == to && digits != to) {
    put(writer, '0');
  } else if (static_cast<std::size_t>(to - from) > kSaturatedExponentDigits) {
    const auto* saturated = reinterpret_cast<const unsigned char*>(kSaturatedExponent);
    put(writer, saturated, saturated + kSaturatedExponentDigits);
  } else {
    put(writer, from, to);
  }
}

// A short text that leaves the grammar in the state it is in at `end`, the
// end of a text (not empty) parsed into `number`: in the exponent, after the
// point (with or without digits before it), in the integer digits, or after
// the sign. At most 16 bytes.
std::size_t put_state(unsigned char* out, const Decimal& number,
                      const unsigned char* end) noexcept {
  TextWriter writer{out};
  if (number.digits.fraction_end != end) {
    put(writer, '1');
    put_exponent(writer, number.digits.fraction_end, end);
  } else if (detail::has_point(number.digits)) {
    if (detail::has_digits(number.digits)) put(writer, '1');
    put(writer, '.');
  } else if (detail::has_digits(number.digits)) {
    put(writer, '1');
  } else {
    put(writer, '+');  // the text so far is not empty: it is a sign
  }
  return static_cast<std::size_t>(writer.cursor - out);
}

// Digits of [from, to) kept while fewer than kKeptDigits significant ones
// are; the dropped ones' count, and whether one of them is not '0'.
struct KeptRun {
  const unsigned char* kept_end;
  std::size_t significant;  // significant digits kept so far
};

KeptRun keep_run(const unsigned char* from, const unsigned char* to,
                 std::size_t significant) noexcept {
  const std::size_t room = detail::kKeptDigits - significant;
  const unsigned char* kept_end = static_cast<std::size_t>(to - from) > room ? from + room : to;
  return {kept_end, significant + static_cast<std::size_t>(kept_end - from)};
}

// Rewrites the gathered text, parsed into `number` up to its end `end`, as
// a shorter text that the grammar reads to the same number and leaves in
// the same state: the sign; the first kKeptDigits significant digits, the
// integer digits past them dropped into `scale` (and `cut_non_zero`); the
// zeros between the point and the first significant digit dropped into
// `scale` too, with a '0' before the point to stand for them; the exponent
// shortened. At most 1 + kKeptDigits + 2 + 15 bytes.
void shorten(DecimalGatherer& gatherer, const Decimal& number, const unsigned char* end) noexcept {
  unsigned char shortened[detail::kKeptDigits + 32];
  TextWriter writer{shortened};
  if (number.digits.integer_begin != gatherer.text) put(writer, gatherer.text[0]);  // the sign
  const unsigned char* integer = number.digits.integer_begin;
  while (integer != number.digits.integer_end && *integer == '0')
    ++integer;
  KeptRun run = keep_run(integer, number.digits.integer_end, 0);
  put(writer, integer, run.kept_end);
  gatherer.scale += number.digits.integer_end - run.kept_end;
  gatherer.cut_non_zero =
      gatherer.cut_non_zero || detail::any_non_zero(run.kept_end, number.digits.integer_end);
  const unsigned char* fraction = number.digits.fraction_begin;
  if (run.significant == 0) {
    while (fraction != number.digits.fraction_end && *fraction == '0')
      ++fraction;
    gatherer.scale -= fraction - number.digits.fraction_begin;
    put(writer, '0');  // a text this long has a digit: a '0' stands for its zeros
  }
  if (detail::has_point(number.digits)) {
    put(writer, '.');
    run = keep_run(fraction, number.digits.fraction_end, run.significant);
    put(writer, fraction, run.kept_end);
    gatherer.cut_non_zero =
        gatherer.cut_non_zero || detail::any_non_zero(run.kept_end, number.digits.fraction_end);
  }
  if (number.digits.fraction_end != end) put_exponent(writer, number.digits.fraction_end, end);
  gatherer.length = static_cast<std::size_t>(writer.cursor - shortened);
  std::memcpy(gatherer.text, shortened, gatherer.length);
}

// Makes room for `needed` more bytes of text.
void make_room(DecimalGatherer& gatherer, std::size_t needed) noexcept {
  if (gatherer.length + needed <= kGatheredTextCapacity) return;
  Decimal number;
  const ParseResult parsed =
      detail::parse_decimal(gatherer.text, gatherer.text + gatherer.length, number);
  shorten(gatherer, number, parsed.end);
}

template <class Float>
bool gathered_real(DecimalGatherer& gatherer, Float& out) noexcept {
  Decimal number;
  static_cast<void>(detail::parse_decimal(gatherer.text, gatherer.text + gatherer.length, number));
  if (!detail::has_digits(number.digits)) return false;
  number.exponent += gatherer.scale;
  number.cut_non_zero = gatherer.cut_non_zero;
  number.truncated = number.truncated || gatherer.cut_non_zero;
  out = detail::to_nearest<Float>(number);
  return true;
}

}  // namespace

ReadResult read_double(const unsigned char* first, const unsigned char* last, bool last_ends_input,
                       double& out) noexcept {
  return read_real(first, last, last_ends_input, out);
}

ReadResult read_float(const unsigned char* first, const unsigned char* last, bool last_ends_input,
                      float& out) noexcept {
  return read_real(first, last, last_ends_input, out);
}

void start_gathering(DecimalGatherer& gatherer) noexcept {
  gatherer.length = 0;
  gatherer.state_length = 0;
  gatherer.scale = 0;
  gatherer.cut_non_zero = false;
}

// Each part of the piece goes through the probe behind the text that stands
// for the grammar's state: where the grammar stops in it is where the
// number stops, and the state it ends in stands for the next part. Only
// the bytes that belong to the number go on into the text.
GatherStep gather(DecimalGatherer& gatherer, const unsigned char* first,
                  const unsigned char* last) noexcept {
  GatherStep step{0, true};
  while (first != last) {
    const std::size_t room = kProbeCapacity - gatherer.state_length;
    const std::size_t part = static_cast<std::size_t>(last - first) < room
                                 ? static_cast<std::size_t>(last - first)
                                 : room;
    std::memcpy(gatherer.probe + gatherer.state_length, first, part);
    const unsigned char* probe_end = gatherer.probe + gatherer.state_length + part;
    Decimal state;
    const ParseResult parsed = detail::parse_decimal(gatherer.probe, probe_end, state);
    const std::size_t used =
        static_cast<std::size_t>(parsed.end - gatherer.probe) - gatherer.state_length;
    make_room(gatherer, used);
    std::memcpy(gatherer.text + gatherer.length, first, used);
    gatherer.length += used;
    step.taken += used;
    first += used;
    if (parsed.status != ParseStatus::kEndedInside) {
      step.goes_on = false;
      return step;
    }
    unsigned char next_state[16];
    gatherer.state_length = put_state(next_state, state, parsed.end);
    std::memcpy(gatherer.probe, next_state, gatherer.state_length);
  }
  return step;
}

bool gathered_double(DecimalGatherer& gatherer, double& out) noexcept {
  return gathered_real(gatherer, out);
}

bool gathered_float(DecimalGatherer& gatherer, float& out) noexcept {
  return gathered_real(gatherer, out);
}

}  // namespace physlaw::number
