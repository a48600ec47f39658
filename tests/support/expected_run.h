#pragma once

// The expected console text and data.txt bytes of a whole run of the
// program, computed from the record layer's own operations for a given seed
// and a given keyboard entry, and the search over the seconds a run from
// outside may have been seeded with.

#include <cstdint>
#include <functional>
#include <string>

#include "support/records.h"
#include "support/seed_window.h"

namespace physlaw::support {

// How the array stage ends.
// kWriteFailure: data.txt was opened but could not be written in full; the
// expected data is then what the file would have held, of which the run
// leaves a prefix.
// kReadFailure: data.txt was written and opened again, but a read of it
// failed while record `number` was looked up or read.
enum class Ending { kReadBack, kUnexpectedNumber, kOpenFailure, kWriteFailure, kReadFailure };

// What the answers of a run do: `enter` makes the single record, as
// fill_random left it, what the keyboard entry turns it into; `ending` says
// how the array stage ends; `number` is the record read back (kReadBack).
struct Answers {
  void (*enter)(PhysLaw&);
  Ending ending;
  int number = 0;
};

struct ExpectedRun {
  std::string out;
  std::string data;  // empty when data.txt cannot be written
};

// The console text (LF line breaks, as the program writes it) and the
// data.txt bytes of a run seeded with `seed`. Fails the current test when the
// record file does not give back the array record it must (reals rounded to
// six decimals).
ExpectedRun expected_run(std::uint32_t seed, const Answers& answers);

// The expected run of the first second in `window` that `matches`, or, with
// `found` false, the one of the window's first second for a diff.
struct SeedMatch {
  bool found = false;
  std::uint32_t seed = 0;
  ExpectedRun run;
};
SeedMatch match_seed(const SeedWindow& window, const Answers& answers,
                     const std::function<bool(const ExpectedRun&)>& matches);

}  // namespace physlaw::support
