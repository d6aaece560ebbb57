#!/usr/bin/env bash
# Measures CI the same way each time: clones the repository afresh (at REV,
# default HEAD), runs its .ci/run pinned to two cores (taskset -c 0,1, or
# TEV_CI_CORES) with no compiler cache and a cold clang-tidy cache, and prints
# the minutes each step ("== ..." line of .ci/run) took, and the total.
#
#   scripts/ci-time.sh [--warm-tidy] [REV]
#
# --warm-tidy uses the machine's clang-tidy cache (scripts/tidy-cached.py), as
# a second CI run on the same machine would; without it every source file is
# checked, as on a fresh machine. The figure means something only on a
# machine that runs nothing else meanwhile. The full log is kept in the work
# directory printed at the end; the exit status is .ci/run's.
set -euo pipefail
repo="$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)"
warm=0
if [ "${1:-}" = --warm-tidy ]; then
  warm=1
  shift
fi
rev="$(git -C "$repo" rev-parse "${1:-HEAD}")"
cores="${TEV_CI_CORES:-0,1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tevfx-ci-time.XXXXXX")"
git clone -q "$repo" "$work/tevfx"
git -C "$work/tevfx" checkout -q "$rev"

env_args=(-u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER
  -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL -u CCACHE_DIR)
if [ "$warm" -eq 0 ]; then
  env_args+=("TEV_TIDY_CACHE=$work/tidy-cache")
fi

log="$work/ci.log"
echo "ci-time: .ci/run of $rev on cores $cores in $work"
status=0
(cd "$work/tevfx" && exec taskset -c "$cores" env "${env_args[@]}" .ci/run) 2>&1 |
  while IFS= read -r line; do printf '%s %s\n' "$(date +%s)" "$line"; done >"$log" ||
  status=$?  # .ci/run's status (pipefail)
end="$(date +%s)"

# Each step runs from its "== " line to the next one (the last to the end).
# The steps are the "== " lines .ci/run itself echoes; the scripts it runs
# print "== " lines of their own (a package's name, clang-format), which
# belong to the step they are in.
sed -n 's/^echo "== \(.*\)"$/\1/p' "$work/tevfx/.ci/run" >"$work/steps"
awk -v end="$end" '
  function close_step(t) { if (name != "") printf "%6.1f  %s\n", (t - start) / 60, name }
  FNR == NR { step[$0] = 1; next }
  FNR == 1 { first = $1 }
  substr($0, index($0, " ") + 1, 3) == "== " && (substr($0, index($0, " ") + 4) in step) {
    close_step($1); start = $1; name = substr($0, index($0, " ") + 4)
  }
  END { close_step(end); printf "%6.1f  total\n", (end - first) / 60 }
' "$work/steps" "$log"
echo "ci-time: exit status $status; log $log"
exit "$status"
