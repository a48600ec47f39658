// Many copies of the program at once in one folder: each holds a lock on
// data.txt while it writes (exclusive) and while it reads (shared), so that
// whatever order their writes and reads take, data.txt is one whole run's
// file in the end and every copy reads back a record of one whole file.
// Every copy is a black-box run (support/process.h) bounded in time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_run.h"
#include "support/fault_cases.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using physlaw::support::Answers;
using physlaw::support::Ending;
using physlaw::support::enter_all;
using physlaw::support::ExpectedRun;
using physlaw::support::Launch;
using physlaw::support::Outcome;
using physlaw::support::read_file_bytes;
using physlaw::support::TempDir;
using std::chrono::milliseconds;

using Clock = std::chrono::system_clock;

// Sleeps until `fraction` of the current second (from 0 to 1) has passed.
void sleep_until_fraction(double fraction) {
  auto now = Clock::now();
  auto second = std::chrono::floor<std::chrono::seconds>(now);
  auto target =
      second + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fraction));
  if (target <= now) target += std::chrono::seconds(1);
  std::this_thread::sleep_until(target);
}

TEST(Concurrency, TwentyCopiesInOneFolderLeaveOneWholeRunsFile) {
  // Each copy asks for the last record, the one a file torn between two
  // runs (the start of one, the end of the other) spoils first.
  constexpr std::size_t kCopies = 20;
  constexpr int kRounds = 5;
  const Answers answers = {enter_all, Ending::kReadBack, 15};
  const std::string prompt = "Enter the number of desired structure (1 till 15): ";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    TempDir directory;
    std::vector<Outcome> outcomes(kCopies);
    std::vector<std::thread> copies;
    // One start a millisecond from 10 ms before a second to 10 ms after it.
    sleep_until_fraction(0.99);
    for (std::size_t i = 0; i < kCopies; ++i) {
      copies.emplace_back([&, i] {
        Launch launch;
        launch.directory = directory.path();
        launch.feeds = {{.bytes = "abc 1 2 3 x 0.5 1.25 15\n"}};
        outcomes[i] = physlaw::support::run_program(launch);
      });
      std::this_thread::sleep_for(milliseconds(1));
    }
    for (std::thread& copy : copies)
      copy.join();

    physlaw::support::SeedWindow all = outcomes[0].seeds;
    for (const Outcome& outcome : outcomes) {
      std::string why;
      ASSERT_TRUE(physlaw::support::ended_cleanly(outcome, why)) << why;
      all.first = std::min(all.first, outcome.seeds.first);
      all.last = std::max(all.last, outcome.seeds.last);
    }
    std::vector<ExpectedRun> runs;
    for (std::time_t second = all.first; second <= all.last; ++second) {
      runs.push_back(physlaw::support::expected_run(static_cast<std::uint32_t>(second), answers));
    }
    const std::string data = read_file_bytes(directory.file("data.txt"));
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(),
                            [&](const ExpectedRun& run) { return run.data == data; }))
        << "data.txt is no whole run's file:\n"
        << data;
    // A copy's dialogue up to the number is its own; what it reads back may
    // come from any copy's file, but from a whole one.
    std::set<std::size_t> seeds_seen;
    for (const Outcome& outcome : outcomes) {
      bool matched = false;
      for (std::size_t own = 0; own < runs.size() && !matched; ++own) {
        const std::string& out = runs[own].out;
        const std::size_t asked = out.find(prompt) + prompt.size();
        if (outcome.out.compare(0, asked, out, 0, asked) != 0) continue;
        seeds_seen.insert(own);
        for (const ExpectedRun& file : runs) {
          const std::size_t file_asked = file.out.find(prompt) + prompt.size();
          if (outcome.out.substr(asked) == file.out.substr(file_asked)) matched = true;
        }
      }
      EXPECT_TRUE(matched) << "a copy's dialogue is no whole run's:\n" << outcome.out;
    }
    if (seeds_seen.size() < 2) {
      std::cout << "round " << round << ": every copy had the same seed\n";
    }
  }
}

}  // namespace
