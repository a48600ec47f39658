#pragma once

// Runs one check over every way the tests deliver an input.

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "stream/byte_source.h"
#include "support/chunked_source.h"
#include "support/records.h"

namespace physlaw::support {

// Runs `check(source)` on a fresh source over `input` of every kind: in
// memory (one window, as a file or pipe read whole), and refilled one and
// three bytes at a time; the failures say which.
template <class Check>
void for_each_source(std::string_view input, Check check) {
  {
    SCOPED_TRACE("memory source");
    stream::ByteSource source = stream::memory_source(input.data(), input.size());
    check(source);
  }
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(::testing::Message() << chunk << "-byte refills");
    ChunkedSource chunked(input, chunk);
    check(chunked.source());
  }
}

// Runs `check(c, source)` for every case `c` of a table whose rows have an
// `input`, over every kind of source; the failures name the case's input.
template <class Cases, class Check>
void for_each_case_and_source(const Cases& cases, Check check) {
  for (const auto& c : cases) {
    SCOPED_TRACE("input \"" + escaped(c.input) + "\"");
    for_each_source(c.input, [&](stream::ByteSource& source) { check(c, source); });
  }
}

}  // namespace physlaw::support
