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

#include "app/dialogue.h"
#include "fuzz/fuzz_check.h"
#include "record/physlaw.h"
#include "record/random_source.h"
#include "record/record_ops.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "stream/text_sink.h"

using namespace physlaw::app;
using namespace physlaw::record;
using namespace physlaw::stream;

namespace {

// A source over bytes in memory that hands them out `chunk` bytes at a time.
struct ChunkedBytes {
  const unsigned char* begin;
  std::size_t size;
  std::size_t offset;
  std::size_t chunk;
};

bool refill_chunk(ByteSource& source) {
  auto& bytes = *static_cast<ChunkedBytes*>(source.context);
  if (bytes.offset == bytes.size) return false;
  std::size_t length = bytes.size - bytes.offset;
  if (length > bytes.chunk) length = bytes.chunk;
  source.next = bytes.begin + bytes.offset;
  source.end = source.next + length;
  bytes.offset += length;
  return true;
}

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
  seed_random_source(1);
  fill_random(outcome.record);
  enter_record(outcome.record, in, out);
  print_record(outcome.record, out);
  outcome.number = 0;
  begin_read_call(in);
  outcome.number_read = scan_integer(in, outcome.number);
  outcome.taken = static_cast<std::size_t>(in.next - begin);
  flush_sink(out);
}

bool same_record(const PhysLaw& a, const PhysLaw& b) {
  return std::memcmp(a.text, b.text, sizeof a.text) == 0 &&
         std::memcmp(a.integers, b.integers, sizeof a.integers) == 0 && a.symbol == b.symbol &&
         std::memcmp(&a.single_real, &b.single_real, sizeof a.single_real) == 0 &&
         std::memcmp(&a.double_real, &b.double_real, sizeof a.double_real) == 0;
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
  ChunkedBytes bytes{input, length, 0, chunk};
  ByteSource in_chunks{input, input, refill_chunk, &bytes, false};
  run_dialogue(in_chunks, input, chunked);

  FUZZ_CHECK(same_record(whole.record, chunked.record));
  FUZZ_CHECK(whole.number_read == chunked.number_read);
  FUZZ_CHECK(whole.number == chunked.number);
  FUZZ_CHECK(whole.taken == chunked.taken);
  FUZZ_CHECK(whole.printed == chunked.printed);
  return 0;
}
