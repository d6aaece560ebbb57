#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tevfx.bulk on LocalClusters of this machine against tevfx verify-batch.

  machine    the cores this process may use, the load average before and
             after, the versions of Dask and of the module: what a figure
             needs beside it;
  identical  a file of SPENDS spends (tev-batch-file generate) with refused
             lines (a transaction byte changed: the signatures no longer
             match) and malformed ones (bad hex, a missing key, no JSON, an
             empty line) among them: bulk's output on LocalClusters of 1, 2
             and 4 worker processes and on the synchronous scheduler is
             compared byte for byte with verify-batch's, without and with
             fail-fast (the same stopping line), partitions of 4 MiB;
  throughput the good file in the partitions a run chooses for itself
             (bulk.partition_bytes_for: 8 per worker, 4 to 64 MiB): W workers
             of 2 verifying threads each against verify-batch --threads 2W,
             for W = 1, 2, 4, in pairs one right after the other (ROUNDS
             pairs; each figure its own summary's spends/s: bulk's counts its
             two passes, gathering and writing; the cluster is started and
             the workers' verifiers opened before the first pair); the median
             of the pairs' ratios, with the lowest and highest;
  partitions 4 workers of 2 threads against verify-batch --threads 8 as
             above, at partition sizes from 1 to 32 MiB: what the chosen
             size trades (Dask's cost per task and each partition's start and
             end against the balance of the workers at the end);
  ranges     where the time goes, without Dask: one LineVerifier of 2
             threads in this process over the whole good file and over its
             4 MiB ranges one after another, against verify-batch --threads 2
             (ROUNDS rounds); then, on 4 workers of 2 threads, the run's
             phases: the counting pass, the verifying pass, and each worker's
             time verifying, the gaps between its partitions and its idle
             time at the end;
  memory     peak resident memory (VmHWM) of each of 4 worker processes over
             a file of RSS_LINES lines (the good file repeated), at the
             smallest, the chosen and the largest partition size, against a
             worker that has only loaded the module.

  taskset -c 4-14 env PYTHONPATH=build/default/python /usr/bin/python3 \\
      bench/bulk_bench.py --build build/default [--spends 100000] [--rounds 5] \\
      [--rss-lines 1000000] [--skip identical|throughput|partitions|ranges|memory]

Exits non-zero when an output differs from verify-batch's.
"""

import argparse
import io
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

from distributed import Client, LocalCluster

from tevfx import bulk


def mixed_copy(good: pathlib.Path, mixed: pathlib.Path) -> None:
    """`good` with every 97th line refused and every 89th malformed."""
    broken = [
        lambda line: line.replace('"tx":"0x', '"tx":"0xzz', 1),
        lambda line: re.sub(r',"utxo":"[0-9a-fx]*"', "", line),
        lambda line: "not json",
        lambda line: "",
    ]
    with good.open() as src, mixed.open("w") as out:
        for n, line in enumerate(src, 1):
            line = line.rstrip("\n")
            if n % 97 == 0:
                # The first byte of the transaction changed: the signatures
                # recover other signers.
                at = line.index('"tx":"0x') + 8
                line = line[:at] + ("1" if line[at] != "1" else "2") + line[at + 1:]
            elif n % 89 == 0:
                line = broken[(n // 89) % len(broken)](line)
            out.write(line + "\n")


def verify_batch(tool: str, path: pathlib.Path, threads: int, *options: str) -> tuple[bytes, float]:
    done = subprocess.run([tool, "verify-batch", "--threads", str(threads), *options, str(path)],
                          capture_output=True)
    rate = float(done.stderr.decode().strip().rsplit(" ", 2)[-2])
    return done.stdout, rate


def run_bulk(path: pathlib.Path, client, threads: int, fail_fast: bool = False,
             partition_bytes=None) -> tuple[bytes, bulk.Summary]:
    out = io.BytesIO()
    summary = bulk.verify([str(path)], client=client,
                          settings=bulk.Settings(threads=threads, fail_fast=fail_fast),
                          partition_bytes=partition_bytes, write=out.write, progress=False)
    return out.getvalue(), summary


def cluster(workers: int):
    local = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                         dashboard_address=None)
    return local, Client(local)


def peak_kib() -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def identical(tool: str, mixed: pathlib.Path) -> bool:
    ok = True
    expected, _ = verify_batch(tool, mixed, 8)
    expected_ff, _ = verify_batch(tool, mixed, 8, "--fail-fast")
    lines = expected.count(b"\n")
    refused = expected.count(b'"ok":false')
    lines_ff = expected_ff.count(b"\n")
    print(f"identical: verify-batch over {lines} lines ({refused} not ok); "
          f"with --fail-fast {lines_ff} lines")
    for workers in (1, 2, 4, 0):
        if workers:
            local, client = cluster(workers)
            name = f"LocalCluster of {workers}"
        else:
            local, client, name = None, None, "synchronous"
        try:
            out, summary = run_bulk(mixed, client, 2, partition_bytes=4 << 20)
            out_ff, _ = run_bulk(mixed, client, 2, fail_fast=True, partition_bytes=4 << 20)
        finally:
            if client is not None:
                client.close()
                local.close()
        same, same_ff = out == expected, out_ff == expected_ff
        ok = ok and same and same_ff
        print(f"  {name:20} {'identical' if same else 'DIFFERENT'} "
              f"({summary.lines} lines, {summary.ok} ok, {summary.refused} refused, "
              f"{summary.malformed} malformed); fail-fast "
              f"{'identical' if same_ff else 'DIFFERENT'}")
    return ok


def pairs(tool: str, good: pathlib.Path, client, workers: int, rounds: int, partition_bytes=None):
    """ROUNDS pairs of bulk and verify-batch on as many threads: the median
    spends/s of each, and the pairs' ratios."""
    rates, tools, ratios = [], [], []
    for _ in range(rounds):
        _, summary = run_bulk(good, client, 2, partition_bytes=partition_bytes)
        _, tool_rate = verify_batch(tool, good, 2 * workers)
        rates.append(summary.spends_per_second)
        tools.append(tool_rate)
        ratios.append(summary.spends_per_second / tool_rate)
    return statistics.median(rates), statistics.median(tools), ratios


def row(name: str, rate: float, tool_rate: float, ratios: list) -> None:
    print(f"  {name:18} {rate:10.0f} {tool_rate:15.0f} {statistics.median(ratios):7.3f} "
          f"{min(ratios):6.3f}..{max(ratios):.3f}")


def header(first: str) -> None:
    print(f"  {first:18} {'bulk/s':>10} {'verify-batch/s':>15} {'ratio':>7} {'range':>13}")


def throughput(tool: str, good: pathlib.Path, rounds: int) -> None:
    print(f"throughput (pairs one right after the other, {rounds} rounds; partitions as a run "
          "chooses them)")
    header("workers x threads")
    for workers in (1, 2, 4):
        local, client = cluster(workers)
        try:
            chosen = bulk.partition_bytes_for([str(good)], bulk.dask_threads(client))
            run_bulk(good, client, 2)  # opens every worker's verifier
            rate, tool_rate, ratios = pairs(tool, good, client, workers, rounds)
        finally:
            client.close()
            local.close()
        row(f"{workers} x 2 ({chosen / (1 << 20):.1f} MiB)", rate, tool_rate, ratios)


def partition_sizes(tool: str, good: pathlib.Path, rounds: int) -> None:
    print(f"partitions (4 workers x 2 threads against --threads 8, {rounds} rounds)")
    header("partition")
    local, client = cluster(4)
    try:
        run_bulk(good, client, 2)
        size = good.stat().st_size
        for mib in (1, 2, 4, 8, 16, 32):
            rate, tool_rate, ratios = pairs(tool, good, client, 4, rounds, mib << 20)
            row(f"{mib} MiB ({-(-size // (mib << 20))} parts)", rate, tool_rate, ratios)
    finally:
        client.close()
        local.close()


def memory(good: pathlib.Path, work: pathlib.Path, lines: int) -> None:
    big = work / "big.jsonl"
    per_copy = sum(1 for _ in good.open())
    with big.open("wb") as out:
        data = good.read_bytes()
        for _ in range(max(1, lines // per_copy)):
            out.write(data)
    size = big.stat().st_size
    chosen = bulk.partition_bytes_for([str(big)], 4)
    for partition in (bulk.MIN_PARTITION_BYTES, chosen, bulk.MAX_PARTITION_BYTES):
        local, client = cluster(4)
        try:
            client.run(lambda: __import__("tevfx.bulk"))
            idle = client.run(peak_kib)
            start = time.monotonic()
            _, summary = run_bulk(big, client, 2, partition_bytes=partition)
            seconds = time.monotonic() - start
            peaks = client.run(peak_kib)
        finally:
            client.close()
            local.close()
        print(f"memory: {summary.lines} lines ({size >> 20} MiB), partitions of "
              f"{partition / (1 << 20):.1f} MiB, 4 workers x 2 threads, {seconds:.1f} s "
              f"({summary.spends_per_second:.0f} spends/s): peak RSS per worker "
              f"{', '.join(str(v // 1024) for v in sorted(peaks.values()))} MiB "
              f"(module loaded: {', '.join(str(v // 1024) for v in sorted(idle.values()))} MiB)")


def _timed_partition(partition, first_line, settings):
    """bulk.verify_partition, with when it ran on the worker (the monotonic
    clock is the machine's, the same in every process of it)."""
    start = time.monotonic()
    part = bulk.verify_partition(partition, first_line, settings)
    return os.getpid(), start, time.monotonic(), part.lines


def ranges(tool: str, good: pathlib.Path, rounds: int) -> None:
    import tevfx

    print(f"ranges (one LineVerifier of 2 threads in this process, {rounds} rounds)")
    verifier = tevfx.LineVerifier(threads=2)
    parts = bulk.partitions([str(good)], 4 << 20)
    whole, ranged, tools = [], [], []
    for _ in range(rounds):
        start = time.monotonic()
        lines = verifier.verify_range(str(good))[1]
        whole.append(lines / (time.monotonic() - start))
        start = time.monotonic()
        first = 1
        for p in parts:
            first += verifier.verify_range(p.path, p.begin, p.end, first_line=first)[1]
        ranged.append((first - 1) / (time.monotonic() - start))
        tools.append(verify_batch(tool, good, 2)[1])
    print(f"  whole file {statistics.median(whole):.0f}/s, {len(parts)} ranges of 4 MiB "
          f"{statistics.median(ranged):.0f}/s, verify-batch --threads 2 "
          f"{statistics.median(tools):.0f}/s")
    local, client = cluster(4)
    try:
        settings = bulk.Settings(threads=2)
        run_bulk(good, client, 2, partition_bytes=4 << 20)
        for _ in range(min(rounds, 2)):
            start = time.monotonic()
            counts = client.gather(client.map(bulk.count_lines, parts, pure=False))
            counted = time.monotonic()
            firsts = bulk.first_lines(parts, counts)
            spans = client.gather(client.map(_timed_partition, parts, firsts,
                                             [settings] * len(parts), pure=False))
            end = time.monotonic()
            by_worker: dict = {}
            for pid, begin, finish, _ in spans:
                by_worker.setdefault(pid, []).append((begin, finish))
            busy, gaps, idle = [], [], []
            for runs in by_worker.values():
                runs.sort()
                busy.append(sum(b - a for a, b in runs))
                gaps.append(sum(runs[i + 1][0] - runs[i][1] for i in range(len(runs) - 1)))
                idle.append(end - runs[-1][1])
            print(f"  4 x 2, {len(parts)} partitions of 4 MiB: counting {counted - start:.3f} s, "
                  f"verifying {end - counted:.3f} s ({sum(counts) / (end - start):.0f}/s); per "
                  f"worker verifying {min(busy):.2f}..{max(busy):.2f} s, gaps between partitions "
                  f"{min(gaps):.3f}..{max(gaps):.3f} s, idle at the end "
                  f"{min(idle):.3f}..{max(idle):.3f} s")
    finally:
        client.close()
        local.close()


def machine(when: str) -> None:
    with open("/proc/loadavg") as load:
        average = " ".join(load.read().split()[:3])
    if when == "before":
        import dask
        import distributed
        import tevfx

        print(f"machine: {os.cpu_count()} cores, this run on {len(os.sched_getaffinity(0))} "
              f"({sorted(os.sched_getaffinity(0))}); dask {dask.__version__}, distributed "
              f"{distributed.__version__}, tevfx {getattr(tevfx, '__version__', '?')}")
    print(f"load average {when}: {average}", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--spends", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--rss-lines", type=int, default=1000000)
    parser.add_argument("--skip", action="append", default=[],
                        choices=["identical", "throughput", "partitions", "ranges", "memory"])
    args = parser.parse_args()
    tool = os.path.join(args.build, "bin", "tevfx")
    gen = os.path.join(args.build, "bin", "tev-batch-file")
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        good, mixed = work / "good.jsonl", work / "mixed.jsonl"
        subprocess.run([gen, "generate", str(args.spends), str(good)], check=True)
        mixed_copy(good, mixed)
        ok = True
        machine("before")
        if "identical" not in args.skip:
            ok = identical(tool, mixed)
        if "throughput" not in args.skip:
            throughput(tool, good, args.rounds)
        if "partitions" not in args.skip:
            partition_sizes(tool, good, args.rounds)
        if "ranges" not in args.skip:
            ranges(tool, good, args.rounds)
        if "memory" not in args.skip:
            memory(good, work, args.rss_lines)
        machine("after")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
