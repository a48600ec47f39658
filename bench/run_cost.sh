#!/usr/bin/env bash
# Counts what one whole piped run costs: instructions (callgrind), wall time
# (the median of interleaved runs), peak resident memory, heap allocations,
# write(2) calls and the shared libraries needed, for a Release build of the
# program linked dynamically as distributions ship it
# (build-bench-dynamic/physlaw) and statically (build-bench/physlaw), each
# next to the same dialogue written with C stdio (bench/c_dialogue.c) and the
# floor, a C program that makes only the run's system calls
# (bench/c_floor.c), both compiled with gcc -O2 and linked the same way.
# Prints two tables, each with its targets. Arguments go to
# bench/run_cost.py (`--rounds N`, the timed rounds; 200 by default).
# PHYSLAW_BEFORE_DYNAMIC and PHYSLAW_BEFORE_STATIC may name the same two
# builds of another commit (a plain Release build and one with
# -DPHYSLAW_STATIC=ON): each then runs in its table, second, in the same
# rounds, so that a change is measured side by side.
#
# The counts depend a little on the environment (glibc's start-up reads every
# environment variable) and not at all on the machine's load; the wall times
# do, which is why every program of both tables runs once per round.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libbenchmark-dev gcc libc6-dev valgrind strace time \
  python3 binutils
build="$root/build-bench"  # the "bench" presets' folder
dynamic_build="$root/build-bench-dynamic"

(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
(cd "$root" && cmake --preset bench-dynamic >/dev/null && cmake --build --preset bench-dynamic >/dev/null)
for program in c_dialogue c_floor; do
  gcc -O2 -o "$build/$program" "$root/bench/$program.c"
  gcc -O2 -static -o "$build/${program}_static" "$root/bench/$program.c"
done

# The answers of one typical run: a word, three integers, a symbol, two reals
# and a record number.
answers="$build/run_cost_answers.txt"
printf 'quantum\n17 -295 30\nQ\n2.5164 0.9135\n7\n' >"$answers"

echo "One piped run (no terminal), answers: $(tr '\n' ' ' <"$answers")"
echo "Machine: $(nproc) cores; environment: $(env | wc -l) variables; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
dynamic_before=() static_before=()
[ -z "${PHYSLAW_BEFORE_DYNAMIC:-}" ] ||
  dynamic_before=("physlaw before (dynamic, Release)=$PHYSLAW_BEFORE_DYNAMIC")
[ -z "${PHYSLAW_BEFORE_STATIC:-}" ] ||
  static_before=("physlaw before (static, Release)=$PHYSLAW_BEFORE_STATIC")
python3 "$root/bench/run_cost.py" "$answers" "$@" \
  --table "Linked dynamically (as distributions ship it)" \
  "physlaw (dynamic, Release)=$dynamic_build/physlaw" \
  "${dynamic_before[@]}" \
  "C stdio dialogue (gcc -O2)=$build/c_dialogue" \
  "C floor, the run's system calls (gcc -O2)=$build/c_floor" \
  --table "Linked statically" \
  "physlaw (static, Release)=$build/physlaw" \
  "${static_before[@]}" \
  "C stdio dialogue (gcc -O2 -static)=$build/c_dialogue_static" \
  "C floor, the run's system calls (gcc -O2 -static)=$build/c_floor_static"
