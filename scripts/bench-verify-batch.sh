#!/usr/bin/env bash
# Measures `tevfx verify-batch` over a generated file of spends against the
# library's batch verifier over the same spends, and the tool's peak memory.
#
#   scripts/bench-verify-batch.sh [SPENDS [THREADS...]]
#
# Default: 100000 spends at 1, 2, 4 and 8 threads (run by hand on an idle
# machine; the test command runs a tiny variant as a smoke test). Each spend
# is a transfer of a 2-of-3 output with two signatures that no other spend
# shares (tev-batch-file generate). For each thread count it prints the
# library's spends/s (all spends decoded first, then one batch), the tool's
# (its own summary: reading, decoding and writing included) and their ratio.
# The two are run in pairs, one right after the other, ROUNDS times (default
# 3), so that each pair meets about the same load on a shared machine: the
# figures are the medians of the rounds, the ratio the median of the pairs'
# ratios (with the lowest and highest). Then the tool's peak resident memory
# over 1000 lines and over SPENDS lines. BUILD names the build directory
# (default build/default). Exits non-zero when a spend does not verify or a
# program fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/default}"
spends="${1:-100000}"
shift || true
threads=("$@")
[ ${#threads[@]} -eq 0 ] && threads=(1 2 4 8)
gen="$build/bin/tev-batch-file"
tool="$build/bin/tevfx"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$gen" generate "$spends" "$work/spends.jsonl"
"$gen" generate 1000 "$work/small.jsonl"

# The tool's spends/s and peak resident kilobytes for a file and thread count.
run_tool() {  # <file> <threads>
  /usr/bin/time -f '%M' -o "$work/rss" "$tool" verify-batch --threads "$2" "$1" \
    >"$work/out.jsonl" 2>"$work/err"
  local lines
  lines="$(wc -l <"$work/out.jsonl")"
  if [ "$lines" -ne "$(wc -l <"$1")" ] || grep -q '"ok": false' "$work/out.jsonl"; then
    echo "bench-verify-batch: verify-batch did not verify every spend" >&2
    cat "$work/err" >&2
    exit 1
  fi
  sed -n 's/.* \([0-9]*\) spends\/s$/\1/p' "$work/err"
}

rounds="${ROUNDS:-3}"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-8s %14s %14s %7s %15s\n' threads library/s verify-batch/s ratio "ratio range"
for t in "${threads[@]}"; do
  libs=() tools=() ratios=()
  for ((r = 0; r < rounds; r++)); do
    library="$("$gen" library "$work/spends.jsonl" "$t" | awk '{print $5}')"
    tool_rate="$(run_tool "$work/spends.jsonl" "$t")"
    libs+=("$library") tools+=("$tool_rate")
    ratios+=("$(awk -v a="$tool_rate" -v b="$library" 'BEGIN { print a / b }')")
  done
  printf '%-8s %14.0f %14.0f %7.3f %7.3f..%.3f\n' "$t" \
    "$(printf '%s\n' "${libs[@]}" | median)" "$(printf '%s\n' "${tools[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)"
done

run_tool "$work/small.jsonl" "${threads[-1]}" >/dev/null
small_rss="$(cat "$work/rss")"
run_tool "$work/spends.jsonl" "${threads[-1]}" >/dev/null
large_rss="$(cat "$work/rss")"
echo "peak RSS at ${threads[-1]} threads: 1000 lines ${small_rss} KiB, $spends lines ${large_rss} KiB," \
  "difference $((large_rss - small_rss)) KiB"
