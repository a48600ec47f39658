#!/usr/bin/env bash
# Builds a release package of the program, twice, and checks it:
#   bash tools/package.sh linux     # build-package-linux/packages/physlaw_<version>_<arch>.deb
#   bash tools/package.sh windows   # build-package-windows/packages/physlaw-<version>-windows-x86_64.zip
#
# Both builds use the package's preset (package-linux, package-windows) in a
# fresh folder, with SOURCE_DATE_EPOCH set to the time of the commit unless
# it is set already: the time that tools/release.sh stored in the release
# tarball (packaging/commit-time), or else the last commit's. Each build
# pins umask 022 and TZ=UTC, so that the builder's umask cannot change the
# files' modes nor the time zone the zip's times; the two builds start from
# different umasks and time zones, and the two packages must be
# byte-identical.
# The .deb is built with Debian's hardening flags (dpkg-buildflags) and must
# pass lintian with no error and no warning; it must hold the program, the
# manual page, the copyright file, the changelog and the users' README, name
# the project's authors as upstream whoever builds, and the program unpacked
# from it with dpkg -x runs the whole piped dialogues of
# tools/dialogue_checks.sh byte for byte and imports no checked
# function (__*_chk) but __stack_chk_fail, as packaging/lintian-overrides
# says. The .zip
# must hold exactly physlaw.exe, README.txt and LICENSE.txt at its top,
# the two texts with CR LF line breaks, and physlaw.exe must
# carry its version resource and SOURCE_DATE_EPOCH as its PE time stamp.
# Installs what the build needs with apt-get when it is missing (as root).
set -euo pipefail
# Whoever builds: files and folders 0644 and 0755, times in UTC.
umask 022
export TZ=UTC
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# `package.sh --one PLATFORM FILE`: one build, its package moved to FILE (the
# two builds of a run are such calls, each from its own umask and time zone).
one_to=""
if [ "${1:-}" = --one ]; then
  one_to=$3
  shift
fi
platform="${1:-linux}"
. "$root/tools/ensure_packages.sh"

case "$platform" in
  linux)
    ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" git dpkg-dev file lintian groff-base mandoc
    ;;
  windows)
    ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" git g++-mingw-w64-x86-64 unzip
    ;;
  *)
    echo "usage: $0 [linux|windows]" >&2
    exit 2
    ;;
esac
start=$(date +%s)
cd "$root"
preset="package-$platform"
build="$root/build-$preset"
version=$(sed -n 's/^project(physlaw VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  # A release tarball holds its commit's time; a clone has its history. (A
  # tarball unpacked inside some other clone must not take that one's.)
  SOURCE_DATE_EPOCH=$(cat "$root/packaging/commit-time")
  if ! [[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]]; then
    SOURCE_DATE_EPOCH=""
    if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
      SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
    fi
  fi
  [ -n "$SOURCE_DATE_EPOCH" ] || {
    echo "neither a release tarball nor a clone: set SOURCE_DATE_EPOCH" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH
if [ "$platform" = linux ]; then
  # Debian's build flags, hardening included, as a Debian package build sets
  # them; -ffile-prefix-map keeps the source folder out of the program.
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  package_name="physlaw_${version}_$(dpkg --print-architecture).deb"
else
  package_name="physlaw-${version}-windows-x86_64.zip"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Configures and builds in a fresh folder and makes the package; quiet unless
# a step fails.
build_package() {
  rm -rf "$build"
  {
    cmake --preset "$preset" &&
      cmake --build --preset "$preset" &&
      (cd "$build" && cpack)
  } </dev/null >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; exit 1; }
}

if [ -n "$one_to" ]; then
  build_package
  mv "$build/packages/$package_name" "$one_to"
  exit 0
fi

# Two builders: a group-writable umask east of UTC, a private one west of it
# (POSIX time zones, which need no time zone data).
builders=("002 JST-9" "077 HST10")
for index in 0 1; do
  read -r builder_umask builder_tz <<<"${builders[$index]}"
  (umask "$builder_umask" && TZ="$builder_tz" bash "$root/tools/package.sh" --one "$platform" \
    "$scratch/package-$index")
done
first_sum=$(sha256sum <"$scratch/package-0" | cut -d' ' -f1)
second_sum=$(sha256sum <"$scratch/package-1" | cut -d' ' -f1)
if [ "$first_sum" != "$second_sum" ]; then
  echo "two builds of one commit gave different packages: $first_sum" \
    "(umask 002, TZ=JST-9) and $second_sum (umask 077, TZ=HST10)" >&2
  exit 1
fi
mkdir -p "$build/packages"
package="$build/packages/$package_name"
mv "$scratch/package-1" "$package"
echo "reproducible: builds from umask 002, TZ=JST-9 and umask 077, TZ=HST10 give SHA-256 $second_sum"

fail() {
  echo "$*" >&2
  exit 1
}

case "$platform" in
  linux)
    dpkg-deb --field "$package" Package Version Maintainer Section Depends
    listing=$(dpkg -c "$package" | awk '{print $6}')
    for path in ./usr/bin/physlaw ./usr/share/man/man1/physlaw.1.gz \
      ./usr/share/doc/physlaw/copyright ./usr/share/doc/physlaw/changelog.gz \
      ./usr/share/doc/physlaw/README.md; do
      grep -qxF "$path" <<<"$listing" || fail "$path is missing from the package"
    done
    # The manual page names this version and renders without a single
    # warning, by groff and by mandoc (whose notes about its own index of
    # installed pages are no warnings).
    grep -qx ".Os physlaw $version" "$root/doc/physlaw.1" ||
      fail "doc/physlaw.1: .Os does not name physlaw $version"
    groff -ww -z -mdoc "$root/doc/physlaw.1" 2>"$scratch/groff.log"
    [ ! -s "$scratch/groff.log" ] || { cat "$scratch/groff.log" >&2; fail "warnings from groff"; }
    mandoc -T lint -W style "$root/doc/physlaw.1" 2>&1 | grep -v 'mandoc\.db' >"$scratch/mandoc.log" ||
      true
    [ ! -s "$scratch/mandoc.log" ] || { cat "$scratch/mandoc.log" >&2; fail "messages from mandoc"; }
    dpkg -x "$package" "$scratch/unpacked"
    # Upstream is the project's authors whoever builds; only the Maintainer
    # field names the builder.
    docs="$scratch/unpacked/usr/share/doc/physlaw"
    grep -qx 'Upstream-Contact: The physlaw authors, through the issue tracker of the' \
      "$docs/copyright" || fail "copyright: Upstream-Contact does not name the physlaw authors"
    grep -qx "Source: physlaw-$version.tar.gz, the release tarball made from the" "$docs/copyright" ||
      fail "copyright: Source does not name physlaw-$version.tar.gz"
    zcat "$docs/changelog.gz" | grep -q '^ -- The physlaw authors <' ||
      fail "changelog: the entry is not signed by the physlaw authors"
    maintainer=$(dpkg-deb --field "$package" Maintainer)
    if [ "${maintainer%% <*}" != "The physlaw authors" ] &&
      { grep -qF "${maintainer%% <*}" "$docs/copyright" ||
        zcat "$docs/changelog.gz" | grep -qF "${maintainer%% <*}"; }; then
      fail "the builder's name, $maintainer, is in the copyright file or the changelog"
    fi
    # The users' README, not the developers' page.
    cmp -s "$docs/README.md" "$root/doc/USERS.md" || fail "README.md is not the users' README"
    # The packaged program runs the whole piped dialogues of
    # tools/dialogue_checks.sh, each byte for byte the expectation tool's
    # (built in build-expect/), with nothing on standard error; setsid: no
    # controlling terminal, so the closing key wait returns at once. (In a
    # subshell: the case runner's pass and fail count, this script's end it.)
    (
      check_prefix="package: "
      . "$root/tools/dialogue_checks.sh"
      # The tool is built as every other check builds it, not with Debian's flags.
      unset CFLAGS CPPFLAGS CXXFLAGS LDFLAGS
      build_expectation_tool "$root" >"$scratch/expect.log" 2>&1 ||
        { cat "$scratch/expect.log" >&2; exit 1; }
      write_answers "$scratch/answers"
      for answers in "$scratch/answers"/*; do
        dialogue_case --check quiet_standard_error "the packaged program: ${answers##*/}" \
          "$scratch/dialogues/${answers##*/}" "$answers" setsid -w "$scratch/unpacked/usr/bin/physlaw"
      done
      finish_checks "the packaged program's dialogues"
    ) || fail "the packaged program did not run its dialogues as expected"
    # The program needs the C library alone (so the package depends on libc6
    # alone, as dpkg-shlibdeps finds).
    bash "$root/tools/check_needed.sh" "$scratch/unpacked/usr/bin/physlaw" ||
      fail "the packaged program needs more than the C library"
    depends=$(dpkg-deb --field "$package" Depends)
    [[ "$depends" =~ ^libc6\ \([^,]*\)$ ]] || fail "the package depends on more than libc6: $depends"
    # What packaging/lintian-overrides says of the program: it imports no
    # checked function but __stack_chk_fail.
    imports=$(readelf --dyn-syms -W "$scratch/unpacked/usr/bin/physlaw" | awk '$7 == "UND" {print $8}')
    grep -q '^__stack_chk_fail@' <<<"$imports" || fail "the program does not import __stack_chk_fail"
    checked=$(grep -E '^__[a-z0-9_]+_chk@' <<<"$imports" | grep -v '^__stack_chk_fail@' || true)
    [ -z "$checked" ] || fail "the program imports checked functions, so packaging/lintian-overrides" \
      "no longer holds: $checked"
    # Every error and warning fails; the informational, pedantic and
    # experimental tags are shown too, and the one expected tag is overridden
    # in the package (packaging/lintian-overrides).
    # (lintian says that running as root is not recommended.)
    lintian --fail-on error,warning --display-info --pedantic --display-experimental \
      --show-overrides "$package" 2> >(grep -v 'root privileges' >&2) ||
      fail "lintian found errors or warnings"
    echo "lintian: no error, no warning"
    ;;
  windows)
    mkdir "$scratch/zip"
    (cd "$scratch/zip" && unzip -q "$package")
    contents=$(cd "$scratch/zip" && find . -type f | sort | tr '\n' ' ')
    [ "$contents" = "./LICENSE.txt ./README.txt ./physlaw.exe " ] ||
      fail "unexpected contents of the zip: $contents"
    for text in README.txt LICENSE.txt; do
      perl -0777 -ne 'exit(/(?<!\r)\n/ || !/\r\n\z/ ? 1 : 0)' "$scratch/zip/$text" ||
        fail "$text has a line break without CR"
    done
    exe="$scratch/zip/physlaw.exe"
    headers=$(TZ=UTC x86_64-w64-mingw32-objdump -p "$exe")
    # Resource type 16 is the version resource.
    grep -qE 'Entry: ID: 0x0*10, ' <<<"$headers" || fail "physlaw.exe has no version resource"
    strings -el "$exe" | grep -qxF "$version" || fail "the version resource does not say $version"
    # The linker takes the PE time stamp from SOURCE_DATE_EPOCH.
    stamp=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')
    grep -qE "^Time/Date[[:space:]]+$stamp\$" <<<"$headers" ||
      fail "physlaw.exe: the PE time stamp is not $stamp: $(grep Time/Date <<<"$headers")"
    echo "physlaw.exe: version resource $(strings -el "$exe" | grep -A1 -xF ProductName | tail -1)" \
      "$version, PE time stamp $stamp"
    ;;
esac
echo "package: $package ($(($(date +%s) - start)) s)"
