#!/usr/bin/env bash
# Runs both conformance programs under Valgrind's memcheck. Fails when a
# program fails a scenario, when memcheck reports any memory error, or when
# it finds memory that was definitely lost. Memory still reachable at exit
# (the process-wide caches and the curve-library context, which live until
# the end by design) is not an error.
#
# Usage: scripts/memcheck.sh [preset]   (default: "default", built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

if ! command -v valgrind >/dev/null; then
  ./scripts/setup.sh
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target secp-fx-suite property-fx-suite

mkdir -p "build/$preset/memcheck"
status=0
for program in secp-fx-suite property-fx-suite; do
  log="build/$preset/memcheck/$program.log"
  if valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
      --show-leak-kinds=definite --track-origins=yes --log-file="$log" \
      "build/$preset/bin/$program" --gtest_brief=1 >"build/$preset/memcheck/$program.out" 2>&1; then
    echo "memcheck $program: $(grep -m1 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //')"
    grep -E '^\[  (PASSED|FAILED) ' "build/$preset/memcheck/$program.out" | sed "s/^/  $program: /"
  else
    echo "memcheck $program: FAILED; valgrind log: $log"
    tail -n 40 "$log"
    tail -n 20 "build/$preset/memcheck/$program.out"
    status=1
  fi
done
exit $status
