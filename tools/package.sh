#!/usr/bin/env bash
# Builds a release package of the program and checks it:
#   bash tools/package.sh linux     # build-package-linux/packages/physlaw_<version>_<arch>.deb
#   bash tools/package.sh windows   # build-package-windows/packages/physlaw-<version>-windows-x86_64.zip
# The .deb is unpacked into a scratch folder with dpkg -x and the program in
# it runs one whole dialogue from piped answers; the .zip must hold exactly
# bin/physlaw.exe and README.md in its folder.
# Installs what the build needs with apt-get when it is missing (as root).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
platform="${1:-linux}"
. "$root/tools/ensure_packages.sh"

case "$platform" in
  linux)
    ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}"
    toolchain=()
    ;;
  windows)
    ensure_packages "${PHYSLAW_BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64 unzip
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
    ;;
  *)
    echo "usage: $0 [linux|windows]" >&2
    exit 2
    ;;
esac

build="$root/build-package-$platform"
cmake -S "$root" -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DPHYSLAW_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target physlaw
rm -rf "$build/packages"
(cd "$build" && cpack -C Release >/dev/null)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
case "$platform" in
  linux)
    package=$(echo "$build"/packages/physlaw_*.deb)
    dpkg-deb --field "$package" Package Version Maintainer Section Depends
    dpkg -x "$package" "$scratch/unpacked"
    mkdir "$scratch/run"
    # setsid: no controlling terminal, so the closing key wait returns at once.
    (cd "$scratch/run" && printf 'word\n1 2 3\nQ\n1.5 2.5\n15\n' |
      timeout 30 setsid -w "$scratch/unpacked/usr/bin/physlaw" >"$scratch/output")
    grep -qF '*** The structure #15 is read. ***' "$scratch/output" ||
      { echo "the packaged program did not run the dialogue" >&2; exit 1; }
    [ -s "$scratch/run/data.txt" ] || { echo "the packaged program wrote no data.txt" >&2; exit 1; }
    [ -f "$scratch/unpacked/usr/share/doc/physlaw/README.md" ] ||
      { echo "README.md is missing from the package" >&2; exit 1; }
    ;;
  windows)
    package=$(echo "$build"/packages/physlaw-*-windows-x86_64.zip)
    folder=$(basename "$package" .zip)
    (cd "$scratch" && unzip -q "$package")
    contents=$(cd "$scratch" && find . -type f | sort | tr '\n' ' ')
    [ "$contents" = "./$folder/README.md ./$folder/bin/physlaw.exe " ] ||
      { echo "unexpected contents of the zip: $contents" >&2; exit 1; }
    ;;
esac
echo "package: $package"
