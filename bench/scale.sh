#!/usr/bin/env bash
# Streams answers of 1 MiB, 64 MiB and 1 GiB through the whole dialogue and
# prints, for each case and size, the program's throughput and peak resident
# memory next to a plain getc_unlocked byte loop over the same input.
#
#   bash bench/scale.sh                 # builds build-release/ (Release) and runs all
#   bash bench/scale.sh PROGRAM         # measures an existing build of the program
#   PHYSLAW_SCALE_SIZES="1 64" bash bench/scale.sh   # sizes in MiB
#   PHYSLAW_SCALE_CASES="word real" bash bench/scale.sh
#
# Cases (the long part is one answer; the rest of the dialogue follows it):
#   word     one endless word of letters at the string prompt
#   integer  one digit string at the first integer prompt (value 42 mod 2^32)
#   real     one real number at the real-number prompt: 16777217, zeros, a
#            point, zeros, a final 1 and an exponent that brings the point
#            back; just above the tie, so it must read as 16777218
#   space    white space of all six kinds before the first answer
#   random   random bytes (every value but the six white-space bytes, the zero
#            byte and 0x80-0xFF included) as the word at the string prompt
#   noise    random bytes of every value and nothing else; the program takes
#            the few answers it finds and ends, so only the end is checked
# Every run must end with status 0 and print the expected modified record,
# the read-back message for record 7 and the closing message. The program
# runs under setsid, so it has no terminal and the key wait returns at once.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $# -ge 1 ]]; then
  program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
else
  # The "release" presets: the program alone, in build-release/.
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
  program="$root/build-release/physlaw"
fi
. "$root/tools/ensure_packages.sh"
ensure_packages time
sizes="${PHYSLAW_SCALE_SIZES:-1 64 1024}"
cases="${PHYSLAW_SCALE_CASES:-word integer real space random noise}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The input generator, the output check and the baseline reader: one small C
# program, bench/scale_tool.c.
if command -v cc >/dev/null; then
  cc -O2 -Wall -Wextra -Werror -o "$work/scale_tool" "$root/bench/scale_tool.c"
else
  c++ -x c -O2 -Wall -Wextra -Werror -o "$work/scale_tool" "$root/bench/scale_tool.c"
fi
tool="$work/scale_tool"

now() { date +%s%N; }

# Runs `gen CASE BYTES | COMMAND` from a fresh folder; sets `seconds`,
# `peak_kib` and `status` (the command's exit status).
measure() {
  local name="$1" bytes="$2"
  shift 2
  rm -rf "$work/run"
  mkdir "$work/run"
  local start stop
  start="$(now)"
  set +e
  (cd "$work/run" &&
    "$tool" gen "$name" "$bytes" |
    setsid -w /usr/bin/time -f %M -o "$work/peak" "$@" >"$work/output" 2>"$work/errors")
  status=$?
  set -e
  stop="$(now)"
  seconds="$(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')"
  peak_kib="$(tail -n 1 "$work/peak")"
}

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s / 1e6 }'; }

failures=0
printf '%-8s %9s %12s %12s %11s %13s  %s\n' case size "MB/s" "getc MB/s" "peak KiB" "getc peak" result
for name in $cases; do
  lowest_peak=
  highest_peak=
  for mib in $sizes; do
    bytes=$((mib * 1048576))
    measure "$name" "$bytes" "$tool" baseline
    base_rate="$(rate "$bytes" "$seconds")"
    base_peak="$peak_kib"
    measure "$name" "$bytes" "$program"
    result=ok
    if [[ $status -ne 0 ]]; then
      result="status $status"
    elif ! "$tool" check "$name" <"$work/output" 2>"$work/check"; then
      result="wrong output: $(cat "$work/check")"
    elif [[ -s "$work/errors" ]]; then
      result="wrote to standard error"
    fi
    [[ $result == ok ]] || failures=$((failures + 1))
    program_rate="$(rate "$bytes" "$seconds")"
    # The noise case ends after its first answers: no throughput to speak of.
    [[ $name == noise ]] && program_rate="(ends early)"
    printf '%-8s %6d MiB %12s %12s %11s %13s  %s\n' "$name" "$mib" "$program_rate" "$base_rate" \
      "$peak_kib" "$base_peak" "$result"
    [[ -z $lowest_peak || $peak_kib -lt $lowest_peak ]] && lowest_peak=$peak_kib
    [[ -z $highest_peak || $peak_kib -gt $highest_peak ]] && highest_peak=$peak_kib
  done
  # Memory must not grow with the input: every size within 1 MiB.
  if ((highest_peak - lowest_peak > 1024)); then
    echo "$name: peak memory grows with the input ($lowest_peak to $highest_peak KiB)"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
