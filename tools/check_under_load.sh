#!/usr/bin/env bash
# The unit, black-box and terminal tests while the machine is loaded well
# past its cores: the default build (build/, the one tools/test.sh makes,
# through tools/build_and_test.sh) is brought up to date first, then three
# busy processes per core (at this script's own priority, nice 0 in CI) run
# while the whole default test suite runs three times in a row. A test whose
# waits or time limits only hold on an idle machine fails here. Every run
# goes on after a failed one, and the output and whole log of each failed
# test are printed; the busy processes end with the script, however it ends.
#
#   bash tools/check_under_load.sh [CTEST_ARGUMENT...]
#
# PHYSLAW_LOAD_PER_CORE and PHYSLAW_LOAD_RUNS change the three and three.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec bash "$root/tools/build_and_test.sh" --load "${PHYSLAW_LOAD_PER_CORE:-3}" \
  --runs "${PHYSLAW_LOAD_RUNS:-3}" default "$@"
