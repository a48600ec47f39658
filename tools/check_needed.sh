#!/usr/bin/env bash
# Checks that each dynamically linked ELF program named needs the C library
# alone: its NEEDED entries name libc.so.6 and nothing else but, where the
# program uses a symbol of it, glibc's own dynamic loader, the program's
# interpreter (on arm64 the stack protector's guard lives there:
# ld-linux-aarch64.so.1). The program's own code uses no symbol of the C++
# run-time library or of libgcc_s, and the link records neither
# (app/CMakeLists.txt), so another library here means that something new
# pulled one in. Prints each program's list; fails on the first program that
# needs more, or that is not dynamic.
#
#   bash tools/check_needed.sh build-valgrind/physlaw
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check_needed.sh PROGRAM..." >&2; exit 2; }
for program in "$@"; do
  dynamic=$(readelf -dW "$program") || { echo "check_needed: cannot read $program" >&2; exit 1; }
  interpreter=$(readelf -lW "$program" | sed -n 's/^.*Requesting program interpreter: \(.*\)]$/\1/p')
  needed=$(sed -n 's/^.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
  if [ -z "$needed" ] || [ -z "$interpreter" ]; then
    echo "check_needed: $program is not linked dynamically" >&2
    exit 1
  fi
  others=$(grep -vxF -e libc.so.6 -e "$(basename "$interpreter")" <<<"$needed" || true)
  if [ -n "$others" ] || ! grep -qxF libc.so.6 <<<"$needed"; then
    echo "check_needed: $program needs $(echo $needed); only libc.so.6 and its loader are allowed" >&2
    exit 1
  fi
  echo "check_needed: $program needs $(echo $needed) alone"
done
