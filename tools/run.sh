#!/usr/bin/env bash
# Builds the program if needed and starts it in the current folder, where it
# writes its data.txt. The program is build/physlaw, in the "default"
# presets' folder that tools/test.sh builds as well, with the same build type,
# so the two never rebuild each other's work. Needs only the build packages:
# a folder this script configures itself has the tests off (tools/test.sh
# turns them on), and it builds the program alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}"
# Build quietly; show the build's output only when it fails. Neither step
# reads standard input: it holds the answers for the program.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# build.ninja is written last, by a configure that succeeded: without it the
# folder holds at most a failed or interrupted configure, whose cache is
# dropped so that it cannot keep the next configure failing.
if [ ! -f "$build/build.ninja" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  (cd "$root" && cmake --preset default -DPHYSLAW_BUILD_TESTS=OFF) </dev/null >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
fi
(cd "$root" && cmake --build --preset default --target physlaw) </dev/null >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
rm -f "$log"
trap - EXIT
exec "$build/physlaw"
