#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test through CTest:
# the "default" presets, in build/, the same configure, build and test as
# `cmake --workflow --preset default`, through tools/build_and_test.sh.
# Extra arguments go to ctest, e.g. `-L unit` or `-R Notation`
# (tools/exhaustive.sh runs the exhaustive checks).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec bash "$root/tools/build_and_test.sh" default "$@"
