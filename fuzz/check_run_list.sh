#!/bin/bash
# Every target fuzz/CMakeLists.txt declares is one fuzz/run.sh fuzzes by
# default: a target left out of the list only has its seeds replayed.
set -euo pipefail
dir="$(dirname "$0")"
# The list as run.sh builds it: its all_targets lines, evaluated alone.
eval "$(sed -n '/^all_targets=/,/)$/p; /^all_targets+=/p' "$dir/run.sh")"
missing=()
count=0
for t in $(sed -n 's/^ *tev_fuzzer(\([a-z0-9_]*\) .*/\1/p' "$dir/CMakeLists.txt"); do
  count=$((count + 1))
  found=0
  for l in "${all_targets[@]}"; do [ "$l" = "$t" ] && found=1; done
  [ "$found" = 1 ] || missing+=("$t")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "fuzz/run.sh does not fuzz: ${missing[*]}" >&2
  exit 1
fi
echo "fuzz/run.sh fuzzes all $count declared targets"
