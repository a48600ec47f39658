#!/usr/bin/env bash
# The reading of real numbers on mixed input: each corpus of
# bench/mixed_corpora.h (about 4 MiB, one number a line) read by scan_double
# and scan_float through the standard input's 256 KiB windows, against
# std::from_chars over the same text. Builds physlaw_mixed_reading with the
# "bench" presets (build-bench/) and prints two tables:
#
# - time: the median nanoseconds per number of RUNS interleaved passes of
#   the four readers in one process (each round in a random order of its
#   own), and the ratio scan / from_chars of the medians;
# - instructions and simulated branch mispredicts per number, from
#   valgrind --tool=cachegrind --branch-sim=yes: each reader on each corpus
#   in a process of its own, less a process that makes the corpus and reads
#   nothing, divided by the numbers. The counts repeat from run to run and
#   do not depend on the machine's load; the times do.
# - the share of numbers that leave the quick way: the calls, counted by
#   valgrind --tool=callgrind, of the function that PHYSLAW_MIXED_GENERAL_WAY
#   names (default compare_with_midpoint, the exact way), per number; it must stay
#   out of line (noinline), or its inlined calls are not counted. When the
#   program has no function of that name the column is left out, with a note.
#
#   bash bench/mixed_reading.sh
#   PHYSLAW_MIXED_RUNS=61 bash bench/mixed_reading.sh   # more rounds (default 31)
#
# Where scan and from_chars read a number differently, the only reason may
# be an exact half-way text (rounded toward zero here, to even there); any
# other difference fails the run. It takes about a minute.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libbenchmark-dev valgrind binutils
build="$root/build-bench"  # the "bench" presets' folder
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench \
  --target physlaw_mixed_reading >/dev/null)
program="$build/physlaw_mixed_reading"
runs="${PHYSLAW_MIXED_RUNS:-31}"
general_way="${PHYSLAW_MIXED_GENERAL_WAY:-compare_with_midpoint}"
# A function of that name, its template arguments or parameters next.
general_way_pattern="(^|::)${general_way}[<(]"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores, $(sed -n 's/^model name[^:]*: *//p' \
  /proc/cpuinfo | head -n 1); load average $(cut -d ' ' -f 1-3 /proc/loadavg); $runs rounds"
echo

"$program" list >"$work/corpora.tsv"
"$program" time "$runs" >"$work/times.tsv"

# counts READER CORPUS: "instructions mispredicts" of one process.
counts() {
  valgrind --tool=cachegrind --cache-sim=no --branch-sim=yes --cachegrind-out-file=/dev/null \
    "$program" count "$1" "$2" 2>&1 >/dev/null | tr -d , | awk '
      /I +refs:/ { instructions = $NF }
      /Mispredicts:/ { for (i = 1; i <= NF; i++) if ($i == "Mispredicts:") mispredicts = $(i + 1) }
      END { if (instructions == "" || mispredicts == "") exit 1; print instructions, mispredicts }'
}

# general_calls READER CORPUS: the calls of the general way in one process.
general_calls() {
  valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
    --callgrind-out-file="$work/callgrind.out" "$program" count "$1" "$2" >/dev/null 2>&1
  awk -v pattern="$general_way_pattern" '
    /^cfn=/ { callee = substr($0, 5) }
    /^calls=/ && callee ~ pattern { split(substr($0, 7), call, " "); calls += call[1] }
    END { print calls + 0 }' "$work/callgrind.out"
}

nm -C "$program" | cut -d ' ' -f 3- >"$work/symbols.txt"
has_general_way=0
if grep -Eq "$general_way_pattern" "$work/symbols.txt"; then
  has_general_way=1
fi

# One line per process: corpus, reader, and its two counts. Each count is
# taken apart from its echo, so that a failed one ends the script.
while IFS=$'\t' read -r corpus _; do
  for reader in none scan_double from_chars_double scan_float from_chars_float; do
    counted=$(counts "$reader" "$corpus")
    echo "$corpus $reader $counted"
  done
  if [ "$has_general_way" = 1 ]; then
    for reader in scan_double scan_float; do
      counted=$(general_calls "$reader" "$corpus")
      echo "$corpus general_$reader $counted 0"
    done
  fi
done <"$work/corpora.tsv" >"$work/counts.txt"

awk -F '\t' -v has_general_way="$has_general_way" -v general_way="$general_way" '
  function commas(n,   text) {
    text = sprintf("%d", n)
    while (text ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]([,]|$)/, ",&", text)
    return text
  }
  function per_number(corpus, reader, column) {
    return (counted[corpus, reader, column] - counted[corpus, "none", column]) / numbers[corpus]
  }
  function instructions(corpus, reader) {
    return commas(per_number(corpus, reader, 1) + 0.5)
  }
  function pair(left, right) {
    return sprintf("%7s : %s", left, right)
  }
  function share(corpus, reader) {
    return sprintf("%.1f %%", 100 * counted[corpus, "general_" reader, 1] / numbers[corpus])
  }
  FILENAME ~ /corpora/ { order[++corpora] = $1; label[$1] = $2; next }
  FILENAME ~ /times/ && FNR == 1 { next }
  FILENAME ~ /times/ {
    numbers[$1] = $2; half_way_double[$1] = $4; other[$1] = $5 + $7; half_way_float[$1] = $6
    ns[$1, "scan_double"] = $8; ns[$1, "from_chars_double"] = $9
    ns[$1, "scan_float"] = $10; ns[$1, "from_chars_float"] = $11; next
  }
  {  # counts: corpus, reader, then the two counts of its process
    split($0, field, " ")
    counted[field[1], field[2], 1] = field[3]; counted[field[1], field[2], 2] = field[4]
  }
  END {
    header = "| corpus | "
    if (has_general_way) header = header "share leaving the quick way (scan_double) | "
    print header "scan_double / from_chars (time) | scan_float / from_chars (time) | instructions per number, scan_double : from_chars | mispredicts per number, scan_double : from_chars |"
    print (has_general_way ? "|---|---:" : "|---") "|---:|---:|---:|---:|"
    for (i = 1; i <= corpora; i++) {
      c = order[i]
      line = "| " label[c] " | "
      if (has_general_way) line = line share(c, "scan_double") " | "
      line = line sprintf("%.2fx | %.2fx | %s | %s |",
        ns[c, "scan_double"] / ns[c, "from_chars_double"],
        ns[c, "scan_float"] / ns[c, "from_chars_float"],
        pair(instructions(c, "scan_double"), instructions(c, "from_chars_double")),
        pair(sprintf("%.1f", per_number(c, "scan_double", 2)),
             sprintf("%.1f", per_number(c, "from_chars_double", 2))))
      print line
    }
    print ""
    header = "| corpus | numbers | scan_double | from_chars | scan_float | from_chars | "
    if (has_general_way) header = header "scan_float leaving the quick way | "
    print header "instructions, scan_float : from_chars | mispredicts, scan_float : from_chars |"
    print "|---|---:|---:|---:|---:|---:|" (has_general_way ? "---:|" : "") "---:|---:|"
    for (i = 1; i <= corpora; i++) {
      c = order[i]
      line = sprintf("| %s | %s | %.1f ns | %.1f ns | %.1f ns | %.1f ns | ", c, commas(numbers[c]),
        ns[c, "scan_double"], ns[c, "from_chars_double"], ns[c, "scan_float"],
        ns[c, "from_chars_float"])
      if (has_general_way) line = line share(c, "scan_float") " | "
      print line sprintf("%s | %s |",
        pair(instructions(c, "scan_float"), instructions(c, "from_chars_float")),
        pair(sprintf("%.1f", per_number(c, "scan_float", 2)),
             sprintf("%.1f", per_number(c, "from_chars_float", 2))))
    }
    print ""
    if (!has_general_way)
      printf "The program has no function %s: the share leaving the quick way is left out (PHYSLAW_MIXED_GENERAL_WAY names the general way).\n", general_way
    failed = 0
    for (i = 1; i <= corpora; i++) {
      c = order[i]
      if (half_way_double[c] + half_way_float[c] > 0)
        printf "%s: %d double and %d float readings differ from from_chars, each the neighbour nearer zero of its even value (half-way texts)\n",
          c, half_way_double[c], half_way_float[c]
      if (other[c] > 0) {
        printf "%s: %d readings differ from from_chars otherwise, or a reader missed numbers\n", c, other[c]
        failed = 1
      }
    }
    exit failed
  }' "$work/corpora.tsv" "$work/times.tsv" "$work/counts.txt"
