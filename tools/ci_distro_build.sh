#!/usr/bin/env bash
# Builds physlaw as others do, from the release tarball (tools/release.sh) of
# one commit, unpacked in a temporary folder with no git in it:
#   1. a distribution: a minimal debian/ written next to the sources here
#      (debhelper compat 13, `dh $@ --buildsystem=cmake`, hardening=+all),
#      then `dpkg-buildpackage -us -uc -b` as a user who is not root, with no
#      network and no terminal; the tests run in that build. lintian must
#      find no error and no warning, and the program must be dynamic, PIE,
#      with full RELRO, a stack that does not execute, the stack protector
#      and the fortified functions, and it runs one whole dialogue;
#   2. a parent project that includes GNUInstallDirs, sets its own C++
#      standard and builds everything with AddressSanitizer
#      (add_compile_options and add_link_options): physlaw builds inside it,
#      runs one whole dialogue, and installs its documents in
#      share/doc/physlaw;
#   3. a configure without GoogleTest, which must fail saying what to
#      install or to pass -DBUILD_TESTING=OFF, and succeed with that.
#
#   bash tools/ci_distro_build.sh [COMMIT]   (default: HEAD)
#
# Installs what it needs with apt-get when it is missing (as root, or with
# sudo). As root, the build runs as the user nobody in a network namespace of
# its own; as anyone else, as that user in a user and network namespace.
# Everything it makes is in one temporary folder, removed on every exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_start=$(date +%s)
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" git gzip debhelper dpkg-dev fakeroot lintian \
  libgtest-dev binutils file util-linux

fail() {
  echo "distro build: FAIL: $*" >&2
  exit 1
}
pass() {
  echo "distro build: PASS: $*"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/physlaw-distro.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

bash "$root/tools/release.sh" "${1:-HEAD}" "$work" >"$work/release.log" ||
  { cat "$work/release.log" >&2; fail "no release tarball"; }
tarball=$(ls "$work"/physlaw-*.tar.gz)
name=$(basename "$tarball" .tar.gz)
version=${name#physlaw-}
echo "distro build: $(cat "$work/release.log")"

# --- 1. A distribution's own build -----------------------------------------

step_start=$(date +%s)
mkdir "$work/deb"
tar -xzf "$tarball" -C "$work/deb"
ln -s "../$name.tar.gz" "$work/deb/physlaw_$version.orig.tar.gz"
source="$work/deb/$name"
[ ! -e "$source/.git" ] || fail "the tarball holds .git"
mkdir -p "$source/debian/source"
echo '3.0 (quilt)' >"$source/debian/source/format"
policy=$(python3 -c 'import json, sys
print(json.load(open(sys.argv[1]))["releases"][0]["version"])' \
  /usr/share/lintian/data/debian-policy/releases.json 2>/dev/null || echo 4.6.2)
cat >"$source/debian/control" <<EOF
Source: physlaw
Section: utils
Priority: optional
Maintainer: Distribution Check <distro-check@example.org>
Build-Depends: debhelper-compat (= 13), cmake, libgtest-dev
Standards-Version: ${policy%.*}
Rules-Requires-Root: no

Package: physlaw
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: console program that fills, edits and files records of physical laws
 physlaw is a small interactive console program around one record, PhysLaw:
 a text, three integers, a symbol and two real numbers. It fills a record
 with pseudo-random values, lets the user type every field, writes fifteen
 records to data.txt and reads one back by its number.
EOF
cat >"$source/debian/changelog" <<EOF
physlaw ($version-1) unstable; urgency=medium

  * Built from the release tarball $name.tar.gz.

 -- Distribution Check <distro-check@example.org>  $(date -u -R -d "@$(cat "$source/packaging/commit-time")")
EOF
sed "s/@PROJECT_VERSION@/$version/" "$source/packaging/copyright" >"$source/debian/copyright"
# The licence is in debian/copyright; the upstream copy in the documents
# folder would be a second one.
printf '%s\n' '#!/usr/bin/make -f' 'export DEB_BUILD_MAINT_OPTIONS = hardening=+all' '' '%:' \
  '	dh $@ --buildsystem=cmake' '' 'override_dh_auto_install:' '	dh_auto_install' \
  '	rm debian/physlaw/usr/share/doc/physlaw/LICENSE' >"$source/debian/rules"
chmod 755 "$source/debian/rules"

# as_builder COMMAND...: runs the command in $source as a user who is not
# root, in a network namespace of its own (only a loopback that is down),
# with no controlling terminal and nothing on standard input.
chown -R nobody:nogroup "$work/deb" 2>/dev/null || true
as_builder() {
  local isolate
  if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --net setpriv --reuid=nobody --regid=nogroup --clear-groups)
  else
    isolate=(unshare --user --map-current-user --net)
  fi
  (cd "$source" && setsid -w "${isolate[@]}" env -i HOME="$work/deb" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DEB_BUILD_OPTIONS="parallel=$(nproc)" \
    "$@" </dev/null)
}
as_builder sh -c 'id -u; cat /proc/net/dev | tail -n +3 | cut -d: -f1 | tr -d " "' \
  >"$work/identity"
[ "$(head -n 1 "$work/identity")" != 0 ] || fail "the build would run as root"
[ "$(tail -n +2 "$work/identity" | tr '\n' ' ')" = "lo " ] ||
  fail "the build would have a network: $(tail -n +2 "$work/identity" | tr '\n' ' ')"
if ! as_builder dpkg-buildpackage -us -uc -b >"$work/dpkg-buildpackage.log" 2>&1; then
  tail -n 40 "$work/dpkg-buildpackage.log" >&2
  fail "dpkg-buildpackage -us -uc -b failed (the end of its log above)"
fi
tests=$(grep -E '[0-9]+% tests passed, 0 tests failed out of [1-9][0-9]*' \
  "$work/dpkg-buildpackage.log" || true)
[ -n "$tests" ] || fail "the build ran no tests"
skipped=$(sed -nE 's/.*Test +#[0-9]+: ([^ ]+) .*Skipped.*/\1/p' "$work/dpkg-buildpackage.log" |
  sort -u | tr '\n' ' ')
pass "dpkg-buildpackage -us -uc -b as uid $(head -n 1 "$work/identity"), no network," \
  "no terminal: ${tests#*% } (skipped: ${skipped:-none}) in $(($(date +%s) - step_start)) s"
deb="$work/deb/physlaw_${version}-1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb")"

# initial-upload-closes-no-bugs: a first upload to Debian closes its
# intent-to-package bug, which a check's package has none of.
lintian --fail-on error,warning --display-info --pedantic \
  --suppress-tags initial-upload-closes-no-bugs \
  "$work/deb/physlaw_${version}-1_$(dpkg --print-architecture).changes" \
  2> >(grep -v 'root privileges' >&2) || fail "lintian found errors or warnings"
pass "lintian: no error, no warning"

dpkg -x "$deb" "$work/unpacked"
program="$work/unpacked/usr/bin/physlaw"
headers=$(readelf -hldW "$program")
symbols=$(readelf --dyn-syms -W "$program")
check_elf() {
  local what=$1 pattern=$2 text=$3
  grep -qE "$pattern" <<<"$text" || fail "the program is not $what"
}
check_elf "dynamic" 'Requesting program interpreter' "$headers"
check_elf "PIE" 'Type:[[:space:]]+DYN' "$headers"
check_elf "PIE (flag)" 'FLAGS_1.*PIE' "$headers"
check_elf "read-only after relocation" 'GNU_RELRO' "$headers"
check_elf "bound at once (full RELRO)" '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' "$headers"
check_elf "built with a stack that does not execute" 'GNU_STACK.* RW  ' "$headers"
check_elf "built with the stack protector" '__stack_chk_fail' "$symbols"
# Fortified: compiled with _FORTIFY_SOURCE (no call of the program has a
# buffer size the compiler can check, see packaging/lintian-overrides, so
# there need not be a checked function in it).
fortify=$(grep -oE ' -D_FORTIFY_SOURCE=[0-9]' "$work/dpkg-buildpackage.log" | sort -u | tr -d ' ')
[ -n "$fortify" ] || fail "the compiler was not given -D_FORTIFY_SOURCE"
! grep -qE ' -O3( |$)' "$work/dpkg-buildpackage.log" || fail "the build added -O3 to Debian's flags"
pass "the program is dynamic, PIE, full RELRO, no executable stack, stack protector," \
  "compiled with $fortify, built with Debian's flags alone"

# run_dialogue PROGRAM WHAT: one whole piped dialogue without a terminal.
run_dialogue() {
  local program=$1 what=$2 folder
  folder=$(mktemp -d "$work/run.XXXXXX")
  (cd "$folder" && printf 'word\n1 2 3\nQ\n1.5 2.5\n15\n' |
    timeout 60 setsid -w "$program" >"$folder/output" 2>"$folder/errors") ||
    { cat "$folder/errors" >&2; fail "$what: the program ended with an error"; }
  grep -qF '*** The structure #15 is read. ***' "$folder/output" ||
    fail "$what: the program did not run the whole dialogue"
  [ ! -s "$folder/errors" ] || { cat "$folder/errors" >&2; fail "$what: messages on stderr"; }
  [ "$(wc -c <"$folder/data.txt")" -gt 0 ] || fail "$what: no data.txt"
}
run_dialogue "$program" "the packaged program"
pass "the packaged program runs a whole dialogue"

# --- 2. Inside a parent project, with AddressSanitizer ---------------------

step_start=$(date +%s)
mkdir -p "$work/parent"
tar -xzf "$tarball" -C "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
include(GNUInstallDirs)
set(CMAKE_CXX_STANDARD 17)
add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
add_link_options(-fsanitize=address)
set(PHYSLAW_INSTALL ON CACHE BOOL "")
add_subdirectory($name)
EOF
{
  cmake -S "$work/parent" -B "$work/parent/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug &&
    cmake --build "$work/parent/build" &&
    DESTDIR="$work/parent/staged" cmake --install "$work/parent/build" --prefix /usr
} </dev/null >"$work/parent.log" 2>&1 ||
  { tail -n 30 "$work/parent.log" >&2; fail "the parent project does not build physlaw"; }
readelf -dW "$work/parent/build/$name/physlaw" | grep -q 'NEEDED.*libasan' ||
  fail "inside the parent, physlaw is not linked with AddressSanitizer"
run_dialogue "$work/parent/build/$name/physlaw" "physlaw inside a parent, with AddressSanitizer"
[ -f "$work/parent/staged/usr/share/doc/physlaw/README.md" ] ||
  fail "inside a parent, the documents are not in share/doc/physlaw: $(cd "$work/parent/staged" &&
    find . -type f | tr '\n' ' ')"
[ ! -e "$work/parent/staged/usr/share/doc/parent" ] || fail "documents in share/doc/parent"
pass "inside a parent with AddressSanitizer and C++17: builds, runs a whole dialogue," \
  "documents in share/doc/physlaw ($(($(date +%s) - step_start)) s)"

# --- 3. Without GoogleTest -------------------------------------------------

if cmake -S "$work/parent/$name" -B "$work/no-gtest" -G Ninja \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON </dev/null >"$work/no-gtest.log" 2>&1; then
  fail "without GoogleTest the configure succeeded with the tests on"
fi
grep -q 'libgtest-dev' "$work/no-gtest.log" && grep -q -- '-DBUILD_TESTING=OFF' "$work/no-gtest.log" ||
  { cat "$work/no-gtest.log" >&2; fail "without GoogleTest the message gives no hint"; }
rm -rf "$work/no-gtest"
cmake -S "$work/parent/$name" -B "$work/no-gtest" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DBUILD_TESTING=OFF </dev/null >"$work/no-gtest.log" 2>&1 ||
  { cat "$work/no-gtest.log" >&2; fail "without GoogleTest, -DBUILD_TESTING=OFF does not configure"; }
pass "without GoogleTest: the configure says to install libgtest-dev or pass -DBUILD_TESTING=OFF"

echo "distro build: $(($(date +%s) - script_start)) s in all"
