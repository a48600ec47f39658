#!/usr/bin/env bash
# Builds physlaw as others do, from the release tarball (tools/release.sh) of
# one commit, unpacked in a temporary folder with no git in it:
#   1. a distribution: a minimal debian/ written next to the sources here
#      (debhelper compat 13, `dh $@ --buildsystem=cmake`, hardening=+all,
#      Build-Depends libgtest-dev <!nocheck>, the README's override of
#      dh_auto_configure), then `dpkg-buildpackage -us -uc -b` as a user who
#      is not root, with no network and no terminal; the tests run in that
#      build. lintian must find no error and no warning, and the program must
#      be dynamic, PIE, with full RELRO, a stack that does not execute, the
#      stack protector and the fortified functions, and it runs the whole
#      piped dialogues of tools/dialogue_checks.sh byte for byte. The documents hold no LICENSE. Then the same with nocheck,
#      which must neither build the tests nor look for GoogleTest, and give
#      the same program;
#   2. a parent project that includes GNUInstallDirs, sets its own C++
#      standard and builds everything with AddressSanitizer
#      (add_compile_options and add_link_options): physlaw builds inside it,
#      runs the whole piped dialogues, and installs its documents in
#      share/doc/physlaw, and the parent's own program links physlaw::record;
#      a parent that sets PHYSLAW_SANITIZE gets it on physlaw's files and
#      not on its own, and one that adds PHYSLAW_STATIC=ON is refused;
#   3. configures without GoogleTest: by default and again in the same
#      folder they go on without the tests and say so; with the tests asked
#      for by name (-DPHYSLAW_BUILD_TESTS=ON, -DBUILD_TESTING=ON) they stop,
#      saying what to install or to pass -DBUILD_TESTING=OFF; with that they
#      do not look for it.
# With --cross arm64, instead: the same debian/ built with
# `dpkg-buildpackage -a arm64` and nocheck, whose package must be an arm64
# one with its library dependencies, its program a dynamic AArch64 one that
# runs whole dialogues under qemu-user byte for byte as the expectation tool
# says (tools/dialogue_checks.sh); then the tests built as that cross build
# would build them, with an emulator that always fails (so building must run
# no test program), and run by CTest under qemu-user.
#
#   bash tools/check_distro_build.sh [COMMIT]               (default: HEAD)
#   bash tools/check_distro_build.sh --cross arm64 [COMMIT]
#
# Installs what it needs with apt-get when it is missing (as root, or with
# sudo); --cross adds the arm64 architecture to dpkg for the target's C and
# C++ libraries. As root, the build runs as the user nobody in a network
# namespace of its own; as anyone else, as that user in a user and network
# namespace. Everything it makes is in one temporary folder, removed on
# every exit, but build-expect (the expectation tool, shared with
# tools/check_other_processors.sh and tools/check_windows.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_start=$(date +%s)
cross=""
if [ "${1:-}" = --cross ]; then
  [ "${2:-}" = arm64 ] || {
    echo "usage: $0 [--cross arm64] [COMMIT]" >&2
    exit 2
  }
  cross=$2
  shift 2
fi
. "$root/tools/ensure_packages.sh"
ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" build-essential git gzip debhelper dpkg-dev fakeroot lintian \
  libgtest-dev binutils file util-linux python3
if [ -n "$cross" ]; then
  ensure_packages g++-aarch64-linux-gnu qemu-user-static googletest
  # The target's libraries, whose shlibs dpkg-shlibdeps reads and which the
  # dynamic program needs under qemu.
  ensure_architecture "$cross"
  ensure_packages "libc6:$cross" "libstdc++6:$cross" "libgcc-s1:$cross"
fi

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
Build-Depends: debhelper-compat (= 13), cmake, libgtest-dev <!nocheck>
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
# The override is the README's: the licence is in debian/copyright, so the
# upstream copy stays out of the documents, and nocheck turns the tests off
# also with a debhelper that does not do it itself.
printf '%s\n' '#!/usr/bin/make -f' 'export DEB_BUILD_MAINT_OPTIONS = hardening=+all' '' '%:' \
  '	dh $@ --buildsystem=cmake' '' 'override_dh_auto_configure:' \
  "$(sed -n '/^override_dh_auto_configure:$/{n;p;}' "$source/README.md")" >"$source/debian/rules"
chmod 755 "$source/debian/rules"
grep -q 'PHYSLAW_INSTALL_LICENSE=OFF.*nocheck.*-DBUILD_TESTING=OFF' "$source/debian/rules" ||
  fail "the README shows no override of dh_auto_configure"

# as_builder COMMAND...: runs the command in $source as a user who is not
# root, in a network namespace of its own (only a loopback that is down),
# with no controlling terminal and nothing on standard input.
chown -R nobody:nogroup "$work/deb" 2>/dev/null || true
build_options="parallel=$(nproc)"
as_builder() {
  local isolate
  if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --net setpriv --reuid=nobody --regid=nogroup --clear-groups)
  else
    isolate=(unshare --user --map-current-user --net)
  fi
  (cd "$source" && setsid -w "${isolate[@]}" env -i HOME="$work/deb" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DEB_BUILD_OPTIONS="$build_options" \
    "$@" </dev/null)
}
as_builder sh -c 'id -u; cat /proc/net/dev | tail -n +3 | cut -d: -f1 | tr -d " "' \
  >"$work/identity"
[ "$(head -n 1 "$work/identity")" != 0 ] || fail "the build would run as root"
[ "$(tail -n +2 "$work/identity" | tr '\n' ' ')" = "lo " ] ||
  fail "the build would have a network: $(tail -n +2 "$work/identity" | tr '\n' ' ')"
# --- With --cross: the arm64 package, and the tests of a cross build -------

if [ -n "$cross" ]; then
  build_options="nocheck parallel=$(nproc)"
  if ! as_builder dpkg-buildpackage -us -uc -b -a "$cross" -Pnocheck \
    >"$work/dpkg-buildpackage.log" 2>&1; then
    tail -n 40 "$work/dpkg-buildpackage.log" >&2
    fail "dpkg-buildpackage -a $cross with nocheck failed (the end of its log above)"
  fi
  ! grep -qE 'tests passed|Test +#' "$work/dpkg-buildpackage.log" ||
    fail "the cross build with nocheck ran tests"
  deb="$work/deb/physlaw_${version}-1_$cross.deb"
  [ -f "$deb" ] || fail "no $(basename "$deb")"
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$cross" ] || fail "$(basename "$deb") is not $cross"
  depends=$(dpkg-deb --field "$deb" Depends)
  [[ "$depends" =~ ^libc6\ \([^,]*\)$ ]] || fail "the package does not depend on libc6 alone: $depends"
  dpkg -x "$deb" "$work/unpacked"
  program="$work/unpacked/usr/bin/physlaw"
  bash "$root/tools/check_needed.sh" "$program" >/dev/null ||
    fail "the program needs more than the C library"
  headers=$(readelf -hlW "$program")
  grep -qE 'Machine:[[:space:]]+AArch64' <<<"$headers" || fail "the program is no AArch64 program"
  grep -qF 'Requesting program interpreter: /lib/ld-linux-aarch64.so.1' <<<"$headers" ||
    fail "the program is not linked dynamically"
  [ ! -e "$work/unpacked/usr/share/doc/physlaw/LICENSE" ] || fail "the package installs LICENSE"
  pass "dpkg-buildpackage -a $cross with nocheck: $(basename "$deb") (Depends: $depends)," \
    "a dynamic AArch64 program, in $(($(date +%s) - step_start)) s"

  # From here on, dialogue_checks.sh's pass and fail count, and the end says.
  check_prefix="distro build: "
  . "$root/tools/dialogue_checks.sh"
  build_expectation_tool "$root" >"$work/expect.log" 2>&1 ||
    { cat "$work/expect.log" >&2; fail "the expectation tool does not build"; }
  emulator=$(command -v qemu-aarch64-static)
  write_answers "$work/answers"
  for answers in "$work/answers"/*; do
    dialogue_case "arm64 package under qemu: ${answers##*/}" "$work/dialogues/${answers##*/}" \
      "$answers" setsid -w "$emulator" "$program"
  done

  # The tests as the cross build makes them (debhelper's cross settings).
  # While they are built the emulator is /bin/false, so a test program run
  # by the build fails it; then CTest runs them under qemu.
  step_start=$(date +%s)
  tests_build="$work/cross-tests"
  if {
    cmake -S "$source" -B "$tests_build" -G Ninja -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
      -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DPHYSLAW_GOOGLETEST_SOURCE=/usr/src/googletest \
      -DCMAKE_CROSSCOMPILING_EMULATOR=/bin/false && cmake --build "$tests_build"
  } </dev/null >"$work/cross-tests.log" 2>&1; then
    pass "the cross build links its tests and runs none of them"
  else
    tail -n 30 "$work/cross-tests.log" >&2
    fail "the cross build of the tests failed (the end of its log above)"
  fi
  if cmake "$tests_build" -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" </dev/null \
    >"$work/cross-tests.log" 2>&1 &&
    ctest --test-dir "$tests_build" --no-tests=error -j "$(nproc)" </dev/null \
      >"$work/cross-ctest.log" 2>&1; then
    pass "the cross build's tests under qemu: $(grep -E 'tests passed' "$work/cross-ctest.log")" \
      "($(($(date +%s) - step_start)) s with the build)"
  else
    cat "$work/cross-tests.log" "$work/cross-ctest.log" | tail -n 40 >&2
    fail "the cross build's tests under qemu"
  fi
  echo "distro build: $(($(date +%s) - script_start)) s in all"
  finish_checks "distro build --cross $cross"
  exit
fi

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
bash "$root/tools/check_needed.sh" "$program" >/dev/null || fail "the program needs more than the C library"
depends=$(dpkg-deb --field "$deb" Depends)
[[ "$depends" =~ ^libc6\ \([^,]*\)$ ]] || fail "the package does not depend on libc6 alone: $depends"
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
  "compiled with $fortify, built with Debian's flags alone; it needs libc.so.6 alone" \
  "(Depends: $depends)"

# run_dialogues PROGRAM WHAT: the whole piped dialogues of
# tools/dialogue_checks.sh through PROGRAM, without a terminal, each byte for
# byte the expectation tool's (built in build-expect/ from this clone) with
# nothing on standard error. In a subshell: the case runner's pass and fail
# count there, and this script's fail ends it.
run_dialogues() {
  local program=$1 what=$2
  (
    check_prefix="distro build: "
    . "$root/tools/dialogue_checks.sh"
    build_expectation_tool "$root" >"$work/expect.log" 2>&1 ||
      { cat "$work/expect.log" >&2; exit 1; }
    write_answers "$work/answers"
    local answers folder
    folder=$(mktemp -d "$work/dialogues.XXXXXX")
    for answers in "$work/answers"/*; do
      dialogue_case --check quiet_standard_error "$what: ${answers##*/}" \
        "$folder/${answers##*/}" "$answers" setsid -w "$program"
    done
    finish_checks "$what"
  ) || fail "$what: the dialogues are not the expected ones"
}
run_dialogues "$program" "the packaged program"
pass "the packaged program runs the whole dialogues"
[ ! -e "$work/unpacked/usr/share/doc/physlaw/LICENSE" ] ||
  fail "the package installs LICENSE, with -DPHYSLAW_INSTALL_LICENSE=OFF"
pass "the package's documents hold no LICENSE"

# With nocheck the override turns the tests off: nothing looks for
# GoogleTest, so the build needs no libgtest-dev, and the program is the same.
step_start=$(date +%s)
build_options="nocheck parallel=$(nproc)"
if ! as_builder dpkg-buildpackage -us -uc -b -Pnocheck >"$work/dpkg-buildpackage-nocheck.log" 2>&1; then
  tail -n 40 "$work/dpkg-buildpackage-nocheck.log" >&2
  fail "dpkg-buildpackage -us -uc -b with nocheck failed (the end of its log above)"
fi
grep -qE 'cmake .*-DBUILD_TESTING=OFF' "$work/dpkg-buildpackage-nocheck.log" ||
  fail "with nocheck, the configure was not given -DBUILD_TESTING=OFF"
obj="$source/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"
! grep -qiE '^GTest_DIR|gtest' "$obj/CMakeCache.txt" || fail "with nocheck, the configure looked for GoogleTest"
[ ! -e "$obj/tests" ] || fail "with nocheck, the tests were built"
! grep -qE 'tests passed|Test +#' "$work/dpkg-buildpackage-nocheck.log" || fail "with nocheck, tests ran"
dpkg -x "$deb" "$work/unpacked-nocheck"
cmp -s "$program" "$work/unpacked-nocheck/usr/bin/physlaw" || fail "with nocheck, another program"
pass "dpkg-buildpackage -us -uc -b with nocheck: no tests, no GoogleTest looked for, the same" \
  "program ($(($(date +%s) - step_start)) s)"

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
# The parent's own program on a library of physlaw, by its namespaced name.
add_executable(parent_user parent_user.cpp)
target_link_libraries(parent_user PRIVATE physlaw::record)
EOF
printf '%s\n' '#include "record/physlaw.h"' \
  'int main() { return physlaw::record::kTextWidth == 31 ? 0 : 1; }' >"$work/parent/parent_user.cpp"
{
  cmake -S "$work/parent" -B "$work/parent/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug &&
    cmake --build "$work/parent/build" &&
    DESTDIR="$work/parent/staged" cmake --install "$work/parent/build" --prefix /usr
} </dev/null >"$work/parent.log" 2>&1 ||
  { tail -n 30 "$work/parent.log" >&2; fail "the parent project does not build physlaw"; }
readelf -dW "$work/parent/build/$name/physlaw" | grep -q 'NEEDED.*libasan' ||
  fail "inside the parent, physlaw is not linked with AddressSanitizer"
run_dialogues "$work/parent/build/$name/physlaw" "physlaw inside a parent, with AddressSanitizer"
"$work/parent/build/parent_user" || fail "the parent's program on physlaw::record fails"
[ -f "$work/parent/staged/usr/share/doc/physlaw/README.md" ] ||
  fail "inside a parent, the documents are not in share/doc/physlaw: $(cd "$work/parent/staged" &&
    find . -type f | tr '\n' ' ')"
[ ! -e "$work/parent/staged/usr/share/doc/parent" ] || fail "documents in share/doc/parent"
# A parent that asks physlaw for its sanitizers: physlaw's own files are
# compiled with them, the parent's are not (they are physlaw's usage
# requirements, not directory-wide options); a static program with them is
# refused, not silently made dynamic.
mkdir -p "$work/parent-sanitized"
cat >"$work/parent-sanitized/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
add_subdirectory("$work/parent/$name" physlaw)
add_executable(parent_user "$work/parent/parent_user.cpp")
target_link_libraries(parent_user PRIVATE physlaw::record)
EOF
cmake -S "$work/parent-sanitized" -B "$work/parent-sanitized/build" -G Ninja -DBUILD_TESTING=OFF \
  -DPHYSLAW_SANITIZE=address -DCMAKE_EXPORT_COMPILE_COMMANDS=ON </dev/null \
  >"$work/parent-sanitized.log" 2>&1 ||
  { tail -n 30 "$work/parent-sanitized.log" >&2; fail "a parent with PHYSLAW_SANITIZE does not configure"; }
python3 - "$work/parent-sanitized/build/compile_commands.json" <<'EOF' ||
import json, sys
entries = json.load(open(sys.argv[1]))
own = [e for e in entries if e["file"].endswith("parent_user.cpp")]
theirs = [e for e in entries if not e["file"].endswith("parent_user.cpp")]
sys.exit(0 if own and theirs and all("-fsanitize=address" not in e["command"] for e in own)
         and all("-fsanitize=address" in e["command"] for e in theirs) else 1)
EOF
  fail "PHYSLAW_SANITIZE reaches the parent's own files, or misses some of physlaw's"
! cmake -S "$work/parent-sanitized" -B "$work/parent-sanitized/static" -G Ninja -DBUILD_TESTING=OFF \
  -DPHYSLAW_SANITIZE=address -DPHYSLAW_STATIC=ON </dev/null >"$work/parent-static.log" 2>&1 ||
  fail "PHYSLAW_SANITIZE with PHYSLAW_STATIC=ON configures"
grep -q 'needs a dynamically linked program' "$work/parent-static.log" ||
  { cat "$work/parent-static.log" >&2; fail "PHYSLAW_SANITIZE with PHYSLAW_STATIC=ON: no reason given"; }
pass "inside a parent with AddressSanitizer and C++17: builds, runs the whole dialogues," \
  "documents in share/doc/physlaw; PHYSLAW_SANITIZE stays with physlaw's own targets ($(($(date +%s) - step_start)) s)"

# --- 3. Without GoogleTest -------------------------------------------------

# configure_without_gtest FOLDER [OPTION...]: configures the sources in
# FOLDER with GoogleTest out of reach; the log is FOLDER.log.
configure_without_gtest() {
  local folder=$1
  shift
  cmake -S "$work/parent/$name" -B "$folder" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@" \
    </dev/null >"$folder.log" 2>&1
}
no_gtest="$work/no-gtest"
configure_without_gtest "$no_gtest" ||
  { cat "$no_gtest.log" >&2; fail "without GoogleTest the configure failed"; }
grep -q 'GoogleTest was not found: building the program without the tests' "$no_gtest.log" ||
  { cat "$no_gtest.log" >&2; fail "without GoogleTest the configure did not say so"; }
configure_without_gtest "$no_gtest" ||
  { cat "$no_gtest.log" >&2; fail "without GoogleTest a second configure failed"; }
targets=$(ninja -C "$no_gtest" -t targets all)
grep -q '^physlaw: ' <<<"$targets" || fail "without GoogleTest there is no program to build"
! grep -qE '^[a-z_]+_test: ' <<<"$targets" || fail "without GoogleTest there are tests to build"
for asked in -DPHYSLAW_BUILD_TESTS=ON -DBUILD_TESTING=ON; do
  ! configure_without_gtest "$no_gtest-named" "$asked" ||
    fail "without GoogleTest the configure with $asked succeeded"
  { grep -q 'libgtest-dev' "$no_gtest-named.log" &&
    grep -q -- '-DBUILD_TESTING=OFF' "$no_gtest-named.log"; } ||
    { cat "$no_gtest-named.log" >&2; fail "without GoogleTest and $asked the message gives no hint"; }
  rm -rf "$no_gtest-named"
done
# The tests asked for by name in a folder configured without them.
! configure_without_gtest "$no_gtest" -DPHYSLAW_BUILD_TESTS=ON ||
  fail "without GoogleTest, -DPHYSLAW_BUILD_TESTS=ON on a second configure succeeded"
configure_without_gtest "$no_gtest-off" -DBUILD_TESTING=OFF ||
  { cat "$no_gtest-off.log" >&2; fail "without GoogleTest, -DBUILD_TESTING=OFF does not configure"; }
! grep -q 'GoogleTest' "$no_gtest-off.log" || fail "with -DBUILD_TESTING=OFF the configure looked for GoogleTest"
pass "without GoogleTest: the configure goes on without the tests and says so, and stops" \
  "when they are asked for by name, saying to install libgtest-dev or pass -DBUILD_TESTING=OFF"

echo "distro build: $(($(date +%s) - script_start)) s in all"
