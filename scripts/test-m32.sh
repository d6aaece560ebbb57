#!/usr/bin/env bash
# Builds tevfx for 32-bit x86 (-m32, against Debian's i386 multiarch
# libraries) and runs the unit tests and both conformance programs there, so
# that code assuming 64-bit sizes or integer types is caught. Builds only the
# libraries, tests and programs (no benchmarks, fuzzers or consumer build).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh m32
cmake --preset m32 >/dev/null
cmake --build --preset m32
ctest --preset m32 -j "$(nproc)" -L 'unit|conformance'
