# Sourced by the project's scripts: installs the Debian packages named as
# arguments that are missing, with apt-get as root, or through sudo for
# anyone else (apt-get update runs once). apt-get never reads standard input,
# which may hold the program's answers.
ensure_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "missing packages: ${missing[*]} (install them, or run as root)" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  echo "installing: ${missing[*]}" >&2
  # One install at a time: scripts that run at once (CI's lanes) take turns
  # on a lock file that anyone may open, and apt-get waits for any other
  # holder of its own locks instead of failing.
  local lock=/tmp/physlaw-apt.lock
  (umask 000 && : >>"$lock") 2>/dev/null || true
  if [ -w "$lock" ]; then
    { flock 9 && ensure_packages_locked "${as_root[@]}" -- "${missing[@]}"; } 9>>"$lock"
  else
    ensure_packages_locked "${as_root[@]}" -- "${missing[@]}"
  fi
}

# ensure_packages_locked [sudo] -- PACKAGE...: apt-get update (once) and the
# install of the packages that are still missing, another script may have
# installed some meanwhile.
ensure_packages_locked() {
  local as_root=()
  while [ "$1" != -- ]; do
    as_root+=("$1")
    shift
  done
  shift
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ -z "${PHYSLAW_APT_UPDATED:-}" ]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=600 update -qq </dev/null >&2 || return 1
    export PHYSLAW_APT_UPDATED=1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" \
    </dev/null >&2
}

# missing_packages PACKAGE...: prints the ones that are not installed, one a
# line.
missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}

# The packages every build needs.
PHYSLAW_BUILD_PACKAGES=(cmake ninja-build g++ make)

# ensure_architecture ARCH: adds ARCH to dpkg's architectures when it is
# missing (as root, or through sudo), under the lock of ensure_packages, so
# that ARCH's packages (PACKAGE:ARCH) can be installed; the next
# ensure_packages updates apt's lists.
ensure_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  { flock 9 && "${as_root[@]}" dpkg --add-architecture "$1"; } 9>>/tmp/physlaw-apt.lock || return 1
  unset PHYSLAW_APT_UPDATED
}
