#!/usr/bin/env bash
# Builds the program and its tests for Linux on other processors with
# Debian's cross compilers and runs them under qemu-user:
#   i686     32-bit x86: no __int128 (the portable 128-bit arithmetic), x87
#            floating point
#   aarch64  64-bit Arm: plain char is unsigned
#   s390x    IBM Z: big-endian, plain char is unsigned
# For each: the presets cross-<arch> (cmake/linux-<arch>.cmake) build a
# static physlaw and the test programs, GoogleTest included, and CTest runs
# every test but the exhaustive ones under qemu-<arch>-static, both through
# tools/build_and_test.sh. Then whole
# piped dialogues: each case pipes answers into the program under qemu; it
# must end with status 0, what it prints and the bytes of the data.txt it
# leaves must be what the expectation tool (tools/sources/expect_dialogue, the
# program's own dialogue code built for this machine) gives for the same
# seed, and its standard error what the program built for this machine
# writes. The seed is the second the run started in, so every second from
# the start to the end of the run is accepted.
# Last, a sampled slice of the exhaustive float checks on the 32-bit and the
# big-endian build (one pattern in PHYSLAW_CROSS_EXHAUSTIVE_STRIDE, 200 by
# default).
#
#   bash tools/check_other_processors.sh              # all three
#   bash tools/check_other_processors.sh s390x        # only the ones named
#
# Installs the cross compilers, qemu-user-static and the GoogleTest source
# with apt-get when they are missing (as root).
# Build folders: build-cross-<arch> and build-expect (the expectation tool
# and the program for this machine: the "expect" preset of
# tools/sources/expect_dialogue, shared with tools/check_windows.sh). The cases run
# through tools/dialogue_checks.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_start=$(date +%s)

architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(i686 aarch64 s390x)
exhaustive_architectures=" i686 s390x "
stride="${PHYSLAW_CROSS_EXHAUSTIVE_STRIDE:-200}"

packages=()
for arch in "${architectures[@]}"; do
  case $arch in
    i686 | aarch64 | s390x) packages+=("g++-$arch-linux-gnu") ;;
    *)
      echo "usage: $0 [i686] [aarch64] [s390x]" >&2
      exit 2
      ;;
  esac
done
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" googletest qemu-user-static binutils "${packages[@]}"

cd "$root"
. "$root/tools/dialogue_checks.sh"
build_expectation_tool "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The shared cases, and answers that take the reading and the notation to
# their edges: the extreme integers, a double that a division rounded twice
# would read one unit off, the smallest subnormal, and answers much longer
# than a read window (a 1000-letter word, digits past a 20000-digit real).
answers="$work/answers"
write_answers "$answers"
printf 'newton\n-2147483648 0 +17\n~\n0.000000006481138000 4.9406564584124654e-324\n2\n' \
  >"$answers/edge-numbers"
printf 'kepler\n1 2 3\n!\n1e-46 -1.7976931348623157e308\n14\n' >"$answers/far-exponents"
{
  head -c 1000 /dev/zero | tr '\0' 'w'
  printf '\n0000000000000000000000042 -0000000007 99\n%%\n0.'
  head -c 20000 /dev/zero | tr '\0' '3'
  printf ' 1'
  head -c 5000 /dev/zero | tr '\0' '0'
  printf '.5\n9\n'
} >"$answers/long-answers"
cases=(ordinary number-1 number-15 number-0 number-16 letters letters-in-integers empty
  edge-numbers far-exponents long-answers crlf-answers)

# every_case LABEL FOLDER PROGRAM [OPTION...]: each case, and the ordinary
# one with data.txt a folder, through PROGRAM (in a session of its own: no
# controlling terminal, so the closing key wait returns at once), each in
# FOLDER/NAME, with dialogue_case's OPTIONs.
every_case() {
  local label=$1 folder=$2 program=$3 name
  shift 3
  for name in "${cases[@]}"; do
    dialogue_case "$@" "$label $name" "$folder/$name" "$answers/$name" setsid -w "$program"
  done
  dialogue_case "$@" --setup data-dir "$label ordinary, data.txt a folder" \
    "$folder/ordinary+data-dir" "$answers/ordinary" setsid -w "$program"
}

# same_errors_as_native LABEL DIR RUN: the emulated run wrote to standard
# error what the program built for this machine wrote in the same case.
same_errors_as_native() {
  local native="$work/native/${2##*/}/out.err"
  cmp -s "$2/out.err" "$native" && return
  fail "$1: standard error differs from this machine's"
  diff <(cat -A "$native") <(cat -A "$2/out.err") | head -10 >&2 || true
  return 1
}

# The program built for this machine, once per case: it must give the
# expectation tool's dialogue, and its standard error is the one every build
# must give.
every_case native "$work/native" "$native_program"

# readelf's names for each target, and the byte order it must have.
declare -A machine=([i686]="Intel 80386" [aarch64]="AArch64" [s390x]="IBM S/390")
declare -A byte_order=([i686]="little endian" [aarch64]="little endian" [s390x]="big endian")

timings=()
for arch in "${architectures[@]}"; do
  build="$root/build-cross-$arch"
  # The build and the tests under qemu, as every check builds and tests a
  # preset (tools/build_and_test.sh); the program is then looked at.
  step_start=$(date +%s)
  if bash "$root/tools/build_and_test.sh" "cross-$arch" --no-tests=error >"$work/ctest-$arch.log" 2>&1
  then
    pass "$arch: $(grep -E 'tests passed' "$work/ctest-$arch.log")"
  else
    cat "$work/ctest-$arch.log" >&2
    fail "$arch: the build, or the unit and black-box tests under qemu"
  fi
  test_seconds=$(($(date +%s) - step_start))

  header=$(readelf -hW "$build/physlaw")
  if ! grep -q "Machine:[[:space:]]*${machine[$arch]}" <<<"$header" ||
    ! grep -q "Data:.*${byte_order[$arch]}" <<<"$header"; then
    fail "$arch: physlaw is not a ${machine[$arch]} program, ${byte_order[$arch]}"
  elif readelf -lW "$build/physlaw" | grep -q INTERP; then
    fail "$arch: physlaw is linked dynamically"
  else
    pass "$arch: physlaw is a static ${machine[$arch]} program, ${byte_order[$arch]}"
  fi
  if [ "$arch" = i686 ]; then
    if i686-linux-gnu-g++ -dM -E -x c++ /dev/null | grep -q __SIZEOF_INT128__; then
      fail "i686: the compiler has __int128, so the portable 128-bit arithmetic goes untested"
    else
      pass "i686: no __int128, so the tests run the portable 128-bit arithmetic"
    fi
  fi

  step_start=$(date +%s)
  # The script that the black-box tests start: the program under qemu.
  every_case "$arch" "$work/$arch" "$build/physlaw-emulated" --check same_errors_as_native
  dialogue_seconds=$(($(date +%s) - step_start))

  exhaustive_seconds=-
  if [[ $exhaustive_architectures == *" $arch "* ]]; then
    step_start=$(date +%s)
    if PHYSLAW_EXHAUSTIVE_STRIDE="$stride" ctest --preset "cross-$arch-exhaustive" \
      >"$work/exhaustive-$arch.log" 2>&1; then
      pass "$arch: exhaustive checks, 1/$stride of the patterns"
      grep -E 'patterns \(' "$work/exhaustive-$arch.log" | sed 's/^[0-9]*: /  /'
    else
      cat "$work/exhaustive-$arch.log" >&2
      fail "$arch: exhaustive checks, 1/$stride of the patterns"
    fi
    exhaustive_seconds=$(($(date +%s) - step_start))
  fi
  timings+=("$(printf '%-8s %16s %9s %10s %5s' "$arch" "$test_seconds" \
    "$dialogue_seconds" "$exhaustive_seconds" \
    "$((test_seconds + dialogue_seconds + ${exhaustive_seconds/-/0}))")")
done

echo
echo "seconds  build and tests  dialogues  exhaustive  total   ($(nproc) cores)"
printf '%s\n' "${timings[@]}"
echo "tools/check_other_processors.sh took $(($(date +%s) - script_start)) s"
finish_checks cross
