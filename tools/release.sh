#!/usr/bin/env bash
# Makes the release tarball of one commit:
#   bash tools/release.sh [COMMIT] [FOLDER]   # FOLDER/physlaw-<version>.tar.gz
# (default: HEAD, and build-dist/ at the top of this clone).
#
# The tarball is `git archive` of the commit's tree under physlaw-<version>/,
# nothing else: no build folder, no .git. Every entry has the commit's time,
# the modes 0644 and 0755 whoever makes it (tar.umask 022), and gzip stores no
# name and no time, so one commit always gives the same bytes. The version is
# the one of project() in the commit's CMakeLists.txt. The commit's time is
# stored inside, in packaging/commit-time (git archive fills it in, see
# .gitattributes): tools/package.sh takes it as SOURCE_DATE_EPOCH, so the
# packages, a plain CMake build and a distribution's build all work from
# the unpacked tarball without git.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/ensure_packages.sh"
ensure_packages git gzip

commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}") || {
  echo "release: no commit ${1:-HEAD} in this clone" >&2
  exit 1
}
folder="${2:-$root/build-dist}"
version=$(git -C "$root" show "$commit:CMakeLists.txt" |
  sed -n 's/^project(physlaw VERSION \([0-9.]*\).*/\1/p')
[ -n "$version" ] || {
  echo "release: no version in the commit's CMakeLists.txt" >&2
  exit 1
}
name="physlaw-$version"
mkdir -p "$folder"
tarball="$folder/$name.tar.gz"
git -C "$root" -c tar.umask=0022 archive --format=tar --prefix="$name/" "$commit" |
  gzip -9 -n >"$tarball.part"
mv "$tarball.part" "$tarball"
echo "release: $tarball (commit $commit, $(sha256sum <"$tarball" | cut -d' ' -f1))"
