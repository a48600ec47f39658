// Linked into the program of the coverage build only (PHYSLAW_COVERAGE).
// The profile runtime writes the counters at exit, and when a file-size
// limit stops that write it prints an error to standard error, which a run
// under such a limit must keep empty. So a run that starts under a file-size
// limit sends its counters to /dev/null, which no limit applies to: it
// writes no profile, as tools/coverage.sh says.

#include <sys/resource.h>

extern "C" int __llvm_profile_set_filename(const char* name);

namespace {

[[gnu::constructor]] void discard_profile_under_file_size_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    __llvm_profile_set_filename("/dev/null");
  }
}

}  // namespace
