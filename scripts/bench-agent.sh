#!/usr/bin/env bash
# Signing many spends through the signing agent against signing each with the
# key file: N spends (default 100), each signed by `spend sign --agent` after
# one `agent add`, and each by `spend sign --key` with the key file's
# passphrase (one Argon2id derivation per command, at the default cost).
# Prints the wall time of both loops (the agent's including its start and the
# one derivation of `agent add`) and their ratio, and checks that both loops
# gave the same signatures.
#
# Usage: scripts/bench-agent.sh [N] [TEVFX]   (TEVFX: build/default/bin/tevfx)
set -euo pipefail
n=${1:-100}
tevfx=$(realpath "${2:-build/default/bin/tevfx}")
work=$(mktemp -d)
trap 'if [ -S "$work/run/agent.sock" ]; then "$tevfx" agent stop --socket "$work/run/agent.sock" >/dev/null || true; fi; rm -rf "$work"' EXIT
cd "$work"
umask 077
printf '%s\n' 'a passphrase for the agent benchmark' > pass
"$tevfx" key new --out holder.key --passphrase-file pass >/dev/null
addr=$("$tevfx" key show holder.key | sed -n 's/^address: *//p')
utxo=$("$tevfx" encode --fx secp256k1 "{\"type\":\"secp256k1fx.TransferOutput\",\"value\":{\"addresses\":[\"$addr\"],\"amount\":1000,\"locktime\":0,\"threshold\":1}}")
for i in $(seq 1 "$n"); do
  tx=0x$(printf 'pay %d' "$i" | od -An -tx1 | tr -d ' \n')
  "$tevfx" spend new --fx secp256k1 --tx "$tx" --utxo "$utxo" --signers "$addr" --out "spend$i.json" >/dev/null
done

now() { date +%s.%N; }

start=$(now)
for i in $(seq 1 "$n"); do
  "$tevfx" spend sign --yes --key holder.key --passphrase-file pass "spend$i.json" --out "file$i.json" >/dev/null 2>&1
done
file_seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')

start=$(now)
mkdir -m 700 run
"$tevfx" agent start --socket run/agent.sock >/dev/null
"$tevfx" agent add holder.key --passphrase-file pass --socket run/agent.sock >/dev/null
for i in $(seq 1 "$n"); do
  "$tevfx" spend sign --yes --agent run/agent.sock "spend$i.json" --out "agent$i.json" >/dev/null 2>&1
done
agent_seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')

for i in $(seq 1 "$n"); do
  cmp -s "file$i.json" "agent$i.json" || { echo "spend $i: the signatures differ" >&2; exit 1; }
done
printf 'spends:                 %d (the same signatures both ways)\n' "$n"
awk -v f="$file_seconds" -v a="$agent_seconds" -v n="$n" 'BEGIN {
  printf "key file, each signed:  %.2f s (%.1f ms a spend)\n", f, f * 1000 / n
  printf "agent, one derivation:  %.2f s (%.1f ms a spend)\n", a, a * 1000 / n
  printf "key file over agent:    %.1f\n", f / a
}'
