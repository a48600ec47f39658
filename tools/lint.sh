#!/usr/bin/env bash
# Checks that every C and C++ file follows .clang-format and that the
# program's own code passes .clang-tidy.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" clang-format clang-tidy
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --dry-run -Werror "${sources[@]}"
build="$root/build-lint"
cmake -S "$root" -B "$build" -G Ninja -DPHYSLAW_BUILD_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t program < <(git ls-files 'app/*.cpp' 'record/*.cpp' 'record_file/*.cpp' | grep -v _windows)
# One file a process, on every core; any finding fails the run.
printf '%s\n' "${program[@]}" |
  xargs -P "$(nproc)" -I{} sh -c 'clang-tidy --quiet -p "$0" "$1" 2>/dev/null' "$build" {}
echo "lint: clean"
