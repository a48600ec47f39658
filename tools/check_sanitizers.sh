#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (the
# "sanitize" preset: clang, Debug, build-sanitize/) and runs the whole default
# test suite, unit and black-box, under them (tools/build_and_test.sh): any
# report fails the run. Then
# runs whole piped dialogues of the normal program under valgrind memcheck
# (the "valgrind" preset: linked dynamically, in build-valgrind/, since
# memcheck cannot follow the allocator of a static one): no errors and no
# leaks, and each dialogue byte for byte the expectation tool's
# (tools/dialogue_checks.sh; the tool is built in build-expect/).
# Extra arguments go to ctest, e.g. `-R Dialogue`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" libgtest-dev clang libclang-rt-14-dev valgrind

valgrind_build="$root/build-valgrind"  # the "valgrind" preset's folder
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT

# LeakSanitizer needs to stop the process's threads with ptrace, which some
# sandboxes forbid: check that it works before asking for it.
leaks=1
printf 'int main() { return 0; }\n' >"$reports/probe.cpp"
clang++ -fsanitize=address "$reports/probe.cpp" -o "$reports/probe"
if ! ASAN_OPTIONS=detect_leaks=1 "$reports/probe" >/dev/null 2>&1; then
  leaks=0
  echo "LeakSanitizer does not work here: running without leak detection" >&2
fi
rm -f "$reports/probe" "$reports/probe.cpp"

# Every report also goes to a file of its own (log_path), so that a report
# from a program a test started fails this run even if that test ignored it.
# Tests may run the program as an unprivileged user: anyone may write there.
chmod 1777 "$reports"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=$leaks:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="log_path=$reports/lsan"

status=0
bash "$root/tools/build_and_test.sh" --packages "clang libclang-rt-14-dev" sanitize "$@" || status=1
if compgen -G "$reports/*san*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$reports"/*san* >&2
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

(cd "$root" && cmake --preset valgrind >/dev/null && cmake --build --preset valgrind)
# The plain dynamic build, as distributions ship it, needs the C library alone.
bash "$root/tools/check_needed.sh" "$valgrind_build/physlaw"
# Whole piped dialogues under memcheck, through tools/dialogue_checks.sh:
# each must be byte for byte the expectation tool's, with no error, no leak
# and nothing on standard error. Each runs in a new session, so that the key
# wait finds no terminal and returns.
check_prefix="valgrind memcheck: "
. "$root/tools/dialogue_checks.sh"
build_expectation_tool "$root" >"$reports/expect.log" 2>&1 ||
  { cat "$reports/expect.log" >&2; exit 1; }
write_answers "$reports/answers"
# Every answer on one line, every answer on a line of its own, and no input.
for name in one-line one-per-line empty; do
  dialogue_case --check quiet_standard_error "$name" "$reports/memcheck/$name" \
    "$reports/answers/$name" setsid -w valgrind -q --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=all --errors-for-leak-kinds=all --track-origins=yes \
    "$valgrind_build/physlaw"
done
finish_checks "valgrind memcheck"
