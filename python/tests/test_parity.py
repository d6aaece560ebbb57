"""One table of cases run through the tool and through the module: each
face must give the same bytes, the same verdict and the same error (its
text, which names the error value) for the same spend, key file and clock."""

import json

import pytest

import tevfx
from tevfx import secp256k1fx as s

from conftest import run_tool

TX = b"pay 9 to the parity desk"
CHEAP = {"iterations": 1, "memory_kib": 8}
LOCK = 5000


@pytest.fixture
def desk(keys, tmp_path):
    """A 2-of-3 spend locked until LOCK, key files of its two chosen signers
    (passphrase "pw") and a file holding a wrong passphrase."""
    utxo = s.TransferOutput(amount=9, locktime=LOCK, threshold=2,
                            addresses=[k.address for k in keys])
    spend = tevfx.Spend.create("secp256k1", TX, [utxo], [keys[0].address, keys[2].address])
    paths = {"spend": tmp_path / "spend.json", "pw": tmp_path / "pw", "wrong": tmp_path / "wrong"}
    spend.save(paths["spend"])
    paths["pw"].write_text("pw\n")
    paths["wrong"].write_text("not it\n")
    for n in (0, 2):
        paths[n] = tmp_path / f"key{n}.key"
        tevfx.create_key_file(paths[n], keys[n], b"pw", **CHEAP)
    return utxo, spend, paths


def tool(*args):
    """(ok, stdout, error text) of the tool under --json."""
    code, out, _ = run_tool(*args, "--json", check=False)
    if code == 0:
        return True, out, None
    return False, out, json.loads(out.splitlines()[-1])["error"]


def python(call):
    """(ok, result, error text) of a module call."""
    try:
        return True, call(), None
    except tevfx.Error as e:
        return False, None, str(e)


def signed_by(paths, n, spend_path):
    ok, out, err = tool("spend", "sign", "--yes", "--key", str(paths[n]),
                        "--passphrase-file", str(paths["pw"]), str(spend_path))
    assert ok, err
    return out


def both_signed(desk, tmp_path):
    _, spend, paths = desk
    first, second = tmp_path / "first.json", tmp_path / "second.json"
    first.write_text(signed_by(paths, 0, paths["spend"]))
    second.write_text(signed_by(paths, 2, paths["spend"]))
    return first, second


def unlocked(paths, n):
    return tevfx.KeyFile.read(paths[n]).unlock(b"pw")


def case_sign(desk, tmp_path):
    _, spend, paths = desk
    text = signed_by(paths, 0, paths["spend"])
    return (True, text), (True, spend.sign(unlocked(paths, 0)).to_json())


def case_combine(desk, tmp_path):
    _, spend, paths = desk
    first, second = both_signed(desk, tmp_path)
    ok, out, err = tool("spend", "combine", str(first), str(second))
    mine = spend.sign(unlocked(paths, 0)).combine(spend.sign(unlocked(paths, 2)))
    return (ok, out if ok else err), (True, mine.to_json())


def case_status(desk, tmp_path):
    _, spend, paths = desk
    first = tmp_path / "first.json"
    first.write_text(signed_by(paths, 0, paths["spend"]))
    ok, out, err = tool("spend", "show", "--time", str(LOCK), str(first))
    return (ok, json.loads(out)["status"] if ok else err), \
        (True, tevfx.Spend.load(first).review(time=LOCK))


def finalize_case(at):
    def case(desk, tmp_path):
        _, spend, paths = desk
        first, second = both_signed(desk, tmp_path)
        combined = tmp_path / "both.json"
        ok, _, err = tool("spend", "combine", str(first), str(second), "--out", str(combined))
        assert ok, err
        ok, out, err = tool("spend", "finalize", "--time", str(at), str(combined))
        got = [(i["input"]["hex"], i["credential"]["hex"]) for i in json.loads(out)["items"]] \
            if ok else err
        mine = python(lambda: [("0x" + a.to_bytes(type_id=True).hex(),
                                "0x" + c.to_bytes(type_id=True).hex())
                               for a, c in tevfx.Spend.load(combined).finalize(time=at)])
        return (ok, got), (mine[0], mine[1] if mine[0] else mine[2])
    return case


def case_verify(desk, tmp_path):
    utxo, spend, paths = desk
    key = unlocked(paths, 0)
    inp = s.TransferInput(amount=9, signature_indices=[0, 2])
    cred = tevfx.sign(TX, [key, key])  # the second signature is not the third owner's
    args = ["verify", "--fx", "secp256k1", "--tx", "0x" + TX.hex(), "--time", str(LOCK)]
    for flag, rec in (("--input", inp), ("--credential", cred), ("--utxo", utxo)):
        args += [flag, "0x" + rec.to_bytes(type_id=True).hex()]
    ok, _, err = tool(*args)
    mine = python(lambda: tevfx.Extension(time=LOCK).verify_transfer(TX, inp, cred, utxo))
    return (ok, err), (mine[0], mine[2])


def case_wrong_passphrase(desk, tmp_path):
    _, spend, paths = desk
    ok, _, err = tool("spend", "sign", "--yes", "--key", str(paths[0]),
                      "--passphrase-file", str(paths["wrong"]), str(paths["spend"]))
    mine = python(lambda: tevfx.KeyFile.read(paths[0]).unlock(b"not it"))
    # The tool names the file it read before the error's own text.
    return (ok, err and err.split(": ", 1)[1]), (mine[0], mine[2])


def case_tampered(desk, tmp_path):
    _, spend, paths = desk
    doc = json.loads(paths["spend"].read_text())
    doc["items"][0]["input"]["value"]["amount"] = 10
    tampered = tmp_path / "tampered.json"
    tampered.write_text(json.dumps(doc))
    ok, _, err = tool("spend", "finalize", str(tampered))
    mine = python(lambda: tevfx.Spend.load(tampered))
    # The tool names the file it read before the error's own text.
    return (ok, err and err.split(": ", 1)[1]), (mine[0], mine[2])


CASES = {
    "sign": case_sign,
    "combine": case_combine,
    "status": case_status,
    "finalize after the lock time": finalize_case(LOCK),
    "finalize before the lock time": finalize_case(LOCK - 1),
    "verify with a wrong signature": case_verify,
    "key file with a wrong passphrase": case_wrong_passphrase,
    "tampered spend file": case_tampered,
}

# Which cases must be refused, and by which error value (its text).
REFUSED = {
    "finalize before the lock time": "output is time locked",
    "verify with a wrong signature": "wrong signature",
    "key file with a wrong passphrase": "wrong passphrase or damaged file",
    "tampered spend file": "input amount differs from the output's amount",
}


@pytest.mark.parametrize("name", list(CASES))
def test_the_tool_and_the_module_agree(name, desk, tmp_path):
    (tool_ok, tool_got), (py_ok, py_got) = CASES[name](desk, tmp_path)
    assert tool_ok == py_ok == (name not in REFUSED)
    assert tool_got == py_got
    if name in REFUSED:
        assert REFUSED[name] in py_got
