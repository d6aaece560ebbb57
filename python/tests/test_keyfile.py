"""Key files from Python: sealed and plain files read, unlocked and written
(with the cheapest Argon2id parameters: the format's known answer is pinned
by the library's own test), and each refusal's class."""

import json
import os
import shutil

import pytest

import tevfx

from conftest import DEMO_KEY

CHEAP = {"iterations": 1, "memory_kib": 8}


@pytest.fixture(scope="module")
def sealed():
    key = tevfx.PrivateKey.from_bytes(b"\x01" * 32)
    return key, tevfx.seal_key(key, "a passphrase", **CHEAP)


def test_a_sealed_key_unlocks_with_its_passphrase_only(sealed):
    key, content = sealed
    doc = json.loads(content)
    assert doc["format"] == "tevfx-key-file" and doc["address"] == str(key.address)
    assert key.to_text() not in content
    parsed = tevfx.KeyFile.parse(content)
    assert parsed.encrypted and (parsed.iterations, parsed.memory_kib) == (1, 8)
    assert parsed.address == key.address and parsed.public_key == key.public_key
    assert parsed.unlock("a passphrase").to_text() == key.to_text()
    assert parsed.unlock("a passphrase".encode()).address == key.address
    with pytest.raises(tevfx.KeyFileWrongPassphrase):
        parsed.unlock("another passphrase")
    # Every clear member is bound to the sealed key.
    other = tevfx.PrivateKey.from_bytes(b"\x02" * 32)
    swapped = content.replace(key.public_key.to_bytes().hex(), other.public_key.to_bytes().hex())
    with pytest.raises(tevfx.KeyFileWrongPassphrase):
        tevfx.KeyFile.parse(swapped.replace(str(key.address), str(other.address))).unlock("a passphrase")


def test_files_on_disk(tmp_path, demo_key):
    path = tmp_path / "alice.key"
    key = tevfx.PrivateKey.new()
    tevfx.create_key_file(path, key, b"pw", **CHEAP)
    assert os.stat(path).st_mode & 0o777 == 0o600
    read = tevfx.KeyFile.read(path)
    assert read.exposure == "" and read.unlock(b"pw").address == key.address
    with pytest.raises(FileExistsError):
        tevfx.create_key_file(str(path), key, b"pw", **CHEAP)

    # The plain file of the tool's worked example, once only its owner may read it.
    plain = tmp_path / "demo.key"
    shutil.copy(DEMO_KEY, plain)
    os.chmod(plain, 0o644)
    exposed = tevfx.KeyFile.read(plain)
    assert not exposed.encrypted and "mode 0644" in exposed.exposure
    with pytest.raises(tevfx.KeyFileInsecure, match="chmod 600"):
        exposed.unlock()
    os.chmod(plain, 0o600)
    assert tevfx.KeyFile.read(plain).unlock().address == demo_key.address


CASES = [
    (tevfx.KeyFileWrongPassphrase, lambda c: tevfx.KeyFile.parse(c).unlock("wrong")),
    (tevfx.KeyFileUnknownVersion,
     lambda c: tevfx.KeyFile.parse(c.replace('"version": 1', '"version": 2'))),
    (tevfx.KeyFileMalformed, lambda c: tevfx.KeyFile.parse(c.replace('"tevfx-key-file"', '"other"'))),
    (tevfx.KeyFileParamsOutOfBounds,
     lambda c: tevfx.seal_key(tevfx.PrivateKey.new(), "pw", iterations=11, memory_kib=8)),
    (tevfx.KeyFileTooLarge, lambda c: tevfx.KeyFile.parse(" " * 4097)),
    (tevfx.KeyFileEmptyPassphrase, lambda c: tevfx.seal_key(tevfx.PrivateKey.new(), "", **CHEAP)),
    (tevfx.KeyFileNoKey, lambda c: tevfx.KeyFile.parse("null")),
    (tevfx.KeyFileInsecure, None),  # test_files_on_disk
]


@pytest.mark.parametrize("cls,call", [c for c in CASES if c[1]], ids=[c[0].__name__ for c in CASES if c[1]])
def test_each_refusal_has_its_class(cls, call, sealed):
    with pytest.raises(cls) as raised:
        call(sealed[1])
    assert cls.__doc__.split(': "', 1)[1].rsplit('"', 1)[0] in str(raised.value)


def test_paths_of_every_form_and_their_errors(sealed, tmp_path):
    key, _ = sealed
    # bytes and PathLike paths name the file itself, not their repr.
    tevfx.create_key_file(os.fsencode(tmp_path / "new1.key"), key, "pp", **CHEAP)
    assert sorted(os.listdir(tmp_path)) == ["new1.key"]
    assert tevfx.KeyFile.read(os.fsencode(tmp_path / "new1.key")).address == key.address
    assert tevfx.KeyFile.read(tmp_path / "new1.key").address == key.address
    # A NUL would cut the path short: refused, not read as "new1.key".
    for call in (lambda p: tevfx.KeyFile.read(p),
                 lambda p: tevfx.create_key_file(p, key, "pp", **CHEAP)):
        with pytest.raises(ValueError):
            call(str(tmp_path / "new1.key") + "\0junk")
    # File errors are OSError subclasses that name the path.
    with pytest.raises(FileNotFoundError) as missing:
        tevfx.KeyFile.read(tmp_path / "missing.key")
    assert missing.value.filename == str(tmp_path / "missing.key")
    with pytest.raises(FileExistsError) as exists:
        tevfx.create_key_file(tmp_path / "new1.key", key, "pp", **CHEAP)
    assert exists.value.filename == str(tmp_path / "new1.key")


def test_misuse_raises_type_or_value_errors(sealed, tmp_path):
    key, _ = sealed
    tevfx.create_key_file(tmp_path / "k.key", key, "pp", **CHEAP)
    with pytest.raises(ValueError):
        tevfx.KeyFile.read(tmp_path / "k.key").unlock("pass\udcff")
    with pytest.raises(TypeError):
        tevfx.BatchVerifier(object())
