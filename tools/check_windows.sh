#!/usr/bin/env bash
# Builds the Windows program (physlaw.exe, cross-compiled with mingw-w64) and
# runs its black-box checks under Wine, headless: each case pipes answers into
# physlaw.exe and compares what it prints (CR LF turned back into LF) and the
# bytes of the data.txt it leaves with what the program's own dialogue code
# gives for the same seed and answers on this machine. The seed is the second
# the run started in, so every second from the start to the end of the Wine
# run is accepted. The same cases run through the Linux program too, which
# keeps the expectation tool honest. Standard input is redirected and there
# is no console, so the closing key wait must return at once: every run is
# bounded by `timeout` and a hang fails the case. Then the console cases:
# standard input from a terminal (tmux), where Wine gives the program a
# console and the key wait must last until a key is sent.
#
# Installs mingw-w64, Wine, tmux and strace (for a read error injected into
# physlaw.exe) with apt-get when they are missing (as root).
# Build folders: build-windows (the "windows" presets) and build-expect (the
# expectation tool and the Linux program: the "expect" presets of
# tools/sources/expect_dialogue). The cases run through tools/dialogue_checks.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_start=$(date +%s)
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64 wine wine64 tmux strace

. "$root/tools/dialogue_checks.sh"
windows_build="$root/build-windows"
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows
build_expectation_tool "$root"
exe="$windows_build/physlaw.exe"

# The executable must need nothing beyond the DLLs of every Windows.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "physlaw.exe imports: $(echo $imports)"
if unexpected=$(echo "$imports" | grep -viE '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'); then
  fail "imports only system DLLs (also imports: $(echo $unexpected))"
else
  pass "imports only system DLLs"
fi

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  tmux -L "physlaw-ci-windows-$$" kill-server >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private prefix, made once; the server stays up for all the runs.
boot_start=$(date +%s)
mkdir -p "$WINEPREFIX"
wineserver -p
# Making the prefix is no dialogue: the first start of Wine on a machine may
# take minutes, so it has a limit of its own.
timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  fail "wineboot"
  exit 1
}
echo "Wine prefix ready in $(($(date +%s) - boot_start)) s"

# crlf_console LABEL DIR RUN: every line break physlaw.exe wrote is CR LF on
# the console; DIR/out then gets them turned back into LF for the comparison.
crlf_console() {
  mv "$2/out" "$2/out.raw"
  to_lf "$2/out.raw" "$2/out" && return
  fail "$1: a line break without CR on the console"
  return 1
}

# to_lf RAW OUT: every line break on the console is CR LF (fails on a bare
# LF); OUT gets RAW with CR LF turned back into LF for the comparison.
to_lf() {
  if perl -0777 -ne 'exit(/(?<!\r)\n/ ? 0 : 1)' "$1"; then return 1; fi
  perl -0777 -pe 's/\r\n/\n/g' "$1" >"$2"
}

# windows_case NAME ANSWERS [SETUP [EXPECTED_ANSWERS]]: the case through
# physlaw.exe under Wine and through the Linux program.
windows_case() {
  local name=$1 answers=$2 setup=${3:-} expected_answers=${4:-$2}
  dialogue_case --setup "$setup" --expect "$expected_answers" --check crlf_console \
    "$name" "$work/cases/$name/windows" "$answers" wine "$exe"
  dialogue_case --setup "$setup" --expect "$expected_answers" \
    "linux $name" "$work/cases/$name/linux" "$expected_answers" setsid -w "$native_program"
}

# full_disk LABEL DIR RUN: the failed write is reported in place of
# "*** Done ***", and data.txt stays an empty file.
full_disk() {
  if [ ! -f "$3/data.txt" ] || [ -s "$3/data.txt" ]; then
    fail "$1: data.txt is not left as an empty file"
  elif ! grep -qF 'Unable to write file' "$2/out"; then
    fail "$1: the failed write was not reported"
    tail -c 200 "$2/out" >&2
  else
    return 0
  fi
  return 1
}
windows_full_disk() {
  crlf_console "$@" && full_disk "$@"
}

# A full disk: the working directories lie on a small tmpfs that is full
# before the run (root only). The write of data.txt fails, so "Unable to
# write file" takes the place of "*** Done ***" and the run ends there, with
# data.txt left empty. The seed search runs on the same full disk, so the
# program's own dialogue code meets the same failure.
full_disk_case() {
  local name=full-disk dir="$work/cases/full-disk"
  local disk="$dir/disk"
  mkdir -p "$disk"
  if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=64k tmpfs "$disk" 2>/dev/null; then
    echo "SKIP: $name (needs root and a tmpfs mount)"
    return
  fi
  mkdir -p "$disk/windows" "$disk/linux" "$disk/check-windows" "$disk/check-linux"
  head -c 1048576 /dev/zero >"$disk/filler" 2>/dev/null || true
  dialogue_case --run "$disk/windows" --search "$disk/check-windows" --check windows_full_disk \
    "$name" "$dir/windows" "$answers/ordinary" wine "$exe"
  dialogue_case --run "$disk/linux" --search "$disk/check-linux" --check full_disk \
    "linux $name" "$dir/linux" "$answers/ordinary" setsid -w "$native_program"
  umount "$disk"
}

# read_failure LABEL DIR RUN: "Unable to read file" takes the place of the
# record. DIR/out then gets, in place of that message, the one of a bad
# record number: that run shows the same dialogue before it and leaves the
# same data.txt, and the expectation tool gives it.
read_failure() {
  crlf_console "$@" || return 1
  local failure='*** Unable to read file ".\data.txt".Press a key to terminate the program... ***'
  local bad_number='*** You entered unexpected number. Press a key to terminate the program... ***'
  if [ "$(tail -c ${#failure} "$2/out")" != "$failure" ]; then
    fail "$1: physlaw.exe did not report the failed read"
    tail -c 200 "$2/out" >&2
    return 1
  fi
  { head -c -${#failure} "$2/out" && printf '%s' "$bad_number"; } >"$2/out.as-bad-number"
  mv "$2/out.as-bad-number" "$2/out"
}

# A failing disk under the read-back: strace makes the first read of
# data.txt fail with EIO (Wine reads a file with read or pread64 in the
# program's own process).
read_error_case() {
  local name=read-error dir="$work/cases/read-error" folder
  if ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: $name (strace cannot trace here)"
    return
  fi
  mkdir -p "$dir/run"
  folder=$(realpath "$dir/run")
  dialogue_case --run "$folder" --expect "$answers/number-0" --check read_failure \
    "$name" "$dir" "$answers/ordinary" \
    strace -f -qq -o /dev/null -P data.txt -P "$folder/data.txt" -e trace=read,pread64 \
    -e inject=read:error=EIO:when=1 -e inject=pread64:error=EIO:when=1 wine "$exe"
}

# data.txt held open by another Windows program that shuts others out (no
# sharing): physlaw.exe tries the open again within its patience of five
# seconds, measured on the system's tick count. hold.exe opens data.txt,
# says "held" and keeps it for the milliseconds given; held-run.sh starts it
# in the run's folder, waits until it holds the file, then runs physlaw.exe
# and notes how many milliseconds that took.
cat >"$work/hold.c" <<'HOLD'
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
int main(int argc, char** argv) {
  HANDLE file = CreateFileA("data.txt", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (argc != 2 || file == INVALID_HANDLE_VALUE) return 1;
  printf("held\n");
  fflush(stdout);
  Sleep((DWORD)atoi(argv[1]));
  CloseHandle(file);
  return 0;
}
HOLD
x86_64-w64-mingw32-gcc -O2 -o "$work/hold.exe" "$work/hold.c"
held_runner="$work/held-run.sh"
cat >"$held_runner" <<'RUNNER'
#!/usr/bin/env bash
# held-run.sh HOLD_EXE MILLISECONDS PHYSLAW_EXE NOTES_FOLDER
wine "$1" "$2" </dev/null >"$4/holder.out" 2>/dev/null 3>&- 4>&- &
holder=$!
for _ in $(seq 600); do
  grep -q held "$4/holder.out" 2>/dev/null && break
  sleep 0.1
done
start=$(date +%s%N)
status=0
wine "$3" || status=$?
echo $((($(date +%s%N) - start) / 1000000)) >"$4/milliseconds"
wait "$holder"
exit "$status"
RUNNER
chmod +x "$held_runner"

# Held for 3 s (less the start of physlaw.exe): the whole ordinary run
# follows once the holder lets go.
held_briefly_case() {
  local name=data-txt-held-briefly dir="$work/cases/data-txt-held-briefly"
  mkdir -p "$dir"
  dialogue_case --check crlf_console "$name" "$dir" "$answers/ordinary" \
    "$held_runner" "$work/hold.exe" 3000 "$exe" "$dir"
}

# Held for 10 s: "Unable to open file" after the patience (5 s from the
# open, less than 8 s with the start of physlaw.exe), and data.txt stays the
# empty file the holder made.
held_for_good_case() {
  local name=data-txt-held-for-good dir="$work/cases/data-txt-held-for-good"
  mkdir -p "$dir/run"
  local status=0 failure='*** Unable to open file ".\data.txt".Press a key to terminate the program... ***'
  (cd "$dir/run" && timeout "$dialogue_time_limit" "$held_runner" "$work/hold.exe" 10000 "$exe" \
    "$dir" <"$answers/ordinary" >"$dir/out.raw" 2>"$dir/out.err" 3>&- 4>&-) || status=$?
  local took
  took=$(cat "$dir/milliseconds" 2>/dev/null || echo 0)
  if [ "$status" -ne 0 ]; then
    fail "$name: ended with status $status"
  elif ! to_lf "$dir/out.raw" "$dir/out"; then
    fail "$name: a line break without CR on the console"
  elif [ "$(tail -c ${#failure} "$dir/out")" != "$failure" ]; then
    fail "$name: the open failure was not reported"
    tail -c 200 "$dir/out" >&2
  elif [ "$took" -lt 5000 ] || [ "$took" -ge 8000 ]; then
    fail "$name: physlaw.exe gave up after $took ms, not after the patience of 5 s"
  elif [ -s "$dir/run/data.txt" ]; then
    fail "$name: data.txt was written"
  else
    pass "$name (gave up after $took ms)"
  fi
}

answers="$work/answers"
write_answers "$answers"

windows_case ordinary "$answers/ordinary"
windows_case crlf-answers "$answers/crlf-answers" "" "$answers/ordinary"
windows_case number-1 "$answers/number-1"
windows_case number-15 "$answers/number-15"
windows_case bad-number-0 "$answers/number-0"
windows_case bad-number-16 "$answers/number-16"
windows_case letters-for-number "$answers/letters"
windows_case letters-for-integer "$answers/letters-in-integers"
windows_case no-input "$answers/empty"
windows_case data-txt-is-a-folder "$answers/ordinary" data-dir
windows_case data-txt-is-a-fifo "$answers/ordinary" fifo
windows_case data-txt-links-to-dev-full "$answers/ordinary" dev-full
windows_case data-txt-links-to-dev-zero "$answers/ordinary" dev-zero
full_disk_case
read_error_case
held_briefly_case
held_for_good_case

# The key wait with a console: physlaw.exe runs with standard input from a
# terminal (tmux), where Wine gives it a console whose input events come from
# the terminal's keys; standard output goes to a file, so that it is compared
# exactly as in the piped cases. The answers are typed; the program must then
# wait at the closing message until the key is sent, and end with status 0
# (Ctrl-C is a key there too).
console_runner="$work/console-run.sh"
cat >"$console_runner" <<'RUNNER'
#!/usr/bin/env bash
cd "$1"
status=0
wine "$2" >"$3" || status=$?
echo "$status" >status.new
mv status.new status
RUNNER
chmod +x "$console_runner"
tmux_socket="physlaw-ci-windows-$$"
console() { tmux -L "$tmux_socket" -f /dev/null "$@"; }
# until_within SECONDS COMMAND...: polls the command every tenth of a second.
until_within() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}
printf 'text\n1\n2\n3\nQ\n1.5 2.5\n3\n' >"$answers/typed"
console_key_case() {
  local key=$1 dir="$work/console/$1" session="key-$1"
  local output="$work/console/$1.raw" first last seed
  mkdir -p "$dir"
  : >"$output"
  first=$(first_possible_seed)
  console new-session -d -s "$session" -x 160 -y 60 "$console_runner" "$dir" "$exe" "$output"
  # At a console each prompt is out before the program reads the answer.
  # (The Windows runtime's isatty returns 64, not 1, for a console.)
  if until_within "$dialogue_time_limit" grep -qF 'string: ' "$output"; then
    pass "console key $key: the first prompt is out before the answer is read"
  else
    fail "console key $key: the first prompt was not out before the answer was read" \
      "(is_terminal must take any nonzero isatty as a terminal)"
  fi
  # One answer per prompt, each typed once its prompt is out: Wine's console
  # can drop keys typed before the program's first read has set it up.
  local prompt answer
  for pair in 'string: |text' '(3 is/are left): |1' '(2 is/are left): |2' '(1 is/are left): |3' \
    'symbol: |Q' 'real numbers: |1.5 2.5' '(1 till 15): |3'; do
    prompt=${pair%%|*}
    answer=${pair#*|}
    until_within "$dialogue_time_limit" grep -qF "$prompt" "$output" || break
    sleep 0.3
    console send-keys -t "$session" "$answer" Enter || true
  done
  if ! until_within "$dialogue_time_limit" grep -qF '*** Press a key to finish. ***' "$output"; then
    fail "console key $key: the dialogue did not reach the key wait"
    tail -c 300 "$output" >&2
    console kill-session -t "$session" 2>/dev/null || true
    return
  fi
  last=$(date +%s)
  sleep 1
  if [ -e "$dir/status" ]; then
    fail "console key $key: the wait ended before a key was pressed"
    return
  fi
  console send-keys -t "$session" "$key" || true
  if ! until_within "$dialogue_time_limit" test -e "$dir/status"; then
    fail "console key $key: the key did not end the wait"
    console kill-session -t "$session" 2>/dev/null || true
    return
  fi
  if [ "$(cat "$dir/status")" != 0 ]; then
    fail "console key $key: status $(cat "$dir/status")"
  elif ! to_lf "$output" "$dir.out"; then
    fail "console key $key: a line break without CR on the console"
  elif seed=$(seed_of "$dir.out" "$dir" "$first" "$last" "$answers/typed" "" "$dir.expected"); then
    pass "console key $key ends the wait (dialogue as expected, seed $seed)"
  else
    fail "console key $key: the dialogue differs from the expectation (seeds $first to $last)"
    diff <(cat -A "$dir.expected/expected-$first/out") <(cat -A "$dir.out") | head -20 >&2 || true
  fi
}
for key in x Enter Up F5 C-c; do
  console_key_case "$key"
done
console kill-server 2>/dev/null || true

echo "tools/check_windows.sh took $(($(date +%s) - script_start)) s"
finish_checks windows
