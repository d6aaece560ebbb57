"""tevfx.bulk: the result lines of verify-batch, from byte ranges verified on
Dask's synchronous scheduler, on a LocalCluster of worker processes and on a
scheduler and workers started as commands."""

import contextlib
import io
import json
import os
import signal
import subprocess
import sys
import time

import pytest

import tevfx
from tevfx import bulk
from tevfx.secp256k1fx import TransferOutput

distributed = pytest.importorskip("distributed")


def tool(*args):
    path = os.environ.get("TEVFX_TOOL")
    if not path:
        pytest.skip("TEVFX_TOOL is not set (run the tests through CTest)")
    return subprocess.run([path, *args], capture_output=True, timeout=120)


def verify_batch(path, *options):
    """What the tool writes for `path`, run now: the reference."""
    return tool("verify-batch", "--threads", "2", *options, str(path)).stdout


def spend_line(key, tx, signed_tx=None, amount=1000):
    utxo = TransferOutput(amount=amount, threshold=1, addresses=[key.address])
    spend, signers = tevfx.Keychain([key]).spend(utxo)
    cred = tevfx.sign(signed_tx or tx, signers)
    return json.dumps(
        {
            "fx": "secp256k1",
            "tx": "0x" + tx.hex(),
            "input": spend.to_bytes(type_id=True).hex(),
            "credential": cred.to_bytes(type_id=True).hex(),
            "utxo": utxo.to_bytes(type_id=True).hex(),
        },
        separators=(",", ":"),
    )


@pytest.fixture(scope="module")
def spends(tmp_path_factory, keys):
    """A file of good lines with refused and malformed ones among them: a
    wrong signature, a bad hex digit, a missing key, text that is no JSON, an
    empty line, one line far longer than the small partitions (its
    transaction 20 KB), and no line feed after the last line."""
    lines = []
    for i in range(300):
        key = keys[i % len(keys)]
        tx = f"pay {i} to carol".encode()
        if i % 37 == 5:
            lines.append(spend_line(key, tx, signed_tx=b"something else"))
        elif i % 41 == 7:
            lines.append(spend_line(key, tx).replace('"tx":"0x', '"tx":"0xzz'))
        elif i % 43 == 11:
            lines.append('{"fx":"secp256k1","tx":"0x00"}')
        elif i % 47 == 13:
            lines.append("not json at all")
        elif i % 53 == 17:
            lines.append("")
        elif i == 150:
            lines.append(spend_line(key, bytes(range(256)) * 80))
        else:
            lines.append(spend_line(key, tx))
    path = tmp_path_factory.mktemp("bulk") / "spends.jsonl"
    path.write_text("\n".join(lines))
    return path


@pytest.fixture(scope="module")
def cluster():
    """Three worker processes of one thread each."""
    with distributed.LocalCluster(
        n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None
    ) as local, distributed.Client(local) as client:
        yield client


def run(files, client=None, partition_bytes=4096, on_part=None, **settings):
    out = io.BytesIO()
    summary = bulk.verify(
        [str(f) for f in files],
        client=client,
        settings=bulk.Settings(threads=2, **settings),
        partition_bytes=partition_bytes,
        write=out.write,
        progress=False,
        on_part=on_part,
    )
    return out.getvalue(), summary


def test_the_reference_file_holds_every_kind_of_line(spends):
    expected = verify_batch(spends).decode().splitlines()
    results = [json.loads(line) for line in expected]
    errors = [r["error"] for r in results if not r["ok"]]
    assert len(results) == 300
    assert any(e.startswith("wrong signature") for e in errors)
    assert any("not a hex digit" in e for e in errors)
    assert any("missing key" in e for e in errors)
    assert results[150]["ok"]


@pytest.mark.parametrize("partition_bytes", [97, 700, 4096, 1 << 20])
def test_the_synchronous_scheduler_writes_verify_batchs_lines(spends, partition_bytes):
    out, summary = run([spends], partition_bytes=partition_bytes)
    assert out == verify_batch(spends)
    assert summary.lines == 300 and summary.ok + summary.refused + summary.malformed == 300
    assert 0 < summary.refused and 0 < summary.malformed


def test_a_local_cluster_writes_verify_batchs_lines(spends, cluster):
    out, summary = run([spends], client=cluster)
    assert out == verify_batch(spends)
    assert summary.lines == 300


@pytest.mark.parametrize("partition_bytes", [700, 4096, 1 << 20])
def test_fail_fast_stops_at_verify_batchs_line(spends, cluster, partition_bytes):
    expected = verify_batch(spends, "--fail-fast")
    for client in (None, cluster):
        out, summary = run([spends], client=client, partition_bytes=partition_bytes,
                           fail_fast=True)
        assert out == expected
        assert summary.lines == expected.count(b"\n") and summary.ok == summary.lines - 1


def test_several_files_name_their_file_on_each_line(spends, tmp_path, cluster):
    other = tmp_path / "other.jsonl"
    other.write_bytes(spends.read_bytes()[:5000])
    out, summary = run([spends, other], client=cluster)
    lines = [json.loads(line) for line in out.decode().splitlines()]
    for path in (spends, other):
        mine = [r for r in lines if r["file"] == str(path)]
        reference = [json.loads(line) for line in verify_batch(path).decode().splitlines()]
        assert [{k: v for k, v in r.items() if k != "file"} for r in mine] == reference
    assert [r["file"] for r in lines] == sorted((r["file"] for r in lines),
                                                key=[str(spends), str(other)].index)
    assert summary.lines == len(lines)


def test_each_worker_process_opens_its_verifier_once(spends, cluster):
    def opened():
        return cluster.run(lambda: __import__("tevfx.bulk").bulk.opened)

    before = opened()
    # Settings no other test uses, so that the verifiers are new ones.
    run([spends], client=cluster, partition_bytes=700, time=2_000_000_000)
    run([spends], client=cluster, partition_bytes=700, time=2_000_000_000)
    after = opened()
    assert sorted(after) == sorted(before)
    # Hundreds of partitions; a verifier for each process that took one.
    assert {after[w] - before[w] for w in after} <= {0, 1}
    assert sum(after.values()) - sum(before.values()) >= 2


@pytest.mark.parametrize(
    "sizes, threads, expected",
    [
        ([0], 1, bulk.MIN_PARTITION_BYTES),
        ([100 << 20], 4, bulk.MIN_PARTITION_BYTES),  # 3.1 MiB each is below the least
        ([640 << 20], 4, 20 << 20),
        ([320 << 20, 320 << 20], 4, 20 << 20),  # the files' sizes are summed
        ([640 << 20], 80, bulk.MIN_PARTITION_BYTES),
        ([64 << 30], 4, bulk.MAX_PARTITION_BYTES),
    ],
)
def test_a_run_chooses_its_partition_size_from_the_files_and_threads(tmp_path, sizes, threads,
                                                                      expected):
    files = []
    for i, size in enumerate(sizes):
        path = tmp_path / f"f{i}.jsonl"
        with path.open("wb") as f:
            f.truncate(size)  # sparse: no bytes written
        files.append(str(path))
    assert bulk.partition_bytes_for(files, threads) == expected
    assert bulk.partitions(files[:1])[0].end in (None, bulk.partition_bytes_for(files[:1]))


@pytest.mark.parametrize(
    "content",
    [b"", b"\n", b"a", b"a\n", b"a\n\n", b"a\n\nbb\nccc", b"a\n\nbb\nccc\n", b"\n\n\n", b"x" * 50 + b"\ny"],
)
def test_ranges_read_every_line_once(tmp_path, content):
    """Whatever the cut, the two ranges [0, k) and [k, end) read the file's
    lines between them, each once, numbered as the whole file numbers them."""
    path = tmp_path / "lines.jsonl"
    path.write_bytes(content)
    verifier = tevfx.LineVerifier(threads=1)
    whole = verifier.verify_range(str(path))
    total = tevfx.LineVerifier.count_lines(str(path))
    lines = content.split(b"\n")
    if content.endswith(b"\n"):
        lines.pop()
    if lines and lines[-1] == b"":  # a blank last line is the end, not a line
        lines.pop()
    assert total == whole[1] == len(lines)
    for k in range(len(content) + 2):
        first = tevfx.LineVerifier.count_lines(str(path), 0, k)
        second = tevfx.LineVerifier.count_lines(str(path), k)
        assert first + second == total, k
        head = verifier.verify_range(str(path), 0, k)
        tail = verifier.verify_range(str(path), k, first_line=first + 1)
        assert head[0] + tail[0] == whole[0], k


def test_a_range_of_standard_input_or_a_missing_file_is_refused(tmp_path):
    verifier = tevfx.LineVerifier(threads=1)
    with pytest.raises(tevfx.Error, match="standard input"):
        verifier.verify_range("-")
    with pytest.raises(tevfx.Error, match="No such file"):
        verifier.verify_range(str(tmp_path / "absent"))
    with pytest.raises(ValueError):
        verifier.verify_range(str(tmp_path), first_line=0)


def test_a_killed_worker_loses_and_repeats_no_line(spends, tmp_path):
    """A worker process is killed once the first partition is written, while
    the others are being verified or held: the output is the undisturbed
    run's. Whether the killed worker still held results when the first part
    came back depends on the scheduler's timing; a run where it held none
    proves less, so the test goes on until one did (at most five runs), and
    every run's output must be the undisturbed one."""
    big = tmp_path / "big.jsonl"
    big.write_bytes((spends.read_bytes() + b"\n") * 4)
    expected = verify_batch(big)
    lost_results = False
    for _ in range(5):
        with distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
        ) as local, distributed.Client(local) as client:
            pids = client.run(os.getpid)
            killed = []

            def kill_once(part):
                if not killed:
                    # The worker holding the most results not yet written.
                    held = client.has_what()
                    address = max(held, key=lambda a: len(held[a]))
                    killed.append((pids[address], part.partition.index, len(held[address])))
                    os.kill(pids[address], signal.SIGKILL)

            out, summary = run([big], client=client, partition_bytes=2000, on_part=kill_once)
            assert killed and killed[0][1] == 0
            assert killed[0][0] not in client.run(os.getpid).values()
        assert out == expected
        assert summary.lines == 1200
        if killed[0][2] > 0:
            lost_results = True
            break
    assert lost_results, "in no run did the killed worker hold results"


def test_the_command_line(spends, tmp_path):
    out = tmp_path / "results.jsonl"
    env = dict(os.environ)
    command = [sys.executable, "-m", "tevfx", "bulk", str(spends), "--synchronous",
               "--threads", "2", "--partition-bytes", "5000"]
    done = subprocess.run(command + ["--out", str(out)], capture_output=True, env=env,
                          timeout=120)
    assert done.returncode == 1  # refused and malformed lines, as verify-batch says
    assert out.read_bytes() == verify_batch(spends)
    assert done.stdout == b""
    assert done.stderr.decode().startswith("bulk: 300 lines, ")
    good = tmp_path / "good.jsonl"
    good.write_text(spends.read_text().splitlines()[0] + "\n")
    done = subprocess.run(command[:4] + [str(good), "--local", "1"], capture_output=True,
                          env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == b'{"line":1,"ok":true}\n'
    usage = subprocess.run(command[:5], capture_output=True, env=env, timeout=60)
    assert usage.returncode == 2 and b"--synchronous" in usage.stderr


def test_the_command_line_never_writes_over_an_input_or_a_key_file(spends, tmp_path,
                                                                   demo_key_file):
    copy = tmp_path / "spends.jsonl"
    copy.write_bytes(spends.read_bytes())
    key = tmp_path / "owner.key"
    key.write_bytes(demo_key_file.read_bytes())
    link = tmp_path / "to-key"
    link.symlink_to(key)
    command = [sys.executable, "-m", "tevfx", "bulk", str(copy), "--synchronous", "--out"]
    for out, why in ((copy, "a file this command reads"), (key, "is a key file"),
                     (link, "is a key file"), (tmp_path / "gone", "link to nothing")):
        if why == "link to nothing":
            out.symlink_to(tmp_path / "nothing")
        done = subprocess.run(command + [str(out)], capture_output=True, timeout=120)
        assert done.returncode == 1, (out, done.stderr)
        assert why in done.stderr.decode(), (out, done.stderr)
        assert done.stdout == b""
    assert copy.read_bytes() == spends.read_bytes()
    assert key.read_bytes() == demo_key_file.read_bytes()
    assert not (tmp_path / "nothing").exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["gone", "owner.key", "spends.jsonl",
                                                          "to-key"]


def _dask_command(*args):
    """The `dask` command of the installed package, for the interpreter that
    runs the tests: its entry point as a module, so that the workers import
    the tevfx this interpreter imports."""
    return [sys.executable, "-m", "distributed.cli.dask_" + args[0], *args[1:]]


def _stop_group(process, timeout=20):
    """Ends the process group `process` leads (the scheduler, or a worker's
    nanny with its worker): SIGTERM, then SIGKILL for whatever is left, and
    waits until none of its processes is left."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            pass
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    process.wait(timeout=timeout)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.killpg(process.pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    raise AssertionError(f"processes of group {process.pid} are still running")


@pytest.fixture
def scheduler(tmp_path):
    """A `dask scheduler` and two `dask worker` processes of one thread each
    on localhost, on ports the system chose; yields the scheduler's address
    and the worker processes, and stops every one of them (each started in a
    process group of its own) however the test ends."""
    scheduler_file = tmp_path / "scheduler.json"
    logs = tmp_path / "logs"
    logs.mkdir()
    started = []
    # The workers run elsewhere than here: they find this tevfx by its path.
    env = dict(os.environ)
    package_dir = os.path.dirname(os.path.dirname(os.path.abspath(tevfx.__file__)))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_dir, env.get("PYTHONPATH")]))

    def start(name, *args):
        log = open(logs / f"{name}.log", "wb")
        process = subprocess.Popen(
            _dask_command(*args), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            cwd=tmp_path, env=env, start_new_session=True,
        )
        log.close()
        started.append(process)
        return process

    try:
        start("scheduler", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", str(scheduler_file))
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert started[0].poll() is None, (logs / "scheduler.log").read_text()
            assert time.monotonic() < deadline, "the scheduler wrote no address"
            time.sleep(0.1)
        # The file may be seen half-written: read it until it parses.
        while True:
            try:
                address = json.loads(scheduler_file.read_text())["address"]
                break
            except (ValueError, KeyError):
                assert time.monotonic() < deadline, "the scheduler wrote no address"
                time.sleep(0.1)
        for i in range(2):
            start(f"worker{i}", "worker", address, "--host", "127.0.0.1", "--nworkers", "1",
                  "--nthreads", "1", "--no-dashboard", "--local-directory",
                  str(tmp_path / f"worker{i}"))
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        errors = []
        for process in reversed(started):
            try:
                _stop_group(process)
            except AssertionError as err:
                errors.append(str(err))
        assert not errors, errors


def test_the_command_line_on_a_running_scheduler(spends, scheduler):
    """`bulk --scheduler ADDR` on a scheduler and two workers started as a
    user starts them: verify-batch's lines, and each worker process opened
    its verifier once."""
    command = [sys.executable, "-m", "tevfx", "bulk", str(spends), "--scheduler", scheduler,
               "--threads", "2", "--partition-bytes", "3000"]
    done = subprocess.run(command, capture_output=True, timeout=180)
    assert done.returncode == 1, done.stderr  # refused and malformed lines among them
    assert done.stdout == verify_batch(spends)
    assert done.stderr.decode().startswith("bulk: 300 lines, ")
    with distributed.Client(scheduler, timeout=60) as client:
        opened = client.run(lambda: __import__("tevfx.bulk").bulk.opened)
    # Dozens of partitions: both workers took some.
    assert sorted(opened.values()) == [1, 1], opened
    done = subprocess.run(command + ["--fail-fast"], capture_output=True, timeout=180)
    assert done.returncode == 1, done.stderr
    assert done.stdout == verify_batch(spends, "--fail-fast")
