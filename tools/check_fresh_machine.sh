#!/usr/bin/env bash
# The README's two commands on a really fresh machine: a minimal chroot of
# this machine's own release, or of the Debian release named (bookworm,
# trixie, sid), made with debootstrap --variant=minbase (no compiler, no
# cmake, no git), with the mirror, the apt settings and the name resolution
# copied from this machine (another release than this machine's gets the
# mirror's sources for that release in place of this machine's). A fresh clone of one commit goes into it, and
# there, as a new user would after cloning:
#   1. the run command, answers piped in: the whole dialogue and data.txt are
#      compared byte for byte with what the expectation tool
#      (tools/sources/expect_dialogue, built outside the chroot) gives for the seed;
#   2. the run command again at once, with other answers, compared the same
#      way;
#   3. the test command: every test must pass, and there must be tests;
#   4. the run command once more.
# Then the other order, in a second copy of the same minimal system: the test
# command twice, the run command, the test command once more.
#
#   bash tools/check_fresh_machine.sh [RELEASE] [COMMIT]
# (default: this machine's release, and HEAD of this clone)
#
# Needs root (debootstrap, chroot and mounts) and the mirror; without either
# it fails and says why, it never passes without having run. Installs
# debootstrap, git and the build packages (for the expectation tool) here
# when they are missing. Everything it makes lives in one temporary folder,
# unmounted and removed on every exit, a failed step's too. Nothing of this
# clone's build folders is used. The chroot's apt may use https sources only
# where they need nothing beyond a minimal system (no ca-certificates there).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_start=$(date +%s)
check_prefix="fresh machine: "
. "$root/tools/dialogue_checks.sh"

# give_up REASON: ends the whole check, failed, before it could run.
give_up() {
  echo "fresh machine: FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || give_up "needs root: it makes a chroot with debootstrap and mounts into it"
. "$root/tools/ensure_packages.sh"
ensure_packages debootstrap git "${PHYSLAW_BUILD_PACKAGES[@]}" ||
  give_up "cannot install debootstrap, git and the build packages here"

# This machine's release, from os-release (Debian or Ubuntu).
host_release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[ -n "$host_release" ] ||
  give_up "/etc/os-release names no release (VERSION_CODENAME): not Debian or Ubuntu?"
release=$host_release
case "${1:-}" in
  bookworm | trixie | sid)
    release=$1
    shift
    ;;
esac
if [ "$release" != "$host_release" ] &&
  [ "$(. /etc/os-release && echo "${ID:-}")" != debian ]; then
  give_up "$release is a Debian release: this machine's mirror serves $host_release, not Debian"
fi

commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}") ||
  give_up "no commit ${1:-HEAD} in $root"

# host_mirror: prints the URI of the first apt source of this machine that
# serves the release itself, in either source format (one-line .list files
# and deb822 .sources files).
host_mirror() {
  local lists=() deb822=() file
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for file in /etc/apt/sources.list.d/*.list; do [ -f "$file" ] && lists+=("$file"); done
  for file in /etc/apt/sources.list.d/*.sources; do [ -f "$file" ] && deb822+=("$file"); done
  {
    # deb [options] URI suite components...
    [ ${#lists[@]} -eq 0 ] || awk -v release="$release" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == release) print $i
      }' "${lists[@]}"
    # Paragraphs of "Key: value" lines; a value may go on in indented lines.
    [ ${#deb822[@]} -eq 0 ] || awk -v release="$release" '
      function flush(   n, u, s, uris, suites, j, k) {
        if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
          n = split(suites_text, suites, " ")
          u = split(uris_text, uris, " ")
          for (j = 1; j <= n; j++)
            if (suites[j] == release) for (k = 1; k <= u; k++) print uris[k]
        }
        types = ""; uris_text = ""; suites_text = ""; enabled = ""; key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^[ \t]/ { value = $0; sub(/^[ \t]+/, "", value); append(key, value); next }
      {
        key = tolower($0); sub(/:.*/, "", key)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        append(key, value)
      }
      function append(name, text) {
        if (name == "types") types = types " " text
        else if (name == "uris") uris_text = uris_text " " text
        else if (name == "suites") suites_text = suites_text " " text
        else if (name == "enabled") enabled = text
      }
      END { flush() }' "${deb822[@]}"
  } | awk 'NR == 1'
}
mirror=$(release=$host_release && host_mirror)
[ -n "$mirror" ] ||
  give_up "no apt source of this machine serves $host_release (/etc/apt/sources.list*)"

# apt's proxy serves debootstrap too (it fetches with wget, which reads
# http_proxy).
if [ -z "${http_proxy:-}" ]; then
  eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
  [ -n "${http_proxy:-}" ] && export http_proxy
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/physlaw-fresh-machine.XXXXXX")
exec 3>&1 4>&2
# cleanup: ends what still runs inside the chroots, unmounts every mount under
# the work folder (deepest first) and removes the folder; a mount that cannot
# be undone keeps the folder, so that nothing behind it is removed.
cleanup() {
  local status=$? proc mounts mount_point
  # A signal's trap may run while a command's output goes to a log file.
  exec 1>&3 2>&4
  for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/root" 2>/dev/null)" in
      "$work"/*) kill -KILL "${proc#/proc/}" 2>/dev/null || true ;;
    esac
  done
  mounts=$(awk -v prefix="$work/" 'index($5, prefix) == 1 { print $5 }' /proc/self/mountinfo |
    sort -r)
  for mount_point in $mounts; do
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point" || true
  done
  if awk -v prefix="$work/" 'index($5, prefix) == 1 { found = 1 } END { exit !found }' \
    /proc/self/mountinfo; then
    echo "fresh machine: mounts under $work remain; left in place" >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  echo "fresh machine: $(($(date +%s) - script_start)) s in all"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "fresh machine: commit $commit, $release from $mirror${http_proxy:+ through $http_proxy}"

# The expectation tool, built from a clone of the commit outside the chroots.
step_start=$(date +%s)
git clone -q --no-hardlinks "$root" "$work/source"
git -C "$work/source" checkout -q --detach "$commit"
# Its own "expect" presets, with the build folder in that clone.
build_expectation_tool "$work/source" </dev/null >"$work/expect.log" 2>&1 ||
  { cat "$work/expect.log" >&2; give_up "the expectation tool does not build"; }
echo "fresh machine: expectation tool built in $(($(date +%s) - step_start)) s"

# The minimal system, made once and copied for each order of the commands.
step_start=$(date +%s)
debootstrap --variant=minbase "$release" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  give_up "debootstrap of $release from $mirror failed (log above)"
}
echo "fresh machine: minimal $release made in $(($(date +%s) - step_start)) s"
# This machine's apt configuration: sources, settings, keys (credentials in
# auth.conf are not copied). For another release, only the settings: the
# sources are debootstrap's, the mirror's for that release, and the keys the
# release's own.
apt_files=(/etc/apt/apt.conf)
apt_folders=(apt.conf.d)
if [ "$release" = "$host_release" ]; then
  rm -f "$work/base/etc/apt/sources.list"
  apt_files+=(/etc/apt/sources.list /etc/apt/preferences /etc/apt/trusted.gpg)
  apt_folders+=(sources.list.d preferences.d trusted.gpg.d keyrings)
fi
for file in "${apt_files[@]}"; do
  [ -f "$file" ] && cp "$file" "$work/base$file"
done
for folder in "${apt_folders[@]}"; do
  [ -d "/etc/apt/$folder" ] || continue
  mkdir -p "$work/base/etc/apt/$folder"
  find "/etc/apt/$folder" -maxdepth 1 -type f \
    -exec cp -t "$work/base/etc/apt/$folder" {} + 2>/dev/null || true
done
# The keyrings the sources name and the minimal system lacks.
if [ "$release" = "$host_release" ]; then
  for key in $(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -oiE '(signed-by[=:][[:space:]]*)/[^] ,]+' | sed -E 's/^[^/]*//' | sort -u); do
    [ -f "$key" ] && [ ! -e "$work/base$key" ] && install -D -m 644 "$key" "$work/base$key"
  done
fi
for file in /etc/resolv.conf /etc/hosts; do
  [ -f "$file" ] && cp -L "$file" "$work/base$file"
done

# Where the clone of the commit goes inside each minimal system: a folder of
# its own at the top, as a new user's checkout would be.
clone=/physlaw

# make_machine NAME: a copy of the minimal system with its kernel file
# systems mounted, and a fresh clone of the commit in $clone (inside it).
make_machine() {
  local machine="$work/$1"
  cp -a "$work/base" "$machine"
  mount -t proc proc "$machine/proc"
  mount -t sysfs -o ro sysfs "$machine/sys"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$machine/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$machine/dev/shm"
  git clone -q --no-hardlinks "$root" "$machine$clone"
  git -C "$machine$clone" checkout -q --detach "$commit"
  local present
  present=$(in_machine "$1" 'for tool in git cmake ninja g++ c++ make; do
    command -v "$tool" || true; done')
  [ -z "$present" ] || give_up "$1: the minimal system already has $(echo $present)"
  echo "fresh machine: $1: a minimal $release with no git, cmake, ninja, compiler or make"
}

# machine_words NAME COMMAND: sets the caller's array `words` to the command
# line that runs COMMAND with bash in the clone's folder inside the machine,
# as root with a login's plain environment, and no controlling terminal (the
# closing key wait then returns at once).
machine_words() {
  words=(setsid -w chroot "$work/$1" /usr/bin/env -i HOME=/root LOGNAME=root USER=root
    SHELL=/bin/bash PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    ${http_proxy:+http_proxy="$http_proxy"} ${https_proxy:+https_proxy="$https_proxy"}
    ${no_proxy:+no_proxy="$no_proxy"} /bin/bash -c "cd $clone && $2")
}

# in_machine NAME COMMAND: runs it as machine_words says.
in_machine() {
  local words
  machine_words "$1" "$2"
  "${words[@]}" 3>&- 4>&-
}

# show_installed LABEL DIR RUN: names the packages the run command installed.
show_installed() {
  sed -n 's/^installing: /  it installed: /p' "$2/out.err"
}

# run_command NAME LABEL ANSWERS: the README's run command with the answers
# piped in, as a case of the dialogue checks. Its own time limit: the first
# run on a machine installs the build packages and builds the program before
# the dialogue starts.
run_command() {
  local name=$1 label=$2 answers=$3 words
  machine_words "$name" 'bash tools/run.sh'
  dialogue_case --run "$work/$name$clone" --time-limit 900 --check show_installed \
    "$name, $label: bash tools/run.sh" "$work/checks/$name-$label" "$answers" "${words[@]}"
}

# test_command NAME LABEL: the README's test command; every test must pass,
# and there must be tests.
test_command() {
  local name=$1 label=$2 log="$work/checks/$1-$2.log" first status=0 summary
  mkdir -p "$work/checks"
  first=$(date +%s)
  in_machine "$name" 'bash tools/test.sh' </dev/null >"$log" 2>&1 || status=$?
  sed -n 's/^installing: /  it installed: /p' "$log"
  summary=$(grep -E '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$log" || true)
  if [ "$status" -ne 0 ] || [ -z "$summary" ]; then
    tail -n 25 "$log" >&2
    fail "$name, $label: bash tools/test.sh ended with status $status (its output above)"
    return
  fi
  pass "$name, $label: bash tools/test.sh, $summary ($(($(date +%s) - first)) s)"
}

answers="$work/answers"
write_answers "$answers"
whole="$answers/one-line"
per_line="$answers/one-per-line"

# Each command first on a fresh machine, each run again at once, then the
# other command and the first once more.
make_machine run-first
run_command run-first "first run" "$whole"
run_command run-first "run again" "$per_line"
test_command run-first "then the tests"
run_command run-first "a run after the tests" "$whole"

make_machine test-first
test_command test-first "first the tests"
test_command test-first "tests again"
run_command test-first "then a run" "$per_line"
test_command test-first "tests after a run"

finish_checks "fresh machine"
