# SPDX-License-Identifier: MIT
"""Bulk verification on Dask: files of spends, one a line (the JSON Lines
that ``tevfx verify-batch`` reads), verified on a cluster with the same
result lines as ``verify-batch``.

Each file is cut into partitions by byte ranges. A partition holds the lines
that start in its range, the last one read to its end, so a partition never
splits a line and a line longer than a partition is still read whole (by the
partition it starts in). Every worker reads its own ranges of the file (on
shared storage, or a copy on each machine); no process reads it all.

A run takes two passes over the partitions: the first counts each one's
lines, so that every partition knows the number of its first line; the
second verifies them with :class:`tevfx.LineVerifier` (``verify-batch``'s own
code, with the GIL released), opened once per worker process. The results are
``verify-batch``'s result lines for the same input, keyed by (file, line):
written in input order by :func:`verify`, or returned as Dask objects by
:func:`delayed_parts` for the caller to combine. With ``fail_fast`` the
output ends at the lowest failing line in input order, whatever the timing.
A lost worker's partitions are computed again by Dask, and since a
partition's result depends only on its bytes, nothing is lost or written
twice.
"""

from __future__ import annotations

import dataclasses
import math
import os
import sys
import contextlib
import threading
import time as _time
from collections.abc import Callable, Sequence
from typing import Any, Optional

from . import Error, LineVerifier

#: The smallest and the largest partition a run chooses for itself
#: (:func:`partition_bytes_for`): below a few MiB Dask's cost per task (a few
#: milliseconds) and each partition's start and end weigh against the
#: partition's own time; above some tens of MiB nothing is gained.
MIN_PARTITION_BYTES = 4 << 20
MAX_PARTITION_BYTES = 64 << 20
#: How many partitions a run wants for each Dask thread of its workers: the
#: workers then end within a fraction of a partition of each other.
PARTITIONS_PER_THREAD = 8


@dataclasses.dataclass(frozen=True)
class Partition:
    """The lines of ``path`` that start in [``begin``, ``end``) (``end`` None:
    the end of the file). ``label`` is what each result line names as its
    file ("" for a run over one file, whose lines name none)."""

    path: str
    index: int
    begin: int
    end: Optional[int]
    label: str = ""


@dataclasses.dataclass(frozen=True)
class Settings:
    """How each worker verifies: ``threads`` verifying threads (0: the
    worker machine's cores), fail-fast, the host clock (Unix seconds, None:
    now)."""

    threads: int = 0
    fail_fast: bool = False
    time: Optional[int] = None


@dataclasses.dataclass(frozen=True)
class Part:
    """A verified partition: its result lines (verify-batch's, as bytes),
    numbered from ``first_line``, their counts, and whether fail-fast
    stopped at a failing line (the last of ``results``)."""

    partition: Partition
    first_line: int
    results: bytes
    lines: int
    ok: int
    refused: int
    malformed: int
    stopped: bool


@dataclasses.dataclass
class Summary:
    """What a run wrote: lines, ok, refused, malformed, and its seconds."""

    lines: int = 0
    ok: int = 0
    refused: int = 0
    malformed: int = 0
    seconds: float = 0.0

    @property
    def spends_per_second(self) -> float:
        """Lines read and verified (ok or refused) over the run's time."""
        return (self.ok + self.refused) / self.seconds if self.seconds > 0 else 0.0

    @property
    def all_ok(self) -> bool:
        return self.lines == self.ok

    def add(self, part: Part) -> None:
        self.lines += part.lines
        self.ok += part.ok
        self.refused += part.refused
        self.malformed += part.malformed

    def __str__(self) -> str:
        return (
            f"bulk: {self.lines} lines, {self.ok} ok, {self.refused} refused, "
            f"{self.malformed} malformed, {self.seconds:.3f} s, "
            f"{self.spends_per_second:.0f} spends/s"
        )


def partition_bytes_for(files: Sequence[str], dask_threads: int = 1) -> int:
    """The partition size a run over ``files`` on workers of ``dask_threads``
    Dask threads in all chooses: :data:`PARTITIONS_PER_THREAD` partitions for
    each thread, each between :data:`MIN_PARTITION_BYTES` and
    :data:`MAX_PARTITION_BYTES`."""
    total = sum(os.stat(path).st_size for path in files)
    wanted = math.ceil(total / (PARTITIONS_PER_THREAD * max(1, dask_threads)))
    return min(MAX_PARTITION_BYTES, max(MIN_PARTITION_BYTES, wanted))


def dask_threads(client: Any) -> int:
    """The Dask threads of the workers ``client``'s scheduler has now (1 for
    None, the synchronous scheduler)."""
    if client is None:
        return 1
    workers = client.scheduler_info().get("workers", {})
    return max(1, sum(int(w.get("nthreads", 1)) for w in workers.values()))


def partitions(files: Sequence[str], partition_bytes: Optional[int] = None) -> list[Partition]:
    """Each file's byte ranges of ``partition_bytes`` (None:
    :func:`partition_bytes_for` the files), in input order (an empty file is
    one empty partition). Several files: each result line names its file as
    given here."""
    if partition_bytes is None:
        partition_bytes = partition_bytes_for(files)
    if partition_bytes <= 0:
        raise ValueError("partition_bytes must be positive")
    named = len(files) > 1
    out: list[Partition] = []
    for path in files:
        size = os.stat(path).st_size
        count = max(1, math.ceil(size / partition_bytes))
        for i in range(count):
            end = (i + 1) * partition_bytes if i + 1 < count else None
            out.append(Partition(path, i, i * partition_bytes, end, path if named else ""))
    return out


# ---- On the workers: one LineVerifier per process and settings.

_verifiers: dict[Settings, LineVerifier] = {}
_verifiers_lock = threading.Lock()
#: How many LineVerifiers this process opened (read by the tests).
opened = 0


def _verifier(settings: Settings) -> LineVerifier:
    global opened
    with _verifiers_lock:
        verifier = _verifiers.get(settings)
        if verifier is None:
            verifier = LineVerifier(
                threads=settings.threads, fail_fast=settings.fail_fast, time=settings.time
            )
            _verifiers[settings] = verifier
            opened += 1
        return verifier


def count_lines(partition: Partition) -> int:
    """The number of lines in ``partition``."""
    return LineVerifier.count_lines(partition.path, partition.begin, partition.end)


def verify_partition(partition: Partition, first_line: int, settings: Settings) -> Part:
    """Verifies ``partition``, its lines numbered from ``first_line``."""
    results, lines, ok, refused, malformed, stopped = _verifier(settings).verify_range(
        partition.path, partition.begin, partition.end, first_line=first_line, file=partition.label
    )
    return Part(partition, first_line, results, lines, ok, refused, malformed, stopped)


def first_lines(parts: Sequence[Partition], counts: Sequence[int]) -> list[int]:
    """The number of each partition's first line, counted within its file."""
    firsts: list[int] = []
    for i, (part, count) in enumerate(zip(parts, counts)):
        if part.index == 0:
            firsts.append(1)
        else:
            firsts.append(firsts[-1] + counts[i - 1])
    return firsts


# ---- On the client.


def delayed_parts(
    files: Sequence[str],
    settings: Settings = Settings(),
    partition_bytes: Optional[int] = None,
) -> list[Any]:
    """One ``dask.delayed`` :class:`Part` per partition, in input order, for
    the caller to compute on any scheduler (``dask.bag.from_delayed`` makes a
    bag of them). With fail-fast each part stops at its own first failing
    line: the run's output is the parts in order up to the first that
    ``stopped``."""
    import dask

    parts = partitions(files, partition_bytes)
    counts = [dask.delayed(count_lines, pure=True)(p) for p in parts]
    out = []
    first: Any = 1
    for i, p in enumerate(parts):
        if p.index == 0:
            first = 1
        else:
            first = dask.delayed(int.__add__, pure=True)(first, counts[i - 1])
        out.append(dask.delayed(verify_partition, pure=True)(p, first, settings))
    return out


def _show_progress() -> bool:
    return sys.stderr.isatty()


def verify(
    files: Sequence[str],
    *,
    client: Any = None,
    settings: Settings = Settings(),
    partition_bytes: Optional[int] = None,
    write: Optional[Callable[[bytes], Any]] = None,
    progress: Optional[bool] = None,
    on_part: Optional[Callable[[Part], Any]] = None,
) -> Summary:
    """Verifies ``files`` and writes their result lines in input order
    through ``write`` (default: standard output). ``client`` is a
    ``distributed.Client`` (of a ``LocalCluster`` or a scheduler's address);
    None runs on Dask's synchronous scheduler in this process. ``progress``
    (default: when standard error is a terminal) shows Dask's progress bar.
    ``on_part`` is told each part once it is written. ``partition_bytes``
    None chooses the size from the files' size and the workers' Dask threads
    (:func:`partition_bytes_for`). Returns the summary of the lines
    written."""
    sink: Callable[[bytes], Any] = sys.stdout.buffer.write if write is None else write
    show = _show_progress() if progress is None else progress
    start = _time.monotonic()
    summary = Summary()
    if partition_bytes is None:
        partition_bytes = partition_bytes_for(files, dask_threads(client))
    parts = partitions(files, partition_bytes)

    def take(part: Part) -> bool:
        sink(part.results)
        summary.add(part)
        if on_part is not None:
            on_part(part)
        return not part.stopped

    if client is None:
        _run_synchronous(parts, settings, take, show)
    else:
        _run_distributed(client, parts, settings, take, show)
    summary.seconds = _time.monotonic() - start
    return summary


def _run_distributed(client: Any, parts: list[Partition], settings: Settings,
                     take: Callable[[Part], bool], progress: bool) -> None:
    counts = client.gather(client.map(count_lines, parts, pure=False))
    firsts = first_lines(parts, counts)
    futures = client.map(verify_partition, parts, firsts, [settings] * len(parts), pure=False)
    taken = 0
    try:
        if progress:
            from distributed import progress as progress_bar

            progress_bar(futures)
            sys.stderr.write("\n")
        for future in futures:
            part = future.result()
            # Released once written, so a worker holds the results of the
            # parts not yet written only.
            future.release()
            taken += 1
            if not take(part):
                break
    finally:
        # Stopped early (fail-fast, or an error): the parts not taken are not
        # wanted. Only those are cancelled: the scheduler looks for a key it
        # no longer has for a second before it gives up, and released ones
        # are such keys.
        if taken < len(futures):
            client.cancel(futures[taken:])


def _run_synchronous(parts: list[Partition], settings: Settings,
                     take: Callable[[Part], bool], progress: bool) -> None:
    import dask

    with _bar(progress):
        counts = dask.compute(*[dask.delayed(count_lines)(p) for p in parts],
                              scheduler="synchronous")
    firsts = first_lines(parts, counts)
    # One graph in which each partition waits for the one before it to be
    # written, so that the results go out as they come and fail-fast stops
    # the partitions after a failing line from being verified at all.
    go_on: Any = True
    for p, first in zip(parts, firsts):
        go_on = dask.delayed(_step, pure=False)(p, first, settings, take, go_on)
    with _bar(progress):
        dask.compute(go_on, scheduler="synchronous")


def _bar(progress: bool) -> contextlib.AbstractContextManager[Any]:
    """Dask's progress bar of the local schedulers, or nothing."""
    if not progress:
        return contextlib.nullcontext()
    from dask.diagnostics import ProgressBar

    bar: contextlib.AbstractContextManager[Any] = ProgressBar()
    return bar


def _step(partition: Partition, first_line: int, settings: Settings,
          take: Callable[[Part], bool], go_on: bool) -> bool:
    if not go_on:
        return False
    return take(verify_partition(partition, first_line, settings))


# ---- The command line: python3 -m tevfx bulk.

DESCRIPTION = ("verify files of spends, one JSON object a line, on a Dask cluster; "
               "one JSON result a line, as tevfx verify-batch writes them")


def _open_out(path: str, inputs: Sequence[str]) -> tuple[Any, Callable[[bool], None]]:
    """The output and what finishes it: "-" is standard output; a FIFO,
    terminal or other device is written (a link followed); a regular file is
    replaced atomically once everything is written. Refused first, by the
    library's rules for outputs: a key file, one of `inputs`, a directory, a
    socket, a link to nothing."""
    if path == "-":
        return sys.stdout.buffer, lambda ok: sys.stdout.buffer.flush()
    LineVerifier.check_output(path, list(inputs))
    target = os.path.realpath(path)
    if os.path.exists(target) and not os.path.isfile(target):
        stream = open(target, "wb")
        return stream, lambda ok: stream.close()
    directory = os.path.dirname(target) or "."
    temp = os.path.join(directory, f".{os.path.basename(target)}.{os.getpid()}.tmp")
    stream = open(temp, "xb")

    def finish(ok: bool) -> None:
        stream.flush()
        os.fsync(stream.fileno())
        stream.close()
        if ok:
            os.replace(temp, target)
        else:
            os.unlink(temp)

    return stream, finish


def configure(parser: Any) -> None:
    """Declares the arguments of ``bulk`` on an ``argparse`` parser."""
    parser.add_argument("files", nargs="+", metavar="FILE", help="the spends, one a line")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--local", type=int, metavar="N",
                       help="a LocalCluster of N worker processes on this machine")
    where.add_argument("--scheduler", metavar="ADDR",
                       help="the address of a running Dask scheduler (tcp://host:8786)")
    where.add_argument("--synchronous", action="store_true",
                       help="Dask's synchronous scheduler, in this process (for debugging)")
    parser.add_argument("--threads", type=int, metavar="T",
                        help="verifying threads per worker (default: the cores divided among "
                        "--local workers; else the worker machine's cores)")
    parser.add_argument("--fail-fast", action="store_true",
                        help="stop after the first line, in input order, that is malformed or "
                        "does not verify")
    parser.add_argument("--out", default="-", metavar="FILE",
                        help="where the result lines go (default -: standard output)")
    parser.add_argument("--partition-bytes", type=int, metavar="BYTES",
                        help="the input bytes of a partition (default: the files' size over "
                        f"{PARTITIONS_PER_THREAD} per Dask thread of the workers, within "
                        f"{MIN_PARTITION_BYTES >> 20} to {MAX_PARTITION_BYTES >> 20} MiB)")


def run(args: Any) -> int:
    """Runs ``bulk`` with the arguments ``configure`` declared: exit status 0
    when every line verified, 1 otherwise."""
    for wrong, text in (
        (args.local is not None and not 1 <= args.local <= 256, "--local takes 1 to 256 workers"),
        (args.threads is not None and not 0 <= args.threads <= 256, "--threads takes 0 to 256"),
        (args.partition_bytes is not None and args.partition_bytes <= 0,
         "--partition-bytes must be positive"),
    ):
        if wrong:
            print(f"bulk: {text}", file=sys.stderr)
            return 2
    threads = args.threads
    if threads is None:
        threads = max(1, (os.cpu_count() or 1) // args.local) if args.local else 0
    settings = Settings(threads=threads, fail_fast=args.fail_fast)

    cluster = client = None
    finish: Optional[Callable[[bool], None]] = None
    try:
        if args.local:
            from distributed import Client, LocalCluster

            cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
            client = Client(cluster)
        elif args.scheduler:
            from distributed import Client

            client = Client(args.scheduler)
        for path in args.files:
            if not os.path.isfile(path):
                raise OSError(f"{path}: not a regular file")
        out, finish = _open_out(args.out, args.files)
        summary = verify(args.files, client=client, settings=settings,
                         partition_bytes=args.partition_bytes, write=out.write)
        finish(True)
        finish = None
    except (Error, OSError) as err:
        print(f"bulk: {err}", file=sys.stderr)
        return 1
    finally:
        if finish is not None:
            finish(False)
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    print(summary, file=sys.stderr)
    return 0 if summary.all_ok else 1


def main(argv: Optional[Sequence[str]] = None, prog: str = "python3 -m tevfx bulk") -> int:
    """``bulk FILE... (--local N | --scheduler ADDR | --synchronous)
    [--threads T] [--fail-fast] [--out FILE]``: exit status 0 when every line
    verified, 1 otherwise, 2 for a wrong command line."""
    import argparse

    parser = argparse.ArgumentParser(prog=prog, description=DESCRIPTION)
    configure(parser)
    return run(parser.parse_args(argv))
