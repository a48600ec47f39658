#!/usr/bin/env bash
# Plants the faults of tools/tables/mutants.txt in the program, one at a time, and
# runs the unit, black-box and terminal tests against each: every planted
# fault must make a test fail (or time out). The faults are planted in a
# clean copy of the tracked files, build-mutants/source, built with the
# default preset in build-mutants/source/build and rebuilt incrementally for
# each fault; the quick tests run first and the slow ones only when those
# pass, each phase stopping at its first failure (ctest -j, --stop-on-failure).
# It prints every fault that survives and fails when one does, when a fault
# does not build (an error of the table), and, before anything is built, when
# an entry's text no longer occurs exactly once in its file: so the table is
# kept true as the code changes.
#
#   bash tools/mutants.sh --all        # the whole table (the long run)
#   bash tools/mutants.sh --sample 12  # 12 entries chosen by hashing HEAD (CI)
#   bash tools/mutants.sh --entry 3 17 # entries by their number in the table
# --jobs J sets the tests' parallelism (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libgtest-dev python3 git
exec python3 "$root/tools/mutants.py" "$root" "$@"
