// The contracts that PHYSLAW_ASSERT checks: in a checked build (Debug, and
// every build with sanitizers) each broken one ends the process with its
// message before it can write out of bounds or loop for ever; elsewhere the
// checks are compiled out and these tests skip.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "contract/contract.h"
#include "record/physlaw.h"
#include "record_file/record_file.h"
#include "stream/byte_source.h"
#include "stream/scan.h"
#include "stream/system_platform.h"
#include "stream/text_sink.h"
#include "support/files.h"

namespace {

using physlaw::record::PhysLaw;
using physlaw::record_file::kRecordCount;
using physlaw::stream::ByteSource;
using physlaw::stream::TextSink;

struct BrokenContract {
  const char* name;
  std::function<void()> breaks_it;
};

// A drain that hands nothing on: the buffer stays full.
void keeps_everything(TextSink&) {}

// Reads record `number` of the record file at `path`.
void read_record_number(const std::string& path, int number) {
  physlaw::record_file::FileBuffers buffers{};
  PhysLaw record;
  (void)read_record_at(number, record, buffers, path.c_str());
}

TEST(Contracts, EachBrokenOneEndsTheProcessInACheckedBuild) {
  if (!physlaw::contract::kChecked) GTEST_SKIP() << "contracts are not checked in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A whole record file, so that only the number can stop the reading.
  physlaw::support::TempDir dir;
  const std::string path = dir.file("data.txt");
  PhysLaw records[kRecordCount] = {};
  physlaw::record_file::FileBuffers buffers{};
  ASSERT_EQ(write_record_file(records, buffers, path.c_str()),
            physlaw::record_file::WriteOutcome::kWritten);
  const BrokenContract cases[] = {
      {"a word read into no room at all",
       [] {
         ByteSource in = physlaw::stream::memory_source("word", 4);
         (void)physlaw::stream::scan_word(in, std::span<char>());
       }},
      {"a byte taken at the end of the window",
       [] {
         ByteSource in = physlaw::stream::memory_source("", 0);
         physlaw::stream::take_byte(in);
       }},
      {"a sink of no bytes",
       [] {
         char none[1];
         TextSink sink{none, 0, 0, keeps_everything, nullptr};
         physlaw::stream::put_byte(sink, 'x');
       }},
      {"a drain that leaves the buffer full",
       [] {
         char one[1];
         TextSink sink{one, sizeof one, 0, keeps_everything, nullptr};
         physlaw::stream::put_bytes(sink, {"ab", 2});
       }},
      {"record number 0", [&] { read_record_number(path, 0); }},
      {"a record number past the last", [&] { read_record_number(path, kRecordCount + 1); }},
      {"a write of no bytes", [] { (void)physlaw::stream::platform::write_once(1, "", 0); }},
  };
  for (const BrokenContract& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.breaks_it(), "physlaw: broken contract: ");
  }
}

}  // namespace
