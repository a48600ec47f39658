/*
 * Turns same_record into a GoogleTest result whose failure message names both compared expressions
 * and shows every field of both records through describe.
 */
#include "support/record_checks.h"

namespace physlaw::support {

::testing::AssertionResult records_equal(const char* expected_text, const char* actual_text,
                                         const PhysLaw& expected, const PhysLaw& actual) {
  if (same_record(expected, actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual_text << " differs from " << expected_text
         << "\n  expected: " << describe(expected) << "\n  actual:   " << describe(actual);
}

}  // namespace physlaw::support
