#include "contract/contract.h"

#include <cstdio>
#include <cstdlib>

namespace physlaw::contract {

void fail(const char* condition, const char* file, int line) noexcept {
  // Nothing else is written to the standard error, so nothing is buffered
  // there ahead of this; whether it is written or not, the process ends.
  (void)std::fprintf(stderr, "physlaw: broken contract: %s at %s:%d\n", condition, file, line);
  std::abort();
}

}  // namespace physlaw::contract
