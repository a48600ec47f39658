#!/usr/bin/env bash
# Builds the program if needed and starts it in the current folder, where it
# writes its data.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}"
# Build quietly; show the build's output only when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
fi
cmake --build "$root/build" --target physlaw >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
rm -f "$log"
trap - EXIT
exec "$root/build/physlaw"
