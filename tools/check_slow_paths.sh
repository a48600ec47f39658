#!/usr/bin/env bash
# Builds the "slow-paths" preset (build-slow-paths/): the number engine takes
# its slow exact way everywhere (PHYSLAW_FORCE_SLOW_PATHS: every number
# settled by the digit comparison instead of only those the product leaves
# undecided) on the portable 128-bit code (PHYSLAW_PORTABLE_INT128), and runs
# the whole default test suite on it, through tools/build_and_test.sh.
# The tests hold both builds to the same exact references, so the slow and
# the quick ways must agree on everything they try.
# Extra arguments go to ctest, e.g. `-R Notation`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec bash "$root/tools/build_and_test.sh" slow-paths "$@"
