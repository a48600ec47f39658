#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test through CTest.
# Extra arguments go to ctest, e.g. `-L exhaustive` or `-R Notation`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libgtest-dev
build="${PHYSLAW_BUILD_DIR:-$root/build}"
# Without build.ninja the folder holds at most a failed or interrupted
# configure (tools/run.sh reads the folder the same way): start it afresh.
[ -f "$build/build.ninja" ] || rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
cmake -S "$root" -B "$build" -G Ninja -DPHYSLAW_WERROR=ON -DPHYSLAW_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --no-tests=error --output-on-failure -j "$(nproc)" -LE exhaustive "$@"
