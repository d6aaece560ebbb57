#!/usr/bin/env bash
# The ABI check of the shared libraries against the baseline kept in the
# repository, abi/<SONAME version>/<library>.abi.xz (abidw's XML without source
# locations, compressed; Debian's abigail-tools). Any difference abidiff reports fails, with its report:
# - an added function or variable (compatible) is accepted by updating the
#   baseline:   scripts/abi-check.sh --update
# - a removed or changed one (incompatible: a changed type's layout, a
#   changed parameter) also needs a new version in
#   project(VERSION) of CMakeLists.txt, which changes the SONAME and so the
#   baseline's directory; --update refuses it otherwise.
# The libraries are those of a shared tree built with full debug information
# (scripts/build-debs.sh makes OUT/shared, the default tree read here).
#   scripts/abi-check.sh [--update] [SHARED_TREE]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
tree="${1:-$root/build/debs/shared}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "abi check: $*" >&2; exit 1; }

mapfile -t libs < <(find "$tree/tev" -maxdepth 1 -name 'libtev_*.so.*.*' -type f | sort)
[ ${#libs[@]} -gt 0 ] || fail "no shared libraries in $tree/tev (scripts/build-debs.sh makes them)"
soname="$(readelf -d "${libs[0]}" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
version="${soname#*.so.}"
baseline="$root/abi/$version"

status=0
for lib in "${libs[@]}"; do
  name="$(basename "$lib")"; name="${name%%.so.*}"
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --out-file "$work/$name.abi" "$lib"
  if [ ! -f "$baseline/$name.abi.xz" ]; then
    if [ $update = 1 ]; then continue; fi
    echo "abi check: $name has no baseline for version $version ($baseline/$name.abi.xz)" >&2
    status=1
    continue
  fi
  xz -dc "$baseline/$name.abi.xz" >"$work/$name.baseline.abi"
  set +e
  abidiff "$work/$name.baseline.abi" "$work/$name.abi" >"$work/$name.diff" 2>&1
  code=$?
  set -e
  if [ $((code & 3)) -ne 0 ]; then
    cat "$work/$name.diff" >&2
    fail "abidiff could not compare $name (status $code)"
  fi
  # Only additions are compatible: abidiff flags removed symbols as
  # incompatible (8) and everything else as a change (4), so a changed
  # function or variable (a type's layout, a parameter) counts as
  # incompatible here too.
  if [ $((code & 4)) -ne 0 ] &&
      grep -Eq 'changes summary: .*\b[1-9][0-9]* (Removed|Changed)' "$work/$name.diff"; then
    code=$((code | 8))
  fi
  if [ $((code & 8)) -ne 0 ]; then
    echo "== $name: incompatible ABI change against version $version" >&2
    cat "$work/$name.diff" >&2
    if [ $update = 1 ]; then
      fail "an incompatible change needs a new version (project(VERSION) in CMakeLists.txt) before --update"
    fi
    status=1
  elif [ $((code & 4)) -ne 0 ]; then
    echo "== $name: ABI change against version $version" >&2
    cat "$work/$name.diff" >&2
    [ $update = 1 ] || status=1
  fi
done

if [ $update = 1 ]; then
  mkdir -p "$baseline"
  rm -f "$baseline"/*.abi.xz
  for lib in "${libs[@]}"; do
    name="$(basename "$lib")"; name="${name%%.so.*}"
    xz -9e -c "$work/$name.abi" >"$baseline/$name.abi.xz"
  done
  echo "abi check: baseline of version $version written to abi/$version (${#libs[@]} libraries)"
  exit 0
fi
if [ $status -ne 0 ]; then
  fail "the ABI differs from abi/$version (above): if that is intended, update the baseline with scripts/abi-check.sh --update (an incompatible change with a new version)"
fi
echo "abi check: ${#libs[@]} libraries match the baseline of version $version"
