#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with the "fuzz" presets in build-fuzz/
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for the given number of
# seconds (default 60), all at once, over a copy of its seed corpus in
# fuzz/corpus/<target>/, so the committed corpus stays as it is. Fails when
# any target finds a crash, a hang, a leak or a mismatch; the input that did
# it is kept in build-fuzz/findings/<target>/.
#
#   bash tools/fuzz.sh          # about one minute, as CI runs it
#   bash tools/fuzz.sh 3600     # a longer run: one hour, every target at once
#
# Extra arguments after the seconds go to every fuzzer (e.g. -max_len=65536).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

seconds="${1:-60}"
shift || true
build="$root/build-fuzz"  # the "fuzz" presets' folder
targets=(console_fuzzer record_file_fuzzer notation_fuzzer real_conversion_fuzzer)

(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz)

work="$(mktemp -d)"
# The files the targets write go to memory where it can be had: the record
# file target rewrites its file for every input.
scratch="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$work" "$scratch"' EXIT
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp -R "$root/fuzz/corpus/$target/." "$work/$target/corpus/"
  dictionary=()
  [ -f "$root/fuzz/$target.dict" ] && dictionary=("-dict=$root/fuzz/$target.dict")
  # TMPDIR: the temporary files a target makes are removed, even after a crash.
  mkdir -p "$scratch/$target"
  # -timeout: an input that takes seconds is a hang (or quadratic) and fails.
  (cd "$work/$target" &&
    TMPDIR="$scratch/$target" "$build/fuzz/$target" -max_total_time="$seconds" \
      -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/$target/findings/" "${dictionary[@]}" "$@" corpus >log.txt 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target/log.txt" | grep -o '[0-9]*$' || true)"
    echo "$target: passed, ${runs:-?} inputs in ${seconds} s"
  else
    failed=1
    echo "$target: FAILED" >&2
    tail -n 60 "$work/$target/log.txt" >&2
    mkdir -p "$build/findings/$target"
    cp -R "$work/$target/findings/." "$build/findings/$target/"
    echo "inputs kept in $build/findings/$target/" >&2
  fi
done
exit "$failed"
