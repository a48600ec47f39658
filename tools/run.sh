#!/usr/bin/env bash
# Builds the program if needed and starts it in the current folder, where it
# writes its data.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}"
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$root/build" --target physlaw >/dev/null
exec "$root/build/physlaw"
