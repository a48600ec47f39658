#!/usr/bin/env bash
# Checks that every C and C++ file follows .clang-format and that the
# program's own code passes .clang-tidy. The files are the ones git tracks;
# a list that comes out empty fails the run, so that a missing git or a
# folder that is not a clone can never pass as "clean".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" clang-format clang-tidy git
cd "$root"

# tracked_files WHAT PATHSPEC...: prints the tracked files that match, one a
# line; fails with a message naming WHAT when git fails or finds none.
tracked_files() {
  local what=$1 files
  shift
  files=$(git ls-files -- "$@") || {
    echo "lint: git cannot list the $what (is $root a git clone?)" >&2
    return 1
  }
  if [ -z "$files" ]; then
    echo "lint: no $what found (pathspec: $*)" >&2
    return 1
  fi
  printf '%s\n' "$files"
}

sources=$(tracked_files "C and C++ files" '*.cpp' '*.h' '*.c')
mapfile -t sources <<<"$sources"
clang-format --dry-run -Werror "${sources[@]}"
echo "lint: ${#sources[@]} files formatted"

# The compile commands of the "release" preset (the program alone, in
# build-release/).
build="$root/build-release"
cmake --preset release >/dev/null
# The program's own code: every source outside the tests, benchmarks, fuzz
# targets and tools, less the Windows files (this build is not for Windows).
program=$(tracked_files "program sources" '*.cpp' ':!:tests/' ':!:bench/' ':!:fuzz/' ':!:tools/' \
  ':!:*_windows.cpp')
mapfile -t program <<<"$program"
# One file a process, on every core; any finding fails the run.
printf '%s\n' "${program[@]}" |
  xargs -P "$(nproc)" -I{} sh -c 'clang-tidy --quiet -p "$0" "$1" 2>/dev/null' "$build" {}
echo "lint: ${#program[@]} program files pass clang-tidy"
echo "lint: clean"
