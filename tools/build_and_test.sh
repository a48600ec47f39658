#!/usr/bin/env bash
# Configures one preset of CMakePresets.json, builds it and runs its tests
# with the test preset of the same name. Every check that builds a preset
# and runs its tests goes through here (tools/test.sh, check_slow_paths.sh,
# exhaustive.sh, check_sanitizers.sh, check_under_load.sh), so that they
# all install, clean and run the same way:
#
#   bash tools/build_and_test.sh [OPTION...] PRESET [CTEST_ARGUMENT...]
#
#   --packages "P..."  Debian packages the preset needs beyond the build
#                      packages, GoogleTest and strace (e.g. clang)
#   --runs N           runs the tests N times in a row, every run even after
#                      a failed one; fails when any run failed (default 1)
#   --load K           while the tests run, K busy processes per core load
#                      the machine (started after the build, ended on exit)
#
# strace is always installed: the black-box tests inject faults into the
# program's system calls through it, and skip those cases without it.
# The preset's folder (build/ for "default", build-PRESET for every other
# one) that holds no build.ninja holds at most a failed or interrupted
# configure: its cache is dropped, so that it cannot keep the next configure
# failing (tools/run.sh treats build/ the same way).
# The tests run on every core unless CTEST_PARALLEL_LEVEL says otherwise.
# When a run fails, the whole log of every failed test is printed after
# that run, beside what ctest --output-on-failure printed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  echo "usage: $0 [--packages \"P...\"] [--runs N] [--load K] PRESET [CTEST_ARGUMENT...]" >&2
  exit 2
}
extra_packages=() runs=1 load=0
while [ $# -gt 0 ]; do
  case $1 in
    --packages) [ $# -ge 2 ] || usage; read -ra extra_packages <<<"$2"; shift 2 ;;
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage; runs=$2; shift 2 ;;
    --load) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage; load=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
preset=$1
shift

. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libgtest-dev strace "${extra_packages[@]}"
cd "$root"
build="$root/build-$preset"
[ "$preset" != default ] || build="$root/build"
[ -f "$build/build.ninja" ] || rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"

log=$(mktemp)
load_pids=()
# stop_load: ends the busy processes and a running ctest that this script
# started, by their ids.
ctest_pid=""
stop_load() {
  [ -z "$ctest_pid" ] || kill "$ctest_pid" 2>/dev/null || true
  [ ${#load_pids[@]} -eq 0 ] || kill "${load_pids[@]}" 2>/dev/null || true
  [ ${#load_pids[@]} -eq 0 ] || wait "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}
trap 'stop_load; rm -f "$log"' EXIT
# A signal ends the script through its exit, so the busy processes end too.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

cmake --preset "$preset" </dev/null >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
cmake --build --preset "$preset" </dev/null

export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
if [ "$load" -gt 0 ]; then
  for _ in $(seq $((load * $(nproc)))); do
    bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
  echo "build and test: ${#load_pids[@]} busy processes on $(nproc) cores"
fi

# failed_logs: the part of CTest's log of the last run that each failed
# test wrote, whole.
failed_logs() {
  local temporary="$build/Testing/Temporary" name
  [ -f "$temporary/LastTestsFailed.log" ] || return 0
  while IFS=: read -r _ name; do
    echo "----- the whole log of $name -----"
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Testing: / { inside = ($3 == name) }
      inside' "$temporary/LastTest.log"
  done <"$temporary/LastTestsFailed.log"
}

failed_runs=0
for run in $(seq "$runs"); do
  [ "$runs" -eq 1 ] || echo "=== tests of $preset, run $run of $runs ==="
  start=$(date +%s)
  # (CTest leaves the list of an earlier run's failures when none fail.)
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  # In the background and waited for, so that a signal to this script ends
  # it (and its busy processes) at once.
  ctest --preset "$preset" --output-on-failure "$@" </dev/null &
  ctest_pid=$!
  if wait "$ctest_pid"; then
    ctest_pid=""
    [ "$runs" -eq 1 ] || echo "run $run of $runs passed in $(($(date +%s) - start)) s"
  else
    ctest_pid=""
    failed_runs=$((failed_runs + 1))
    echo "run $run of $runs FAILED in $(($(date +%s) - start)) s" >&2
    failed_logs >&2
  fi
done
stop_load
[ "$runs" -eq 1 ] || echo "build and test: $preset, $((runs - failed_runs)) of $runs runs passed"
[ "$failed_runs" -eq 0 ]
