#!/usr/bin/env bash
# Counts what one whole piped run costs: instructions (callgrind), peak
# resident memory, heap allocations and write(2) calls, for a Release build of
# the program (static, build-bench/physlaw) next to the same dialogue written
# with C stdio (bench/c_dialogue.c) and a C hello world, both compiled with
# gcc -O2 and linked dynamically as a developer would. Prints one table.
#
# The counts depend a little on the environment (glibc's start-up reads every
# environment variable) and not at all on the machine's load.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libbenchmark-dev gcc libc6-dev valgrind strace time \
  python3 binutils
build="$root/build-bench"  # the "bench" presets' folder

(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
gcc -O2 -o "$build/c_dialogue" "$root/bench/c_dialogue.c"
gcc -O2 -o "$build/c_hello" "$root/bench/c_hello.c"

# The answers of one typical run: a word, three integers, a symbol, two reals
# and a record number.
answers="$build/run_cost_answers.txt"
printf 'quantum\n17 -295 30\nQ\n2.5164 0.9135\n7\n' >"$answers"

echo "One piped run (setsid, no terminal), answers: $(tr '\n' ' ' <"$answers")"
echo "Machine: $(nproc) cores; environment: $(env | wc -l) variables"
echo
python3 "$root/bench/run_cost.py" "$answers" \
  "physlaw (static, Release)=$build/physlaw" \
  "C stdio dialogue (gcc -O2)=$build/c_dialogue" \
  "C hello world (gcc -O2)=$build/c_hello"
