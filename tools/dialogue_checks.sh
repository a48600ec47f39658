# shellcheck shell=bash
# Sourced by the scripts that run whole piped dialogues of a program built
# for another platform (tools/ci_windows.sh, tools/ci_cross.sh) and compare
# them byte for byte with the expectation tool (tools/expect_dialogue): the
# program's own dialogue code, built for this machine, run on a given seed and
# the same answers. The caller sets `expect` to the tool's path.

# first_possible_seed: prints the earliest second that a program started from
# now on can take as its seed. The program's clock is the coarse one time()
# reads, which lags the clock `date` reads by up to one timer tick, so a run
# started just after a second turns can still read the second before it.
first_possible_seed() { echo $(($(date +%s) - 1)); }

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "PASS: $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*" >&2
}

# The answers of one whole dialogue: the text (with two bytes above 0x7F),
# the three integers, the symbol, the two reals, then the record number.
ordinary() { printf 'caf\xc3\xa9\n-12 300 2147483647\nQ\n2.5164 -0.0000001\n%s\n' "$1"; }

# write_answers FOLDER: the answer files that every platform runs, one per
# case, named for the case: a whole ordinary dialogue, the first and last
# record number, numbers out of range, letters where numbers belong, and no
# input at all.
write_answers() {
  mkdir -p "$1"
  ordinary 7 >"$1/ordinary"
  ordinary 1 >"$1/number-1"
  ordinary 15 >"$1/number-15"
  ordinary 0 >"$1/number-0"
  ordinary 16 >"$1/number-16"
  ordinary abc >"$1/letters"
  printf 'word\nx 2 3\n' >"$1/letters-in-integers"
  : >"$1/empty"
}

# seed_of OUTPUT FOLDER FIRST LAST ANSWERS SETUP DIR: prints the second from
# FIRST to LAST for which the expectation tool gives OUTPUT and the data.txt
# in FOLDER (its seed-window search, the one the tests use); fails when there
# is none, and then leaves the expectation of FIRST in DIR/expected-FIRST for
# the diff. SETUP "data-dir" means that data.txt was a folder in the run's
# working directory.
seed_of() {
  local output=$1 folder=$2 first=$3 last=$4 expected_answers=$5 setup=$6 dir=$7
  local search="$dir/search" expected="$dir/expected-$first"
  mkdir -p "$search" "$expected"
  [ "$setup" = data-dir ] && mkdir -p "$search/data.txt" "$expected/data.txt"
  if (cd "$search" && "$expect" --find-seed "$first" "$last" "$output" "$folder" \
    <"$expected_answers"); then
    return 0
  fi
  (cd "$expected" && "$expect" "$first" <"$expected_answers" >"$expected/out")
  return 1
}
