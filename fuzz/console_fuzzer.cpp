// The console dialogue's reading over arbitrary bytes: enter_record and then
// the record number, read exactly as the two stages read them. The first
// input byte chooses how the rest is cut into chunks (a pipe or a console
// delivers any split); the rest is the answers.
//
// Checked: the text stays zero-terminated within its 32 bytes and is the
// first word of the input cut to 31 bytes; and the record, the number, the
// bytes taken and everything printed are the same for the chunked input as
// for the input in one piece.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/dialogue.h"
#include "fuzz_check.h"
#include "record/physlaw.h"
#include "record/random_source.h"
#include "record/record_ops.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "stream/text_sink.h"
#include "support/chunked_source.h"
#include "support/records.h"

namespace {

using physlaw::app::enter_record;
using physlaw::record::fill_random;
using physlaw::record::kTextWidth;
using physlaw::record::PhysLaw;
using physlaw::record::print_record;
using physlaw::stream::begin_read_call;
using physlaw::stream::ByteSource;
using physlaw::stream::flush_sink;
using physlaw::stream::memory_source;
using physlaw::stream::scan_integer;
using physlaw::stream::TextSink;

void drain_to_string(TextSink& sink) {
  static_cast<std::string*>(sink.context)->append(sink.data, sink.length);
  sink.length = 0;
}

struct Outcome {
  PhysLaw record;
  bool number_read;
  std::int32_t number;
  std::size_t taken;  // input bytes taken
  std::string printed;
};

void run_dialogue(ByteSource& in, const unsigned char* begin, Outcome& outcome) {
  char buffer[64];  // small, so that the drain runs often
  TextSink out{buffer, sizeof buffer, 0, drain_to_string, &outcome.printed};
  physlaw::record::Generator generator;
  fill_random(outcome.record, generator);
  enter_record(outcome.record, in, out);
  print_record(outcome.record, out);
  outcome.number = 0;
  begin_read_call(in);
  outcome.number_read = scan_integer(in, outcome.number);
  outcome.taken = static_cast<std::size_t>(in.next - begin);
  flush_sink(out);
}

bool is_blank(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = 1 + data[0] % 16;
  const unsigned char* input = data + 1;
  std::size_t length = size - 1;

  Outcome whole;
  ByteSource in_one_piece = memory_source(input, length);
  run_dialogue(in_one_piece, input, whole);

  FUZZ_CHECK(std::memchr(whole.record.text, '\0', sizeof whole.record.text) != nullptr);
  FUZZ_CHECK(whole.taken <= length);

  // The text: the first word, at most 31 bytes of it (zero bytes included).
  std::size_t start = 0;
  while (start < length && is_blank(input[start]))
    ++start;
  if (start < length) {
    std::size_t word = 0;
    while (start + word < length && !is_blank(input[start + word]))
      ++word;
    if (word > kTextWidth) word = kTextWidth;
    FUZZ_CHECK(std::memcmp(whole.record.text, input + start, word) == 0);
    FUZZ_CHECK(whole.record.text[word] == '\0');
  }

  Outcome chunked;
  physlaw::support::ChunkedSource in_chunks(
      std::string_view(reinterpret_cast<const char*>(input), length), chunk);
  run_dialogue(in_chunks.source(), input, chunked);

  FUZZ_CHECK(physlaw::support::same_record_bytes(whole.record, chunked.record));
  FUZZ_CHECK(whole.number_read == chunked.number_read);
  FUZZ_CHECK(whole.number == chunked.number);
  FUZZ_CHECK(whole.taken == chunked.taken);
  FUZZ_CHECK(whole.printed == chunked.printed);
  return 0;
}
