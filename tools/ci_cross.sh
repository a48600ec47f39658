#!/usr/bin/env bash
# Builds the program and its tests for Linux on other processors with
# Debian's cross compilers and runs them under qemu-user:
#   i686     32-bit x86: no __int128 (the portable 128-bit arithmetic), x87
#            floating point
#   aarch64  64-bit Arm: plain char is unsigned
#   s390x    IBM Z: big-endian, plain char is unsigned
# For each: the presets cross-<arch> (cmake/linux-<arch>.cmake) build a
# static physlaw and the test programs, GoogleTest included, and CTest runs
# every test but the exhaustive ones under qemu-<arch>-static. Then whole
# piped dialogues: each case pipes answers into the program under qemu and
# compares what it prints, the bytes of the data.txt it leaves and its exit
# status with the expectation tool (tools/expect_dialogue, the program's own
# dialogue code built for this machine) for the same seed, and with the
# program built for this machine. The seed is the second the run started
# in, so every second from the start to the end of the run is accepted.
# Last, a sampled slice of the exhaustive float checks on the 32-bit and the
# big-endian build (one pattern in PHYSLAW_CROSS_EXHAUSTIVE_STRIDE, 200 by
# default).
#
#   bash tools/ci_cross.sh              # all three
#   bash tools/ci_cross.sh s390x        # only the ones named
#
# Installs the cross compilers, qemu-user-static and the GoogleTest source
# with apt-get when they are missing (as root).
# Build folders: build-cross-<arch> and build-windows-expect (the expectation
# tool and the program for this machine: the "expect" preset of
# tools/expect_dialogue, shared with tools/ci_windows.sh).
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
# The expectation tool is a project of its own, with its own preset.
expect_build="$root/build-windows-expect"
(cd tools/expect_dialogue && cmake --preset expect >/dev/null && cmake --build --preset expect)
expect="$expect_build/expect_dialogue"
native_program="$expect_build/physlaw/physlaw"
. "$root/tools/dialogue_checks.sh"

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
ordinary 7 | sed 's/$/\r/' >"$answers/crlf-answers"
cases=(ordinary number-1 number-15 number-0 number-16 letters letters-in-integers empty
  edge-numbers far-exponents long-answers crlf-answers)

# run_case PROGRAM DIR NAME SETUP: runs PROGRAM on the answers of case NAME
# in DIR/run, with data.txt a folder there for SETUP "data-dir" (so that the
# program cannot open it), in a session of its own (no controlling terminal,
# so the closing key wait returns at once), bounded by `timeout`; standard
# output goes to DIR/out, standard error to DIR/out.err. Sets the caller's
# `first` and `last` (the seconds it ran in) and `status` (its exit status).
run_case() {
  mkdir -p "$2/run"
  [ "$4" = data-dir ] && mkdir "$2/run/data.txt"
  first=$(first_possible_seed)
  status=0
  (cd "$2/run" && timeout 120 setsid -w "$1" <"$answers/${3%%+*}" >"$2/out" 2>"$2/out.err") ||
    status=$?
  last=$(date +%s)
}

# The program built for this machine, once per case: its output must be the
# expectation tool's, and its exit status is the one every build must give.
# native_case NAME [data-dir]
native_case() {
  local name=$1 setup=${2:-} first last status
  local dir="$work/native/$name"
  run_case "$native_program" "$dir" "$name" "$setup"
  echo "$status" >"$dir/status"
  if [ "$status" = 124 ]; then
    fail "native $name: the program hung"
  elif ! seed_of "$dir/out" "$dir/run" "$first" "$last" "$answers/${name%%+*}" "$setup" \
    "$dir" >/dev/null; then
    fail "native $name: the program differs from the expectation tool"
  fi
}

# cross_case ARCH PROGRAM NAME [data-dir]
cross_case() {
  local arch=$1 program=$2 name=$3 setup=${4:-} first last status native_status seed
  local dir="$work/$arch/$name"
  run_case "$program" "$dir" "$name" "$setup"
  native_status=$(cat "$work/native/$name/status")
  if [ "$status" = 124 ]; then
    fail "$arch $name: the program hung"
  elif [ "$status" != "$native_status" ]; then
    fail "$arch $name: exit status $status, on this machine $native_status"
  elif ! cmp -s "$dir/out.err" "$work/native/$name/out.err"; then
    fail "$arch $name: standard error differs from this machine's"
    diff <(cat -A "$work/native/$name/out.err") <(cat -A "$dir/out.err") | head -10 >&2 || true
  elif seed=$(seed_of "$dir/out" "$dir/run" "$first" "$last" "$answers/${name%%+*}" "$setup" \
    "$dir"); then
    pass "$arch $name (seed $seed, status $status)"
  else
    fail "$arch $name: differs from the expectation (seeds $first to $last)"
    diff <(cat -A "$dir/expected-$first/out") <(cat -A "$dir/out") | head -20 >&2 || true
    cmp "$dir/expected-$first/data.txt" "$dir/run/data.txt" >&2 || true
  fi
}

for name in "${cases[@]}"; do
  native_case "$name"
done
native_case ordinary+data-dir data-dir

# readelf's names for each target, and the byte order it must have.
declare -A machine=([i686]="Intel 80386" [aarch64]="AArch64" [s390x]="IBM S/390")
declare -A byte_order=([i686]="little endian" [aarch64]="little endian" [s390x]="big endian")

timings=()
for arch in "${architectures[@]}"; do
  build="$root/build-cross-$arch"
  step_start=$(date +%s)
  cmake --preset "cross-$arch" >/dev/null
  cmake --build --preset "cross-$arch"
  build_seconds=$(($(date +%s) - step_start))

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
  if ctest --preset "cross-$arch" --no-tests=error -j "$(nproc)" >"$work/ctest-$arch.log" 2>&1; then
    pass "$arch: $(grep -E 'tests passed' "$work/ctest-$arch.log")"
  else
    cat "$work/ctest-$arch.log" >&2
    fail "$arch: unit and black-box tests under qemu"
  fi
  test_seconds=$(($(date +%s) - step_start))

  step_start=$(date +%s)
  # The script that the black-box tests start: the program under qemu.
  program="$build/physlaw-emulated"
  for name in "${cases[@]}"; do
    cross_case "$arch" "$program" "$name"
  done
  cross_case "$arch" "$program" ordinary+data-dir data-dir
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
  timings+=("$(printf '%-8s %5s %6s %9s %10s %5s' "$arch" "$build_seconds" "$test_seconds" \
    "$dialogue_seconds" "$exhaustive_seconds" \
    "$((build_seconds + test_seconds + dialogue_seconds + ${exhaustive_seconds/-/0}))")")
done

echo
echo "seconds  build  tests  dialogues  exhaustive  total   ($(nproc) cores)"
printf '%s\n' "${timings[@]}"
echo "tools/ci_cross.sh took $(($(date +%s) - script_start)) s"
echo "cross: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
