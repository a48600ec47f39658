#!/usr/bin/env bash
# Builds the program if needed and starts it in the current folder, where it
# writes its data.txt. Needs only the build packages: a build folder it
# configures itself has the tests off (tools/test.sh turns them on in the
# same folder, and this script then leaves them on and builds the program
# alone).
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
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHYSLAW_BUILD_TESTS=OFF \
    </dev/null >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
cmake --build "$build" --target physlaw </dev/null >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
rm -f "$log"
trap - EXIT
exec "$build/physlaw"
