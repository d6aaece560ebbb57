"""The stubs against mypy: typical use passes mypy --strict, a wrong use is
caught, and stubtest finds the stubs true to the module (the differences it
may report are listed, with their reasons, in stubtest-allowlist.txt)."""

import os
import pathlib
import subprocess
import sys

import pytest

import tevfx

pytest.importorskip("mypy")
HERE = pathlib.Path(__file__).parent
PACKAGE_ROOT = str(pathlib.Path(tevfx.__file__).parents[1])


def run(*args, cwd=None):
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT, MYPYPATH=PACKAGE_ROOT)
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True,
                          env=env, cwd=cwd)


def mypy(path, tmp_path):
    return run("mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
               str(path), cwd=tmp_path)


@pytest.mark.parametrize("path", [HERE / "typing_usage.py",
                                  pathlib.Path(tevfx.__file__).parent / "__main__.py"])
def test_typical_use_passes_strict(tmp_path, path):
    result = mypy(path, tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_wrong_use_is_caught(tmp_path):
    wrong = tmp_path / "wrong.py"
    wrong.write_text(
        "import tevfx\n"
        "a: int = tevfx.Address('x').to_bech32()\n"
        "tevfx.secp256k1fx.TransferOutput(amount='5')\n"
        "tevfx.Spend.load('f').tx.amount\n")
    result = mypy(wrong, tmp_path)
    assert result.returncode == 1
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in errors] == ["2", "3", "4"], result.stdout


def test_stubtest(tmp_path):
    (tmp_path / "none.ini").write_text("[mypy]\n")
    result = run("mypy.stubtest", "--allowlist", str(HERE.parent / "stubtest-allowlist.txt"),
                 "--mypy-config-file", str(tmp_path / "none.ini"), "tevfx", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
