"""Shared fixtures of the tevfx Python tests: the published demo key, the
command-line tool, and a bech32 writer for payloads the library's own
formatter would never produce."""

import os
import pathlib
import shutil
import subprocess

import pytest

import tevfx

SOURCE_DIR = pathlib.Path(os.environ.get("TEVFX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
DEMO_KEY = SOURCE_DIR / "tools" / "tevfx" / "testdata" / "demo.key"


@pytest.fixture(scope="session")
def demo_key():
    return tevfx.PrivateKey.from_text(DEMO_KEY.read_text().strip())


@pytest.fixture(scope="session")
def demo_key_file(tmp_path_factory):
    """A copy of demo.key of mode 0600: the tool refuses a key file that
    others may read, as the one in the source tree is."""
    path = tmp_path_factory.mktemp("keys") / "demo.key"
    shutil.copyfile(DEMO_KEY, path)
    path.chmod(0o600)
    return path


@pytest.fixture(scope="session")
def keys():
    """Three fixed keys, in the order of their addresses."""
    made = [tevfx.PrivateKey.from_bytes(bytes([n]) * 32) for n in (1, 2, 3)]
    return sorted(made, key=lambda k: k.address)


def run_tool(*args, check=True):
    """Runs the tevfx tool; returns (exit status, stdout, stderr)."""
    tool = os.environ.get("TEVFX_TOOL")
    if not tool:
        pytest.skip("TEVFX_TOOL is not set (run the tests through CTest)")
    done = subprocess.run([tool, *args], capture_output=True, text=True, timeout=60)
    if check and done.returncode != 0:
        raise AssertionError(f"tevfx {' '.join(args)}: {done.returncode}: {done.stderr}")
    return done.returncode, done.stdout, done.stderr


_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


def _polymod(values):
    gen = [0x3B6A57B2, 0x26508E6D, 0x1EA119FA, 0x3D4233DD, 0x2A1462B3]
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1FFFFFF) << 5 ^ v
        for i in range(5):
            chk ^= gen[i] if (top >> i) & 1 else 0
    return chk


def bech32_of_groups(hrp, groups):
    """Bech32 text of 5-bit groups, with a valid checksum."""
    values = [ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp] + list(groups)
    mod = _polymod(values + [0] * 6) ^ 1
    checksum = [(mod >> 5 * (5 - i)) & 31 for i in range(6)]
    return hrp + "1" + "".join(_CHARSET[g] for g in list(groups) + checksum)


def groups_of_bytes(data):
    """The 5-bit groups of `data`, the last one padded with zero bits."""
    bits = "".join(f"{b:08b}" for b in data)
    bits += "0" * (-len(bits) % 5)
    return [int(bits[i : i + 5], 2) for i in range(0, len(bits), 5)]
