# Sourced by the project's scripts: installs the Debian packages named as
# arguments that are missing, with apt-get as root, or through sudo for
# anyone else (apt-get update runs once). apt-get never reads standard input,
# which may hold the program's answers.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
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
  if [ -z "${PHYSLAW_APT_UPDATED:-}" ]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null >&2 || return 1
    export PHYSLAW_APT_UPDATED=1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >&2
}

# The packages every build needs.
PHYSLAW_BUILD_PACKAGES=(cmake ninja-build g++ make)
