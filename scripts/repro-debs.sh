#!/usr/bin/env bash
# Shows that the Debian packages are reproducible: builds them twice from
# the checked-out commit (scripts/build-debs.sh) in two directories of
# different names and lengths, prints the sha256 of every .deb of both
# builds, and fails unless each pair is byte-identical (diffoscope, where
# installed, then says where two differ).
#   scripts/repro-debs.sh [WORK]     (default: a scratch directory, removed)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -ge 1 ]; then
  work="$1"; mkdir -p "$work"
else
  work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fi
first="$work/one" second="$work/a-second-and-longer-directory"
for dir in "$first" "$second"; do
  "$root/scripts/build-debs.sh" "$dir" >/dev/null
done
status=0
for deb in "$first"/packages/*.deb; do
  name="$(basename "$deb")"
  other="$second/packages/$name"
  sha256sum "$deb" "$other" | sed "s|$work/||"
  if ! cmp -s "$deb" "$other"; then
    echo "repro: $name differs between the two builds" >&2
    command -v diffoscope >/dev/null && diffoscope "$deb" "$other" | head -n 60 >&2
    status=1
  fi
done
[ "$(ls "$first"/packages/*.deb | wc -l)" -eq "$(ls "$second"/packages/*.deb | wc -l)" ] ||
  { echo "repro: the two builds made different sets of packages" >&2; status=1; }
[ $status -eq 0 ] && echo "repro: every package is byte-identical in both builds"
exit $status
