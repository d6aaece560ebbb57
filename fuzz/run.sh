#!/usr/bin/env bash
# Builds the fuzz targets with the `fuzz` preset and runs each for a bounded
# time, starting from its seed corpus. Exits non-zero when any target reports
# a finding (a crash, a broken oracle, a sanitizer report, a timeout or an
# out-of-memory), when a seed no longer passes, or when a target is missing.
#
# Usage: fuzz/run.sh [seconds per target] [target...]
#   fuzz/run.sh                 every target, 20 s each (FUZZ_SECONDS overrides)
#   fuzz/run.sh 600 cb58 hex    two targets, 10 minutes each
# FUZZ_JOBS targets run at once (default: the number of cores).
#
# New inputs are kept in build/fuzz/corpus/<target>/ (so later runs start
# from them) and findings are written to build/fuzz/artifacts/<target>/;
# the seeds in fuzz/corpus/<target>/ are only read. A finding is replayed by
# running the target with the saved input as its only argument.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(cb58 hex ids_json private_key_text set_bimap_json recover codec fx_verify
  keychain_spend bech32 address hexutil)
all_targets+=(unmarshal record_json spend_file key_file keystore_v3 token_uri agent_protocol)

seconds="${FUZZ_SECONDS:-20}"
if [ $# -gt 0 ]; then
  seconds="$1"
  shift
fi
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=("${all_targets[@]}")
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/%/_fuzzer}"

symbolizer="$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)"
if [ -n "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Longer inputs for base58, whose long methods start above 1024 digits, and
# for the JSON readers, whose texts may nest deep enough to exhaust a stack.
max_len_of() {
  case "$1" in
    cb58) echo 4096 ;;
    key_file) echo 4097 ;;  # one byte over the key file bound
    agent_protocol) echo 8200 ;;  # past the largest body
    set_bimap_json) echo 65536 ;;
    *) echo 2048 ;;
  esac
}

# One target: its seeds replayed, then the bounded run. Prints one summary
# line (and the log's tail on failure) and returns non-zero on failure.
fuzz_one() {
  local t="$1"
  local bin="build/fuzz/bin/${t}_fuzzer"
  local seeds="fuzz/corpus/$t"
  local work="build/fuzz/corpus/$t"
  local artifacts="build/fuzz/artifacts/$t"
  local log="build/fuzz/logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  if [ ! -x "$bin" ] || [ ! -d "$seeds" ]; then
    echo "fuzz $t: FAILED (no target or no seed corpus)"
    return 1
  fi

  # Every seed must still pass before the bounded run.
  if ! "$bin" -runs=0 "$seeds" >"$log" 2>&1; then
    echo "fuzz $t: FAILED replaying the seed corpus; log: $log"
    tail -n 40 "$log"
    return 1
  fi

  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len_of "$t")" -artifact_prefix="$artifacts/" -print_final_stats=1 \
      "$work" "$seeds" >"$log" 2>&1; then
    local runs rate
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    echo "fuzz $t: ${runs:-?} runs in ${seconds} s (${rate:-?}/s), no finding"
  else
    echo "fuzz $t: FINDING; log: $log; input saved in $artifacts/"
    grep -v -e '^#' -e '^INFO' "$log" | tail -n 60
    return 1
  fi
}

# Each fuzzer runs on one thread, so FUZZ_JOBS of them (default: as many as
# there are cores) run at once; their reports are printed in target order.
jobs="${FUZZ_JOBS:-$(nproc)}"
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
for i in "${!targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  (
    status=0
    fuzz_one "${targets[$i]}" >"$reports/$i" 2>&1 || status=$?
    echo "$status" >"$reports/$i.status"
  ) &
done
wait

passed=0
failed=0
for i in "${!targets[@]}"; do
  cat "$reports/$i"
  if [ "$(cat "$reports/$i.status" 2>/dev/null)" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
