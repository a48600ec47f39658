#pragma once

// The messages of the program that the tests wait for or look for, written
// here independently of the program's own text (as support/expected_run.cpp
// writes the whole dialogue).

#include <string_view>

namespace physlaw::support {

// The answer to a record number outside 1 to 15, before the key wait.
inline constexpr std::string_view kUnexpectedNumberMessage =
    "*** You entered unexpected number. Press a key to terminate the program... ***";

// data.txt could not be opened, for the write or for the read-back.
inline constexpr std::string_view kOpenFailureMessage =
    "*** Unable to open file \".\\data.txt\".Press a key to terminate the program... ***";

}  // namespace physlaw::support
