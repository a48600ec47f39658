#pragma once

// GoogleTest assertions on records.

#include <gtest/gtest.h>

#include "support/records.h"

namespace physlaw::support {

// Succeeds when the records are equal field by field; otherwise shows both.
::testing::AssertionResult records_equal(const char* expected_text, const char* actual_text,
                                         const PhysLaw& expected, const PhysLaw& actual);

}  // namespace physlaw::support

#define EXPECT_RECORD_EQ(expected, actual) \
  EXPECT_PRED_FORMAT2(::physlaw::support::records_equal, expected, actual)
