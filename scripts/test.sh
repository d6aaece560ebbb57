#!/usr/bin/env bash
# Builds tevfx with a preset (default: "default") and runs every test with
# CTest: the unit tests, both conformance programs and the example host.
# The sanitizer presets build and run through scripts/sanitizer-run.sh, which
# turns address-space randomisation off for them where the kernel's layout
# does not suit the sanitizer runtime (the build runs the test programs too,
# to list their tests).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
./scripts/setup.sh
case "$preset" in
  asan) run=(./scripts/sanitizer-run.sh address,undefined g++ --) ;;
  tsan) run=(./scripts/sanitizer-run.sh thread g++ --) ;;
  *) run=() ;;
esac
cmake --preset "$preset" >/dev/null
"${run[@]}" cmake --build --preset "$preset"
"${run[@]}" ctest --preset "$preset" -j "$(nproc)"
