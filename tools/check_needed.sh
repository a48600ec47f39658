#!/usr/bin/env bash
# Checks that each dynamically linked ELF program named needs the C library
# alone: the only shared library in its NEEDED entries is libc.so.6 (on every
# processor glibc supports; the dynamic loader is its interpreter, not a
# NEEDED entry). The program's own code uses no symbol of the C++ run-time
# library or of libgcc_s, and the link records neither (app/CMakeLists.txt),
# so a second library here means that something new pulled one in. Prints
# each program's list; fails on the first program that needs more, or that
# is not dynamic.
#
#   bash tools/check_needed.sh build-valgrind/physlaw
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check_needed.sh PROGRAM..." >&2; exit 2; }
for program in "$@"; do
  dynamic=$(readelf -dW "$program") || { echo "check_needed: cannot read $program" >&2; exit 1; }
  needed=$(sed -n 's/^.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic" | tr '\n' ' ')
  if [ -z "$needed" ]; then
    echo "check_needed: $program needs no shared library: it is not linked dynamically" >&2
    exit 1
  fi
  if [ "$needed" != "libc.so.6 " ]; then
    echo "check_needed: $program needs ${needed% }; only libc.so.6 is allowed" >&2
    exit 1
  fi
  echo "check_needed: $program needs libc.so.6 alone"
done
