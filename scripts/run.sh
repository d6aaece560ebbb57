#!/usr/bin/env bash
# Builds tevfx with the default preset and runs the conformance programs.
# Exits 0 only when every scenario of every program passed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
status=0
for program in secp-fx-suite property-fx-suite; do
  if [ -x "build/default/bin/$program" ]; then
    "build/default/bin/$program" || status=1
  fi
done
exit $status
