#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test through CTest:
# the "default" presets, in build/. Without arguments it is the "default"
# workflow preset (`cmake --workflow --preset default`); extra arguments go
# to ctest, e.g. `-L unit` or `-R Notation` (tools/exhaustive.sh runs the
# exhaustive checks).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libgtest-dev strace
cd "$root"
build="$root/build"
# Without build.ninja the folder holds at most a failed or interrupted
# configure (tools/run.sh reads its folder the same way): start it afresh.
[ -f "$build/build.ninja" ] || rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
if [ $# -eq 0 ]; then
  cmake --workflow --preset default
else
  cmake --preset default >/dev/null
  cmake --build --preset default
  ctest --preset default "$@"
fi
