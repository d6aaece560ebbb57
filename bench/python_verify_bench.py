#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Transfer verification from Python against the same in tev-bench.

The set-up is BM_VerifyTransfer*'s (bench/verify_bench.cc): one owner, a
TransferInput and a TransferOutput of amount 1, and a pool of 256-byte
transactions made distinct by their first 8 bytes, each signed once:

  cold      verify_transfer over the pool of 8192 (twice), each signature new to both
            recovery caches (256 + 2048 entries), so every call recovers;
  warm      verify_transfer over a set of 64 verified before, so every call
            hits the extension's own cache: the Python overhead shows;
  threads   8 Python threads on one Extension, thread t over every eighth
            transaction of the pool from the t-th (three times: about as long
            as tev-bench runs), against BM_VerifyTransferCold/real_time/threads:8:
            only with the GIL released do they run in parallel. Together
            they go through the pool in order, as tev-bench's threads do with
            their shared counter, so every call recovers whatever the caches
            hold when they start. The figure is counted as tev-bench counts
            its own: all the calls over the mean of the threads' times (each
            thread timed from the common start to its own last call); the
            figure until the last thread ended is printed beside it.

  batches   the same threads and transactions, each thread handing
            Extension.verify_transfers 64 at a time (the GIL released once per
            64 instead of once per call), against the same tev-bench figure.

With --tev-bench PATH the script runs each of tev-bench's three
BM_VerifyTransfer(Cold|Warm) figures right after its Python counterpart, in
the same process tree, and prints the median over the rounds of each Python
figure over the C++ one with the lowest and highest round. The machine's
load moves both alike only when they alternate closely, so run several
rounds (--rounds).

  PYTHONPATH=build/default/python /usr/bin/python3 bench/python_verify_bench.py \\
      --tev-bench build/default/bin/tev-bench
"""

import argparse
import json
import statistics
import subprocess
import threading
import time

import tevfx
from tevfx import secp256k1fx as s

POOL = 8192
WARM = 64
THREADS = 8
BATCH = 64


def signed_pool(key, count, first):
    txs, creds = [], []
    for i in range(first, first + count):
        tx = i.to_bytes(8, "little") + b"\xab" * 248
        txs.append(tx)
        creds.append(s.Credential(signatures=[key.sign(tx)]))
    return txs, creds


def per_call(ext, txs, creds, spend, utxo, passes):
    verify = ext.verify_transfer
    start = time.perf_counter()
    for _ in range(passes):
        for tx, cred in zip(txs, creds):
            verify(tx, spend, cred, utxo)
    return (time.perf_counter() - start) / (passes * len(txs))


def threaded(ext, txs, creds, spend, utxo, passes):
    """(verifications per second as tev-bench counts them, the same until the
    last thread ended) of THREADS threads, thread t over txs[t::THREADS]."""
    barrier = threading.Barrier(THREADS + 1)
    took = [0.0] * THREADS

    def work(t):
        part = list(zip(txs[t::THREADS], creds[t::THREADS]))
        verify = ext.verify_transfer
        barrier.wait()
        start = time.perf_counter()
        for _ in range(passes):
            for tx, cred in part:
                verify(tx, spend, cred, utxo)
        took[t] = time.perf_counter() - start

    threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    barrier.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    wall = time.perf_counter() - start
    calls = len(txs) // THREADS * THREADS * passes
    return calls / statistics.mean(took), calls / wall


def threaded_batches(ext, txs, creds, spend, utxo, passes, size=BATCH):
    """Verifications per second, counted as threaded() counts them, of THREADS
    threads, thread t over txs[t::THREADS] in lists of `size` items."""
    barrier = threading.Barrier(THREADS + 1)
    took = [0.0] * THREADS

    def work(t):
        part = [(tx, spend, cred, utxo) for tx, cred in zip(txs[t::THREADS], creds[t::THREADS])]
        batches = [part[i:i + size] for i in range(0, len(part), size)]
        verify = ext.verify_transfers
        barrier.wait()
        start = time.perf_counter()
        for _ in range(passes):
            for batch in batches:
                verify(batch)
        took[t] = time.perf_counter() - start

    threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    barrier.wait()
    for thread in threads:
        thread.join()
    return len(txs) // THREADS * THREADS * passes / statistics.mean(took)


def tev_bench(path, name):
    """(real seconds per call, items per second) of tev-bench's benchmark `name`."""
    out = subprocess.run(
        [path, f"--benchmark_filter=^{name}$", "--benchmark_format=json",
         "--benchmark_min_time=0.3"],
        check=True, capture_output=True, text=True).stdout
    (b,) = json.loads(out)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
    return b["real_time"] * scale, b.get("items_per_second", 0.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tev-bench", help="tev-bench to compare with")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    key = tevfx.PrivateKey.new()
    spend = s.TransferInput(amount=1, signature_indices=[0])
    utxo = s.TransferOutput(amount=1, threshold=1, addresses=[key.address])
    ext = tevfx.Extension(time=1547915117)
    cold_txs, cold_creds = signed_pool(key, POOL, 0)
    warm_txs, warm_creds = signed_pool(key, WARM, POOL)
    per_call(ext, warm_txs, warm_creds, spend, utxo, 1)  # now cached

    rows = {"cold": [], "warm": [], "threads": [], "threads until the last": [], "batches": [],
            "cpp cold": [], "cpp warm": [], "cpp threads": []}
    # Each Python figure is followed at once by its C++ counterpart, so that
    # the two of a pair meet about the same load; the ratios are the medians
    # of the pairs' ratios.
    for _ in range(args.rounds):
        rows["cold"].append(per_call(ext, cold_txs, cold_creds, spend, utxo, 2))
        if args.tev_bench:
            rows["cpp cold"].append(tev_bench(args.tev_bench, "BM_VerifyTransferCold")[0])
        rows["warm"].append(per_call(ext, warm_txs, warm_creds, spend, utxo, 2000))
        if args.tev_bench:
            rows["cpp warm"].append(
                tev_bench(args.tev_bench, "BM_VerifyTransferWarm/real_time/threads:1")[0])
        rate, until_last = threaded(ext, cold_txs, cold_creds, spend, utxo, 3)
        rows["threads"].append(rate)
        rows["threads until the last"].append(until_last)
        rows["batches"].append(threaded_batches(ext, cold_txs, cold_creds, spend, utxo, 3))
        if args.tev_bench:
            rows["cpp threads"].append(
                tev_bench(args.tev_bench, f"BM_VerifyTransferCold/real_time/threads:{THREADS}")[1])

    med = {name: statistics.median(values) for name, values in rows.items() if values}
    print(f"rounds: {args.rounds} (medians; every round: {json.dumps(rows)})")
    print(f"cold verify_transfer:  {med['cold'] * 1e6:8.2f} us per call")
    print(f"warm verify_transfer:  {med['warm'] * 1e6:8.2f} us per call")
    print(f"{THREADS} threads (cold):     {med['threads']:8.0f} verifications/s "
          f"({med['threads until the last']:.0f}/s until the last thread ended)")
    print(f"{THREADS} threads, {BATCH} a call: {med['batches']:7.0f} verifications/s")
    if args.tev_bench:
        def paired(f):
            values = sorted(f(r) for r in range(args.rounds))
            return statistics.median(values), values[0], values[-1]

        cold = paired(lambda r: rows["cold"][r] / rows["cpp cold"][r])
        warm = paired(lambda r: (rows["warm"][r] - rows["cpp warm"][r]) * 1e6)
        threads = paired(lambda r: rows["threads"][r] / rows["cpp threads"][r])
        batches = paired(lambda r: rows["batches"][r] / rows["cpp threads"][r])
        print(f"tev-bench cold:        {med['cpp cold'] * 1e6:8.2f} us "
              f"(Python/C++ {cold[0]:.3f}, rounds {cold[1]:.3f} to {cold[2]:.3f})")
        print(f"tev-bench warm:        {med['cpp warm'] * 1e6:8.2f} us "
              f"(Python overhead {warm[0]:.2f} us per call, rounds {warm[1]:.2f} to "
              f"{warm[2]:.2f})")
        print(f"tev-bench {THREADS} threads:   {med['cpp threads']:8.0f} verifications/s "
              f"(Python/C++ {threads[0]:.3f}, rounds {threads[1]:.3f} to {threads[2]:.3f}; "
              f"{BATCH} a call {batches[0]:.3f}, rounds {batches[1]:.3f} to {batches[2]:.3f})")


if __name__ == "__main__":
    main()
