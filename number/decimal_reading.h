#pragma once

#include <cstddef>
#include <cstdint>

namespace physlaw::number {

// The reading of real numbers from bytes in memory: an optional sign ('+'
// or '-'), digits with an optional point and more digits and, after at
// least one digit, an optional exponent ('e' or 'E', an optional sign,
// digits; "1e" reads as 1). No white space is skipped; one byte of
// lookahead ends the number, and the byte after it is not taken. The value
// is the nearest float or double, an exact half-way case going to the
// neighbour nearer zero ("16777217" -> 16777216.0f, "9007199254740995" ->
// 9007199254740994.0); too large becomes infinity, too small a subnormal or
// zero. Exact for texts of any length, in time linear in the length. No
// allocation.

// Why a reading stopped.
enum class ReadStatus : unsigned char {
  kNumber,       // a number ends at `end`, the first byte not taken
  kNoDigits,     // no mantissa digit: the sign and point before `end` are taken, and lost
  kEndedInside,  // the range ended inside the number: it may go on in the bytes after it
};

struct ReadResult {
  const unsigned char* end;
  ReadStatus status;
};

// The number at the start of [first, last) into `out` (kNumber) or nothing
// (kNoDigits, kEndedInside: `out` unchanged). When `last_ends_input` is set,
// `last` is the end of the input: a number that reaches it is complete and
// kEndedInside is not returned (a text with no mantissa digit then fails
// with kNoDigits at `last`).
//   "2.5 x"  -> kNumber at " x", 2.5;   "+.e5" -> kNoDigits at "e5"
//   "12" with more input to come -> kEndedInside
[[nodiscard]] ReadResult read_double(const unsigned char* first, const unsigned char* last,
                                     bool last_ends_input, double& out) noexcept;
[[nodiscard]] ReadResult read_float(const unsigned char* first, const unsigned char* last,
                                    bool last_ends_input, float& out) noexcept;

// A number whose text comes in pieces (the windows of a stream), gathered
// into bounded storage: the significant digits that can change its value
// (and whether non-zero ones past them were dropped), the exponent
// saturated, and as much of the grammar's state as the next piece needs.
// Memory stays flat for a text of any length; each byte is looked at a
// bounded number of times.
// The probe holds the text that stands for the grammar's state (at most
// 16 bytes: a digit and a shortened exponent) and the next bytes of a
// piece. The text holds the shortened text (at most a sign, a '0', 800
// digits, a point and 15 bytes of exponent: 818) and one probe's bytes;
// a little more, so that it is shortened once every few hundred bytes.
// Both live on the reader's stack, which may be small.
inline constexpr std::size_t kProbeCapacity = 272;
inline constexpr std::size_t kGatheredTextCapacity = 1536;
static_assert(kGatheredTextCapacity >= 818 + kProbeCapacity);

struct DecimalGatherer {
  unsigned char text[kGatheredTextCapacity];  // the text so far, its digits shortened
  unsigned char probe[kProbeCapacity];        // the grammar's state and the next bytes
  std::size_t length;                         // of `text`
  std::size_t state_length;                   // the text in `probe` that stands for the state
  std::int64_t scale;  // the power of ten that the shortened text is short of
  bool cut_non_zero;   // non-zero digits were dropped from the text
};

// Makes `gatherer` ready for a new number.
void start_gathering(DecimalGatherer& gatherer) noexcept;

// What one piece held of the number.
struct GatherStep {
  std::size_t taken;  // bytes of the piece that belong to the number, from its start
  bool goes_on;       // the number may go on in the next piece (all of it was taken)
};

// Takes the bytes of [first, last) that continue the gathered number.
//   gather("12", ...) -> {2, true}; then gather("5e3 x", ...) -> {3, false}
[[nodiscard]] GatherStep gather(DecimalGatherer& gatherer, const unsigned char* first,
                                const unsigned char* last) noexcept;

// The gathered number, once its last piece has come (or the input ended):
// its nearest value into `out` and true, or false, `out` unchanged, when the
// text had no mantissa digit.
[[nodiscard]] bool gathered_double(DecimalGatherer& gatherer, double& out) noexcept;
[[nodiscard]] bool gathered_float(DecimalGatherer& gatherer, float& out) noexcept;

}  // namespace physlaw::number
