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
# Build folders: build-windows (the "windows" presets) and
# build-windows-expect (the expectation tool and the Linux program: the
# "expect" presets of tools/expect_dialogue).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_start=$(date +%s)
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64 wine wine64 tmux strace

windows_build="$root/build-windows"
expect_build="$root/build-windows-expect"
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows
# The expectation tool is a project of its own, with its own preset.
(cd tools/expect_dialogue && cmake --preset expect >/dev/null && cmake --build --preset expect)
exe="$windows_build/physlaw.exe"
expect="$expect_build/expect_dialogue"
linux_program="$expect_build/physlaw/physlaw"
. "$root/tools/dialogue_checks.sh"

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
timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  fail "wineboot"
  exit 1
}
echo "Wine prefix ready in $(($(date +%s) - boot_start)) s"

# run_case NAME ANSWERS_FOR_WINDOWS ANSWERS_FOR_EXPECTATION [SETUP]
# SETUP puts a data.txt into the working directory that the program must
# take as a file that cannot be opened, without waiting: "data-dir" a folder,
# "fifo" a FIFO, "dev-full" and "dev-zero" a symbolic link to that device.
# The expectation of every one of them is the run with data.txt a folder,
# and the data.txt of the set-up must still be there afterwards.
run_case() {
  local name=$1 answers=$2 expected_answers=$3 setup=${4:-}
  local dir="$work/cases/$name"
  mkdir -p "$dir/windows" "$dir/linux"
  make_data "$dir/windows" "$setup"
  make_data "$dir/linux" "$setup"
  # What seed_of compares data.txt with: the run's folder, or for a set-up
  # other than a folder, a folder that stands for it.
  local windows_data="$dir/windows" linux_data="$dir/linux" expected_setup=$setup
  if [ -n "$setup" ] && [ "$setup" != data-dir ]; then
    mkdir -p "$dir/as-folder/data.txt"
    windows_data="$dir/as-folder" linux_data="$dir/as-folder" expected_setup=data-dir
  fi

  local first last status=0
  first=$(first_possible_seed)
  (cd "$dir/windows" && timeout 60 wine "$exe" <"$answers" >"$dir/windows.raw" 2>"$dir/windows.err") ||
    status=$?
  last=$(date +%s)
  if [ "$status" -ne 0 ]; then
    fail "$name: physlaw.exe ended with status $status (124: it hung)"
    cat "$dir/windows.err" >&2
    return
  fi
  to_lf "$dir/windows.raw" "$dir/windows.out" || {
    fail "$name: a line break without CR on the console"
    return
  }

  local linux_first linux_last seed
  linux_first=$(first_possible_seed)
  (cd "$dir/linux" && timeout 30 setsid -w "$linux_program" <"$expected_answers" \
    >"$dir/linux.out") || {
    fail "$name: the Linux program failed"
    return
  }
  linux_last=$(date +%s)
  if ! seed_of "$dir/linux.out" "$linux_data" "$linux_first" "$linux_last" "$expected_answers" \
    "$expected_setup" "$dir" >/dev/null || ! data_kept "$dir/linux" "$setup"; then
    fail "$name: the Linux program differs from the expectation tool"
    diff <(cat -A "$dir/expected-$linux_first/out") <(cat -A "$dir/linux.out") | head -20 >&2 || true
  fi
  if ! data_kept "$dir/windows" "$setup"; then
    fail "$name: physlaw.exe changed data.txt ($(ls -l "$dir/windows/data.txt"))"
  elif seed=$(seed_of "$dir/windows.out" "$windows_data" "$first" "$last" "$expected_answers" \
    "$expected_setup" "$dir"); then
    pass "$name (seed $seed, $((last - first)) s)"
  else
    fail "$name: physlaw.exe differs from the expectation (seeds $first to $last)"
    diff <(cat -A "$dir/expected-$first/out") <(cat -A "$dir/windows.out") | head -20 >&2 || true
    # (A FIFO or a device is not compared: cmp would wait on it or read on.)
    [ -n "$setup" ] || cmp "$dir/expected-$first/data.txt" "$dir/windows/data.txt" >&2 || true
  fi
}

# make_data FOLDER SETUP: data.txt in FOLDER as run_case's SETUP says.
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
  local first last linux_first linux_last status=0 seed=""
  first=$(first_possible_seed)
  (cd "$disk/windows" && timeout 60 wine "$exe" <"$answers/ordinary" >"$dir/windows.raw" \
    2>"$dir/windows.err") || status=$?
  last=$(date +%s)
  linux_first=$(first_possible_seed)
  (cd "$disk/linux" && timeout 30 setsid -w "$linux_program" <"$answers/ordinary" \
    >"$dir/linux.out") || status=$?
  linux_last=$(date +%s)
  if [ "$status" -ne 0 ]; then
    fail "$name: a program ended with status $status (124: it hung)"
  elif ! to_lf "$dir/windows.raw" "$dir/windows.out"; then
    fail "$name: a line break without CR on the console"
  elif [ ! -f "$disk/windows/data.txt" ] || [ -s "$disk/windows/data.txt" ]; then
    fail "$name: physlaw.exe left data.txt not as an empty file"
  elif ! grep -qF 'Unable to write file' "$dir/windows.out"; then
    fail "$name: physlaw.exe did not report the failed write"
    tail -c 200 "$dir/windows.out" >&2
  else
    if ! seed_of "$dir/linux.out" "$disk/linux" "$linux_first" "$linux_last" "$answers/ordinary" \
      "" "$disk/check-linux" >/dev/null; then
      fail "$name: the Linux program differs from the expectation tool"
    fi
    if seed=$(seed_of "$dir/windows.out" "$disk/windows" "$first" "$last" "$answers/ordinary" \
      "" "$disk/check-windows"); then
      pass "$name (seed $seed)"
    else
      fail "$name: physlaw.exe differs from the expectation (seeds $first to $last)"
      tail -c 200 "$dir/windows.out" >&2
    fi
  fi
  umount "$disk"
}

# A failing disk under the read-back: strace makes the first read of
# data.txt fail with EIO (Wine reads a file with read or pread64 in the
# program's own process). "Unable to read file" must take the place of the
# record; the dialogue before it and data.txt are those of the run that the
# bad number 0 ends, which the expectation tool gives.
read_error_case() {
  local name=read-error dir="$work/cases/read-error"
  mkdir -p "$dir/windows"
  local folder
  folder=$(realpath "$dir/windows")
  if ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: $name (strace cannot trace here)"
    return
  fi
  local first last status=0 seed=""
  first=$(first_possible_seed)
  (cd "$folder" && timeout 60 strace -f -qq -o /dev/null -P data.txt -P "$folder/data.txt" \
    -e trace=read,pread64 -e inject=read:error=EIO:when=1 -e inject=pread64:error=EIO:when=1 \
    wine "$exe" <"$answers/ordinary" >"$dir/windows.raw" 2>"$dir/windows.err") || status=$?
  last=$(date +%s)
  local read_failure='*** Unable to read file ".\data.txt".Press a key to terminate the program... ***'
  local bad_number='*** You entered unexpected number. Press a key to terminate the program... ***'
  if [ "$status" -ne 0 ]; then
    fail "$name: physlaw.exe ended with status $status (124: it hung)"
    cat "$dir/windows.err" >&2
  elif ! to_lf "$dir/windows.raw" "$dir/windows.out"; then
    fail "$name: a line break without CR on the console"
  elif [ "$(tail -c ${#read_failure} "$dir/windows.out")" != "$read_failure" ]; then
    fail "$name: physlaw.exe did not report the failed read"
    tail -c 200 "$dir/windows.out" >&2
  else
    { head -c -${#read_failure} "$dir/windows.out" && printf '%s' "$bad_number"; } \
      >"$dir/as-bad-number.out"
    if seed=$(seed_of "$dir/as-bad-number.out" "$folder" "$first" "$last" "$answers/number-0" \
      "" "$dir"); then
      pass "$name (seed $seed)"
    else
      fail "$name: physlaw.exe differs from the expectation (seeds $first to $last)"
      tail -c 200 "$dir/windows.out" >&2
    fi
  fi
}

# to_lf RAW OUT: every line break on the console is CR LF (fails on a bare
# LF); OUT gets RAW with CR LF turned back into LF for the comparison.
to_lf() {
  if perl -0777 -ne 'exit(/(?<!\r)\n/ ? 0 : 1)' "$1"; then return 1; fi
  perl -0777 -pe 's/\r\n/\n/g' "$1" >"$2"
}

answers="$work/answers"
write_answers "$answers"
ordinary 7 | sed 's/$/\r/' >"$answers/ordinary-crlf"

run_case ordinary "$answers/ordinary" "$answers/ordinary"
run_case crlf-answers "$answers/ordinary-crlf" "$answers/ordinary"
run_case number-1 "$answers/number-1" "$answers/number-1"
run_case number-15 "$answers/number-15" "$answers/number-15"
run_case bad-number-0 "$answers/number-0" "$answers/number-0"
run_case bad-number-16 "$answers/number-16" "$answers/number-16"
run_case letters-for-number "$answers/letters" "$answers/letters"
run_case letters-for-integer "$answers/letters-in-integers" "$answers/letters-in-integers"
run_case no-input "$answers/empty" "$answers/empty"
run_case data-txt-is-a-folder "$answers/ordinary" "$answers/ordinary" data-dir
run_case data-txt-is-a-fifo "$answers/ordinary" "$answers/ordinary" fifo
run_case data-txt-links-to-dev-full "$answers/ordinary" "$answers/ordinary" dev-full
run_case data-txt-links-to-dev-zero "$answers/ordinary" "$answers/ordinary" dev-zero
full_disk_case
read_error_case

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
  if until_within 60 grep -qF 'string: ' "$output"; then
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
    until_within 60 grep -qF "$prompt" "$output" || break
    sleep 0.3
    console send-keys -t "$session" "$answer" Enter || true
  done
  if ! until_within 60 grep -qF '*** Press a key to finish. ***' "$output"; then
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
  if ! until_within 20 test -e "$dir/status"; then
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

echo "tools/ci_windows.sh took $(($(date +%s) - script_start)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
