#!/usr/bin/env bash
# Measures the default build the same way each time: clones the repository
# afresh (at REV, default HEAD), configures the default preset and builds it
# from clean pinned to two cores (taskset -c 0,1, or TEV_BUILD_CORES) with two
# jobs and no compiler cache, then rebuilds after touching each of a few
# headers (HEADER..., default tev/codec/reflectcodec/reader.h and
# tev/errors/error.h), and prints the seconds each build took.
#
#   scripts/build-time.sh [REV [HEADER...]]
#
# The figure means something only on cores that run nothing else meanwhile.
# The clone and its build are kept in the work directory printed at the end
# (its .ninja_log holds the time of every compile of the last build).
set -euo pipefail
repo="$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)"
rev="$(git -C "$repo" rev-parse "${1:-HEAD}")"
shift || true
headers=("$@")
if [ ${#headers[@]} -eq 0 ]; then
  headers=(tev/codec/reflectcodec/reader.h tev/errors/error.h)
fi
cores="${TEV_BUILD_CORES:-0,1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tevfx-build-time.XXXXXX")"
git clone -q "$repo" "$work/tevfx"
git -C "$work/tevfx" checkout -q "$rev"
cd "$work/tevfx"

run() {
  taskset -c "$cores" env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
    CMAKE_BUILD_PARALLEL_LEVEL=2 "$@"
}
timed_build() {  # <label>
  local start end
  start="$(date +%s.%N)"
  run cmake --build --preset default >"$work/build-$2.log" 2>&1 ||
    { tail -n 40 "$work/build-$2.log"; exit 1; }
  end="$(date +%s.%N)"
  printf '%8.1f s  %s\n' "$(echo "$end - $start" | bc)" "$1"
}

echo "build-time: default preset of $rev on cores $cores in $work"
run cmake --preset default >"$work/configure.log"
timed_build "full build from clean" full
for i in "${!headers[@]}"; do
  touch "${headers[$i]}"
  timed_build "rebuild after touching ${headers[$i]}" "touch$i"
done
