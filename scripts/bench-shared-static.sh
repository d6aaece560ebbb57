#!/usr/bin/env bash
# The shared build's tool against the static build's on one generated file
# of spends: `tevfx verify-batch` of each, in pairs one right after the
# other (so both meet about the same load on a shared machine), ROUNDS times
# (default 5). Prints each tool's median spends/s (its own summary) and the
# median of the pairs' ratios shared/static, with the lowest and highest.
#
#   scripts/bench-shared-static.sh [SPENDS [THREADS]]     (default 100000 1)
# STATIC and SHARED name the build trees (default build/default, build/shared);
# the generator comes from the static tree.
set -euo pipefail
cd "$(dirname "$0")/.."
static="${STATIC:-build/default}" shared="${SHARED:-build/shared}"
spends="${1:-100000}" threads="${2:-1}" rounds="${ROUNDS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ldd "$shared/bin/tevfx" | grep -q 'libtev_batch\.so' || { echo "$shared/bin/tevfx is not a shared build" >&2; exit 1; }
if ldd "$static/bin/tevfx" | grep -q 'libtev_'; then echo "$static/bin/tevfx is not a static build" >&2; exit 1; fi
"$static/bin/tev-batch-file" generate "$spends" "$work/spends.jsonl"

rate() {  # <tool>: spends/s of one run over the file, every spend verified
  "$1" verify-batch --threads "$threads" "$work/spends.jsonl" >"$work/out" 2>"$work/err"
  if [ "$(wc -l <"$work/out")" -ne "$spends" ] || grep -q '"ok": false' "$work/out"; then
    echo "$1: not every spend verified" >&2; cat "$work/err" >&2; exit 1
  fi
  sed -n 's/.* \([0-9]*\) spends\/s$/\1/p' "$work/err"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
s=() d=() r=()
for ((i = 0; i < rounds; i++)); do
  a="$(rate "$static/bin/tevfx")" b="$(rate "$shared/bin/tevfx")"
  s+=("$a") d+=("$b") r+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')")
done
printf '%s spends, %s thread(s), %s rounds\n' "$spends" "$threads" "$rounds"
printf 'static  %s spends/s (median)\nshared  %s spends/s (median)\n' \
  "$(printf '%s\n' "${s[@]}" | median)" "$(printf '%s\n' "${d[@]}" | median)"
printf 'shared/static %.3f (%.3f..%.3f)\n' "$(printf '%s\n' "${r[@]}" | median)" \
  "$(printf '%s\n' "${r[@]}" | sort -g | head -1)" "$(printf '%s\n' "${r[@]}" | sort -g | tail -1)"
