#!/usr/bin/env bash
# Builds tevfx for 32-bit x86 (-m32, against Debian's i386 multiarch
# libraries) and runs the unit tests and both conformance programs there, so
# that code assuming 64-bit sizes or integer types is caught. Builds only the
# unit-test executables and the two programs that it runs (and what they
# depend on): no benchmarks, fuzz replays, examples or consumer build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh m32
cmake --preset m32 >/dev/null
mapfile -t targets < <(cmake --build --preset m32 --target help |
  sed -n 's/^\([A-Za-z0-9_-]*\(_test\|-fx-suite\)\): phony$/\1/p')
cmake --build --preset m32 --target "${targets[@]}"
ctest --preset m32 -j "$(nproc)" -L 'unit|conformance'
