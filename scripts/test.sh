#!/usr/bin/env bash
# Builds tevfx with a preset (default: "default") and runs every test with
# CTest: the unit tests, both conformance programs and the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
./scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
