#!/usr/bin/env bash
# Builds the two conformance programs with the default preset (only them
# and the libraries they link, none of the tests, benchmarks or fuzz
# replays) and runs them.
# For each program it first checks that the program lists exactly the
# scenarios of its expected_scenarios.txt, in order, then runs them.
# Exits 0 only when every listing matched and every scenario of every
# program passed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target secp-fx-suite property-fx-suite
status=0
for entry in secp-fx-suite:tev/vms/secp256k1fx/suite property-fx-suite:tev/vms/propertyfx/suite; do
  program="${entry%%:*}"
  dir="${entry#*:}"
  bin="build/default/bin/$program"
  if [ ! -x "$bin" ]; then
    echo "$program: not built" >&2
    status=1
    continue
  fi
  if ! cmake -DPROGRAM="$bin" -DEXPECTED="$dir/expected_scenarios.txt" \
      -P cmake/CheckScenarioList.cmake; then
    echo "$program: the scenario listing differs from $dir/expected_scenarios.txt" >&2
    status=1
  fi
  "$bin" || status=1
done
exit $status
