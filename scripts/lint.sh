#!/usr/bin/env bash
# Style checks: clang-format (the repository's .clang-format) over every C++
# file, and clang-tidy (.clang-tidy) over every source file, both from
# Debian's version-19 tools. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

mapfile -t files < <(git ls-files '*.h' '*.cc')
echo "== clang-format (${#files[@]} files)"
clang-format-19 --dry-run -Werror "${files[@]}"

# clang-tidy reads the compile commands of the default build. Those are GCC's,
# and may carry GCC-only warning flags that clang does not know: it is told to
# ignore them rather than report each one. A file found clean is not checked
# again until its text, an included header, its compile command, .clang-tidy
# or clang-tidy itself changes (scripts/tidy-cached.py; TEV_TIDY_CACHE=off
# checks every file). Files are checked in batches of one target and command,
# the test programs' in their unity batches: the headers they share are
# walked once per batch (a batch with a finding is checked file by file).
cmake --preset default >/dev/null
mapfile -t sources < <(git ls-files 'tev/*.cc' 'examples/*.cc' 'bench/*.cc' 'tools/*.cc')
echo "== clang-tidy (${#sources[@]} files)"
log=build/default/clang-tidy.log
if ! ./scripts/tidy-cached.py build/default "$(nproc)" "$log" "${sources[@]}"; then
  grep -E -A3 'warning:|error:' "$log" | head -n 200
  echo "clang-tidy: findings (full log: $log)"
  exit 1
fi
echo "clang-tidy: clean"
