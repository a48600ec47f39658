/*
 * Works out what a run of the program must print and store for a given seed and set of answers.
 * The dialogue is rebuilt step by step into a string, with the records drawn from the seeded
 * generator in a fixed order, and each ending cuts it off at its own point. The last part passes
 * the expected file bytes through the record reader to learn which record is shown. The seed
 * search repeats this for one candidate after another until a caller's condition accepts a run.
 */
#include "support/expected_run.h"

#include "record/random_source.h"
#include "record/record_ops.h"
#include "record_file/record_file.h"
#include "stream/text_sink.h"
#include "support/files.h"
#include "support/record_checks.h"

namespace physlaw::support {

using record::fill_random;
using record::print_record;
using record_file::kRecordCount;
using stream::put_decimal;
using stream::put_text;

// For the read-back ending, `answers.number` must lie between 1 and kRecordCount, as it indexes
// the array below. An open failure returns before `data` is set; the later endings return it
// complete.
ExpectedRun expected_run(std::uint32_t seed, const Answers& answers) {
  ExpectedRun expected;
  StringSink out;
  stream::TextSink& sink = out.sink();
  record::Generator generator{seed};
  PhysLaw single;
  fill_random(single, generator);
  put_text(sink,
           "*** An object of structure 'PhysLaw' was created. ***\n"
           "*** The object was initialized. Printing... ***\n");
  print_record(single, sink);
  // The prompts follow each other directly because typed answers are not part of the output. They
  // all appear even when the input ends early.
  put_text(sink,
           "\n*** Initializing via keyboard... ***\n"
           "Enter elements of the sctructure:\nstring: "
           "Enter an integer (3 is/are left): "
           "Enter an integer (2 is/are left): "
           "Enter an integer (1 is/are left): "
           "Enter a symbol: "
           "Enter two real numbers: "
           "\n*** Printing the modified object... ***\n");
  // Only the answered fields change: after input cut off behind the word, the numbers and the
  // symbol printed next are still the random ones.
  answers.enter(single);
  print_record(single, sink);

  // The array continues the random sequence where the single record stopped, so one draw more or
  // less before this point would change every record.
  PhysLaw records[kRecordCount];
  for (PhysLaw& record : records)
    fill_random(record, generator);
  put_text(sink,
           "\n*** An array of objects of structure 'PhysLaw' was created and initialized. ***\n"
           "*** Putting the array into file (.\\data.txt) in text-mode... ***\n");
  if (answers.ending == Ending::kOpenFailure) {
    put_text(sink,
             "*** Unable to open file \".\\data.txt\".Press a key to terminate the program... ***");
    expected.out = out.str();
    return expected;
  }
  StringSink data;
  record_file::write_records(records, data.sink());
  expected.data = with_crlf(data.str());
  if (answers.ending == Ending::kWriteFailure) {
    put_text(
        sink,
        "*** Unable to write file \".\\data.txt\".Press a key to terminate the program... ***");
    expected.out = out.str();
    return expected;
  }
  put_text(sink,
           "*** Done ***\n"
           "*** Reading a structure from file ***\n"
           "Enter the number of desired structure (1 till 15): ");
  if (answers.ending == Ending::kReadFailure) {
    put_text(sink,
             "*** Unable to read file \".\\data.txt\".Press a key to terminate the program... ***");
    expected.out = out.str();
    return expected;
  }
  if (answers.ending == Ending::kUnexpectedNumber) {
    put_text(sink,
             "*** You entered unexpected number. Press a key to terminate the program... ***");
    expected.out = out.str();
    return expected;
  }

  // The record shown is the one the reader finds in the expected bytes. When
  // no symbol up to it gets in the way, that is array record n with its
  // reals rounded to six decimals.
  const int number = answers.number;
  TempDir scratch;
  std::string path = scratch.file("data.txt");
  write_file_bytes(path, expected.data);
  PhysLaw read_back{};
  static record_file::FileBuffers file_buffers{};
  // The program's own reader supplies the record, so the comparison below is what checks it
  // independently.
  EXPECT_EQ(record_file::read_record_at(number, read_back, file_buffers, path.c_str()),
            record_file::ReadOutcome::kRead);
  bool ordinary = true;
  // For number 7 this looks at records[0] to records[6], and records[6] is then compared.
  for (int k = 0; k < number; ++k)
    ordinary = ordinary && is_ordinary_symbol(records[k].symbol);
  if (ordinary) {
    PhysLaw shown = records[number - 1];
    shown.single_real = from_six_decimals(shown.single_real);
    shown.double_real = from_six_decimals(shown.double_real);
    EXPECT_RECORD_EQ(shown, read_back) << "seed " << seed;
  }
  put_text(sink, "\n*** The structure #");
  put_decimal(sink, number);
  put_text(sink, " is read. ***\n");
  print_record(read_back, sink);
  put_text(sink, "\n*** Press a key to finish. ***");
  expected.out = out.str();
  return expected;
}

SeedMatch match_seed(const SeedWindow& window, const Answers& answers,
                     const std::function<bool(const ExpectedRun&)>& matches) {
  SeedMatch match;
  std::optional<std::uint32_t> seed = find_seed(window, [&](std::uint32_t candidate) {
    ExpectedRun run = expected_run(candidate, answers);
    if (!matches(run)) return false;
    // Kept here so that the accepted run need not be computed again.
    match.run = std::move(run);
    return true;
  });
  if (seed) {
    match.found = true;
    match.seed = *seed;
  } else {
    // Without a match the result still carries a full run, that of the window's first seed.
    match.seed = static_cast<std::uint32_t>(window.first);
    match.run = expected_run(match.seed, answers);
  }
  return match;
}

}  // namespace physlaw::support
