#!/usr/bin/env bash
# The exhaustive checks: the notation of all 2^32 single-precision bit
# patterns and the read-back of every float's shortest text, on every core.
# Builds and runs them with the "exhaustive" presets, through
# tools/build_and_test.sh: a Release build in build-exhaustive/ and the CTest
# label "exhaustive" (which the default test command leaves out).
#
#   bash tools/exhaustive.sh        # every pattern
#   bash tools/exhaustive.sh 10     # a tenth of them, spread over all patterns
#
# PHYSLAW_EXHAUSTIVE_THREADS limits the threads (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fraction="${1:-1}"
if ! [[ $fraction =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [k]   (checks 1/k of the patterns; default 1: all)" >&2
  exit 2
fi
start=$(date +%s)
status=0
PHYSLAW_EXHAUSTIVE_STRIDE="$fraction" bash "$root/tools/build_and_test.sh" exhaustive || status=$?
echo "exhaustive checks, 1/$fraction of the patterns: $(($(date +%s) - start)) s with the build," \
  "status $status"
exit "$status"
