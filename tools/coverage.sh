#!/usr/bin/env bash
# Line and branch coverage of the program's code (app/, record_file/,
# record/, number/, stream/, contract/) by the unit, black-box and terminal tests, with
# clang's source-based coverage: the "coverage" preset (clang,
# PHYSLAW_COVERAGE, folder build-coverage/). Every test process and every
# program they start writes its counters to build-coverage/profiles/
# (LLVM_PROFILE_FILE with %p and %m, so that no run overwrites another);
# the environment reaches each started program, also through strace.
#
# Some runs write no profile, so what only they reach does not count:
# - a run that a signal ends: the key wait's signal tests (SIGINT, SIGTERM,
#   SIGUSR1, ... during the wait, on a pipe and on a pseudo-terminal), the
#   harness's own time-limit test, and any run the harness kills at its time
#   limit;
# - a run that starts under a file-size limit (the record-file faults' `ulimit -f`
#   rows): tools/sources/coverage_profile_guard.cpp sends its counters to /dev/null,
#   since a write cut short by the limit would print an error.
# Everything those runs reach is reached by other runs too, except what the
# list below names.
#
# It prints the figures for each file and fails when a line with code that
# runs at run time is reached by no test, or a branch outcome is taken by no
# test, unless tools/tables/coverage_exclusions.txt names it with its reason (or
# when an entry of that list explains nothing any more).
#
# Extra arguments go to ctest, e.g. `-R Dialogue` (the gate then fails, as
# fewer tests reach less).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libgtest-dev clang libclang-rt-14-dev llvm \
  python3 binutils git
cd "$root"

build="$root/build-coverage"  # the "coverage" preset's folder
profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$build"
# Writable for every user: some black-box runs switch to user 65534.
mkdir -m 1777 "$profiles"
# Building runs no program of the project (the tests are listed when CTest
# runs them), so every profile is that of a test or of a program a test
# started. The build and the tests are tools/build_and_test.sh's.
LLVM_PROFILE_FILE="$profiles/%p-%m.profraw" bash "$root/tools/build_and_test.sh" \
  --packages "clang libclang-rt-14-dev llvm" coverage "$@"

# A profile that a dying run left unreadable is dropped (failure mode "all":
# only an empty harvest fails).
llvm-profdata merge --failure-mode=all -sparse -o "$build/coverage.profdata" "$profiles"/*.profraw
echo "coverage: $(find "$profiles" -name '*.profraw' | wc -l) profiles merged"

# The test programs that the build registers now, from ctest's own list: a
# program left in the folder by an older tree (a test file since renamed or
# split) holds the mappings of older sources and would spoil the report.
objects=("$build/physlaw")
mapfile -t tests < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
programs = {test["command"][0] for test in json.load(sys.stdin)["tests"] if test.get("command")}
print("\n".join(sorted(p for p in programs if p.endswith("_test"))))')
for test in "${tests[@]}"; do
  objects+=(-object "$test")
done
# Functions of the tests' support library are compiled into several test
# programs with different code, so llvm-cov warns about mismatched data; the
# program's own functions are not among them.
llvm-cov show -instr-profile="$build/coverage.profdata" "${objects[@]}" \
  -show-branches=count -show-instantiations=false >"$build/coverage-show.txt" 2>/dev/null
llvm-cov export -instr-profile="$build/coverage.profdata" "${objects[@]}" \
  >"$build/coverage-export.json" 2>/dev/null

mapfile -t program < <(git ls-files -- 'app/*.cpp' 'app/*.h' 'record_file/*.cpp' 'record_file/*.h' \
  'record/*.cpp' 'record/*.h' 'number/*.cpp' 'number/*.h' 'stream/*.cpp' 'stream/*.h' \
  'contract/*.cpp' 'contract/*.h')
if [ ${#program[@]} -eq 0 ]; then
  echo "coverage: git lists no program files (is $root a git clone?)" >&2
  exit 1
fi
python3 "$root/tools/coverage_report.py" "$root" "$root/tools/tables/coverage_exclusions.txt" \
  "$build/coverage-show.txt" "$build/coverage-export.json" "${program[@]}"
