#!/usr/bin/env bash
# Instructions per call of the real-number reading, counted with callgrind:
# scan_double and scan_float over a memory source against std::from_chars,
# on the reading benchmark's short texts, with their line break and at the
# end of the input. Each count is the difference between runs of 1001 and 1
# reads, divided by 1000, so start-up and the loop's set-up drop out; the
# loop's own call costs a few instructions in every column alike.
# Unlike timings, the counts do not depend on the machine's load.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libbenchmark-dev valgrind
build="$root/build-bench"  # the "bench" presets' folder
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench \
  --target physlaw_reading_cost >/dev/null)

count() {  # READER TEXT -> instructions of one read
  local runs=() reads
  for reads in 1 1001; do
    runs+=("$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      "$build/physlaw_reading_cost" "$1" "$reads" "$2" 2>&1 >/dev/null |
      sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')")
  done
  echo $(((runs[1] - runs[0]) / 1000))
}

printf '| %-33s | %11s | %17s | %10s | %16s |\n' text scan_double from_chars_double \
  scan_float from_chars_float
printf '|%s|%s|%s|%s|%s|\n' "-----------------------------------" "-------------" \
  "-------------------" "------------" "------------------"
# The target: no more instructions than std::from_chars on each text.
verdicts=()
for text in '2.516400~' '12345.678e-3~' '1.2345678901234567~' '1234567890.1234567891~' \
  '9007199254740993~' '16777217~' '2.516400' '1.2345678901234567'; do
  label="\"${text%\~}\"$([ "${text%\~}" = "$text" ] && echo ' at the end' || true)"
  sd=$(count scan_double "$text") fd=$(count from_chars_double "$text")
  sf=$(count scan_float "$text") ff=$(count from_chars_float "$text")
  printf '| %-33s | %11s | %17s | %10s | %16s |\n' "$label" "$sd" "$fd" "$sf" "$ff"
  for pair in "double $sd $fd" "float $sf $ff"; do
    set -- $pair
    verdict=$([ "$2" -le "$3" ] && echo "met    " || echo "NOT MET")
    verdicts+=("- $verdict  scan_$1 $label: $2 instructions, from_chars $3")
  done
done
echo
echo "Targets"
printf '%s\n' "${verdicts[@]}"
