#!/usr/bin/env bash
# Builds the benchmarks in Release (the "bench" presets, build-bench/) and
# prints the table of
# medians with the ratios: the notation against snprintf and std::to_chars,
# the real-number reading against strtod/strtof and std::from_chars.
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=notation).
# PHYSLAW_BENCH_REPETITIONS (default 9) and PHYSLAW_BENCH_MIN_TIME (seconds
# per repetition, default 0.05) trade time for steadier medians. The
# repetitions of all benchmarks run in a random order, interleaved, so that
# a reader and the one it is compared with meet the same load of a shared
# machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libbenchmark-dev python3
build="$root/build-bench"

(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)

results="$build/bench_results.json"
"$build/physlaw_bench" --benchmark_repetitions="${PHYSLAW_BENCH_REPETITIONS:-9}" \
  --benchmark_min_time="${PHYSLAW_BENCH_MIN_TIME:-0.05}" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results" --benchmark_out_format=json "$@" >"$build/bench_console.txt" 2>&1 ||
  { cat "$build/bench_console.txt" >&2; exit 1; }
python3 "$root/bench/report.py" "$results"
