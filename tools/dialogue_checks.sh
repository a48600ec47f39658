# shellcheck shell=bash
# The case runner of every script that runs whole piped dialogues of a
# program built elsewhere, for another platform or another way
# (tools/check_windows.sh, tools/check_other_processors.sh,
# tools/check_fresh_machine.sh, tools/check_distro_build.sh,
# tools/check_sanitizers.sh under valgrind, tools/package.sh) and compares
# them byte for byte with the expectation tool
# (tools/sources/expect_dialogue): the program's own
# dialogue code, built for this machine, run on a given seed and the same
# answers. Sourced; it defines the answer files, runs a case with a time
# limit, finds the seed in the seconds the run took, shows a readable
# difference when the run is not the expected one, and counts.

# check_prefix: put before every PASS and FAIL line (a caller may set it).
check_prefix=${check_prefix:-}

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "${check_prefix}PASS: $1"
}
fail() {
  failed=$((failed + 1))
  echo "${check_prefix}FAIL: $*" >&2
}

# finish_checks NAME: prints the count and fails when any check failed.
finish_checks() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# The seconds a piped dialogue may take before it counts as hung: the
# slowest one, a long answer under qemu's emulation of IBM Z, takes a few.
dialogue_time_limit=120

# build_expectation_tool ROOT: builds the expectation tool and the program for
# this machine with the "expect" presets of ROOT/tools/sources/expect_dialogue
# (folder ROOT/build-expect) and sets `expect` and `native_program` to them.
# Checks that run at once (CI's lanes) share the folder: each build holds a
# lock on it, so one builds while the others wait and then find it up to
# date. A folder without build.ninja holds at most a failed configure, and
# starts afresh.
build_expectation_tool() {
  local build="$1/build-expect"
  mkdir -p "$build"
  {
    flock 9 &&
      { [ -f "$build/build.ninja" ] || rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"; } &&
      (cd "$1/tools/sources/expect_dialogue" && cmake --preset expect >/dev/null &&
        cmake --build --preset expect)
  } 9>>"$build/.lock"
  expect="$1/build-expect/expect_dialogue"
  # shellcheck disable=SC2034 # for the caller
  native_program="$1/build-expect/physlaw/physlaw"
}

# first_possible_seed: prints the earliest second that a program started from
# now on can take as its seed. The program's clock is the coarse one time()
# reads, which lags the clock `date` reads by up to one timer tick, so a run
# started just after a second turns can still read the second before it.
first_possible_seed() { echo $(($(date +%s) - 1)); }

# The answers of one whole dialogue: the text (with two bytes above 0x7F),
# the three integers, the symbol, the two reals, then the record number.
ordinary() { printf 'caf\xc3\xa9\n-12 300 2147483647\nQ\n2.5164 -0.0000001\n%s\n' "$1"; }

# write_answers FOLDER: the answer files of the checks, one per case, named
# for the case: a whole ordinary dialogue, the same with CR LF line breaks,
# the first and last record number, numbers out of range, letters where
# numbers belong, no input at all, and every answer on one line or each on a
# line of its own.
write_answers() {
  mkdir -p "$1"
  ordinary 7 >"$1/ordinary"
  ordinary 7 | sed 's/$/\r/' >"$1/crlf-answers"
  ordinary 1 >"$1/number-1"
  ordinary 15 >"$1/number-15"
  ordinary 0 >"$1/number-0"
  ordinary 16 >"$1/number-16"
  ordinary abc >"$1/letters"
  printf 'word\nx 2 3\n' >"$1/letters-in-integers"
  : >"$1/empty"
  printf 'hello 1 2 3 x 1.5 2.5\n7\n' >"$1/one-line"
  printf 'caf\xc3\xa9\n-12\n300\n2147483647\nQ\n2.5164\n-0.0000001\n15\n' >"$1/one-per-line"
}

# make_data FOLDER SETUP: data.txt in FOLDER as a case's SETUP says, one the
# program must take as a file that cannot be opened, without waiting:
# "data-dir" a folder, "fifo" a FIFO, "dev-full" and "dev-zero" a symbolic
# link to that device; nothing for no SETUP.
make_data() {
  case $2 in
    data-dir) mkdir "$1/data.txt" ;;
    fifo) mkfifo "$1/data.txt" ;;
    dev-full | dev-zero) ln -s "/dev/${2#dev-}" "$1/data.txt" ;;
  esac
}

# data_kept FOLDER SETUP: the data.txt of a FIFO or link set-up is still what
# it was (a folder set-up is checked by seed_of).
data_kept() {
  case $2 in
    fifo) [ -p "$1/data.txt" ] ;;
    dev-full | dev-zero) [ "$(readlink "$1/data.txt")" = "/dev/${2#dev-}" ] ;;
    *) true ;;
  esac
}

# seed_of OUTPUT FOLDER FIRST LAST ANSWERS SETUP DIR: prints the second from
# FIRST to LAST for which the expectation tool gives OUTPUT and the data.txt
# in FOLDER (its seed-window search, the one the tests use), running the
# tool in DIR/search; fails when there is none, and then leaves the
# expectation of FIRST in DIR/expected-FIRST for the diff. SETUP "data-dir"
# means that data.txt was a folder in the run's working directory.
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

# quiet_standard_error LABEL DIR RUN: a --check for dialogue_case: the run
# wrote nothing to standard error (a sanitizer's or valgrind's report, a
# loader's warning).
quiet_standard_error() {
  [ ! -s "$2/out.err" ] && return
  fail "$1: wrote to standard error (below)"
  head -n 40 "$2/out.err" >&2
  return 1
}

# dialogue_case [OPTION...] LABEL DIR ANSWERS COMMAND...
# Runs COMMAND in the run folder with ANSWERS on standard input, standard
# output to DIR/out and standard error to DIR/out.err, bounded by
# dialogue_time_limit; the run must end with status 0, and what it printed
# and the data.txt it left must be what the expectation tool gives for one
# second of the run. Counts one PASS or one FAIL named LABEL; a FAIL shows
# the run's last errors, or the difference from the expectation of the
# run's first second (every byte visible) and whether data.txt differs.
#   --run FOLDER      where COMMAND runs and data.txt is (default DIR/run);
#                     a data.txt there from before is removed first
#   --setup SETUP     data.txt as make_data makes it
#   --expect ANSWERS  the answers the expectation tool gets (default ANSWERS)
#   --search FOLDER   where the expectation tool runs (default DIR)
#   --time-limit S    another limit, for a COMMAND that does more than run
#                     the program (its caller says why)
#   --check FUNCTION  called as FUNCTION LABEL DIR RUN before the comparison;
#                     it may rewrite DIR/out, and when it returns non-zero
#                     it has counted its own FAIL and the case ends there
dialogue_case() {
  local run="" setup="" expected_answers="" search="" limit=$dialogue_time_limit check=""
  while [ $# -gt 0 ]; do
    case $1 in
      --run) run=$2 ;;
      --setup) setup=$2 ;;
      --expect) expected_answers=$2 ;;
      --search) search=$2 ;;
      --time-limit) limit=$2 ;;
      --check) check=$2 ;;
      *) break ;;
    esac
    shift 2
  done
  local label=$1 dir=$2 answers=$3
  shift 3
  run=${run:-$dir/run}
  expected_answers=${expected_answers:-$answers}
  search=${search:-$dir}
  mkdir -p "$dir" "$run" "$search"
  rm -rf "${run:?}/data.txt"
  make_data "$run" "$setup"

  local first last status=0 seed
  first=$(first_possible_seed)
  # Descriptors above 2 are not handed on: a program left running must not
  # hold the caller's own output open.
  (cd "$run" && timeout "$limit" "$@" <"$answers" >"$dir/out" 2>"$dir/out.err" 3>&- 4>&-) ||
    status=$?
  last=$(date +%s)
  if [ "$status" -ne 0 ]; then
    tail -n 25 "$dir/out.err" >&2
    if [ "$status" = 124 ]; then
      fail "$label: no end within $limit s (its errors above)"
    else
      fail "$label: ended with status $status (its errors above)"
    fi
    return
  fi
  if [ -n "$check" ] && ! "$check" "$label" "$dir" "$run"; then return; fi
  if ! data_kept "$run" "$setup"; then
    fail "$label: data.txt was changed ($(ls -l "$run/data.txt"))"
    return
  fi
  # The expectation of a FIFO or a device is that of a folder: each is a
  # file that cannot be opened.
  local data_folder=$run expected_setup=$setup
  if [ -n "$setup" ] && [ "$setup" != data-dir ]; then
    data_folder="$dir/as-folder"
    mkdir -p "$data_folder/data.txt"
    expected_setup=data-dir
  fi
  if seed=$(seed_of "$dir/out" "$data_folder" "$first" "$last" "$expected_answers" \
    "$expected_setup" "$search"); then
    pass "$label (seed $seed, $((last - first)) s)"
    return
  fi
  fail "$label: differs from the expectation (seeds $first to $last)"
  diff <(cat -A "$search/expected-$first/out") <(cat -A "$dir/out") | head -n 20 >&2 || true
  # (A FIFO or a device is not compared: cmp would wait on it or read on.)
  [ -n "$setup" ] || cmp "$search/expected-$first/data.txt" "$run/data.txt" >&2 || true
}
