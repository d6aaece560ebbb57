"""Spend files: a multi-signature spend made, signed by each holder on their
own copy, combined, finalised and verified; the file round trip; and every
refusal of the strict reader and of the operations."""

import json
import os

import pytest

import tevfx
from tevfx import propertyfx as p
from tevfx import secp256k1fx as s

TX = b"pay 7 to a friend"


@pytest.fixture
def two_of_three(keys):
    utxo = s.TransferOutput(amount=7, threshold=2, addresses=[k.address for k in keys])
    return utxo, tevfx.Spend.create("secp256k1", TX, [utxo], [keys[0].address, keys[2].address])


def test_made_signed_by_each_holder_combined_finalised_and_verified(keys, two_of_three, tmp_path):
    utxo, spend = two_of_three
    assert spend.fx == "secp256k1" and spend.tx == TX
    (status,) = spend.status()
    assert status.threshold == 2 and status.present == []
    assert status.signers == status.missing == [keys[0].address, keys[2].address]
    with pytest.raises(tevfx.SpendIncomplete):
        spend.finalize()

    # Each holder signs a copy of the file.
    spend.save(tmp_path / "spend.json")
    first = tevfx.Spend.load(tmp_path / "spend.json").sign(keys[2])
    second = tevfx.Spend.from_json(spend.to_json()).sign(keys[0])
    both = first.combine(second)
    assert both == second.combine(first) and both.combine(first) == both
    assert both.status()[0].missing == []
    (_, spending, signatures), = both.items
    assert spending == s.TransferInput(amount=7, signature_indices=[0, 2])
    assert set(signatures) == {keys[0].address, keys[2].address}

    ((spend_input, cred),) = both.finalize()
    assert cred.signatures == (signatures[keys[0].address], signatures[keys[2].address])
    tevfx.Extension().verify_transfer(TX, spend_input, cred, utxo)
    assert tevfx.Spend.from_json(both.to_json()) == both


def test_save_keeps_what_is_there(keys, two_of_three, tmp_path):
    _, spend = two_of_three
    signed = spend.sign(keys[0])
    signed.save(tmp_path / "signed.json")
    before = (tmp_path / "signed.json").read_text()
    # A spend without the signature would lose it: only with force.
    with pytest.raises(tevfx.Error, match="would lose"):
        spend.save(tmp_path / "signed.json")
    assert (tmp_path / "signed.json").read_text() == before
    spend.save(tmp_path / "signed.json", force=True)
    assert tevfx.Spend.load(tmp_path / "signed.json") == spend
    # A key file is never replaced; a link is followed; bytes paths work.
    key_file = tmp_path / "k.key"
    tevfx.create_key_file(key_file, keys[0], b"pass", iterations=1, memory_kib=8)
    sealed = key_file.read_text()
    with pytest.raises(tevfx.Error, match="is a key file"):
        spend.save(key_file, force=True)
    assert key_file.read_text() == sealed
    (tmp_path / "link.json").symlink_to("signed.json")
    signed.save(os.fsencode(tmp_path / "link.json"))
    assert (tmp_path / "link.json").is_symlink()
    assert tevfx.Spend.load(tmp_path / "signed.json") == signed
    with pytest.raises(ValueError):
        spend.save(str(tmp_path / "x.json") + "\0y")


def test_load_is_bounded_and_strict(two_of_three, tmp_path):
    _, spend = two_of_three
    assert (spend == 5) is False and spend != "spend"
    assert spend.__eq__(5) is NotImplemented
    (tmp_path / "latin1.json").write_bytes(spend.to_json().encode() + b"\xff")
    with pytest.raises(tevfx.Error, match="not UTF-8"):
        tevfx.Spend.load(tmp_path / "latin1.json")
    (tmp_path / "huge.json").write_bytes(b" " * (16 * 1024 * 1024 + 1))
    with pytest.raises(tevfx.Error, match="larger than 16777216 bytes"):
        tevfx.Spend.load(tmp_path / "huge.json")
    with pytest.raises(tevfx.Error, match="larger than"):
        tevfx.Spend.load("/dev/zero")
    with pytest.raises(FileNotFoundError):
        tevfx.Spend.load(tmp_path / "missing.json")
    with pytest.raises(ValueError):
        tevfx.Spend.load(str(tmp_path / "x.json") + "\0y")


def test_create_takes_pairs_only(keys):
    right = s.MintOutput(threshold=1, addresses=[keys[1].address])
    for entry in ((right,), (right, right, right)):
        with pytest.raises(TypeError):
            tevfx.Spend.create("secp256k1", b"mint", [entry], [keys[1].address])


def test_mints_and_burns_of_both_extensions(keys):
    right = s.MintOutput(threshold=1, addresses=[keys[1].address])
    op = s.MintOperation(mint_output=right,
                         transfer_output=s.TransferOutput(amount=3, threshold=1,
                                                          addresses=[keys[0].address]))
    spend = tevfx.Spend.create("secp256k1", b"mint", [(right, op)], [keys[1].address])
    ((mint, cred),) = spend.sign(keys[1]).finalize()
    assert mint.mint_input.signature_indices == (0,)
    tevfx.Extension().verify_operation(b"mint", mint, cred, [right])

    owned = p.OwnedOutput(threshold=1, addresses=[keys[2].address])
    spend = tevfx.Spend.create("property", b"burn", [owned], [keys[2].address])
    ((burn, cred),) = spend.sign(keys[2]).finalize()
    assert type(burn) is p.BurnOperation and type(cred) is p.Credential
    tevfx.Extension("property").verify_operation(b"burn", burn, cred, [owned])


def edited(spend, change):
    doc = json.loads(spend.to_json())
    change(doc)
    return json.dumps(doc)


def item(doc):
    return doc["items"][0]


def signed_by(spend, key):
    return spend.sign(key)


CASES = [
    (tevfx.SpendUnknownFormat, lambda sp, k: tevfx.Spend.from_json('{"format": "tevfx-spend/2"}')),
    (tevfx.SpendUnknownFx, lambda sp, k: tevfx.Spend.from_json(edited(sp, lambda d: d.update(fx="other")))),
    (tevfx.SpendBadTransaction, lambda sp, k: tevfx.Spend.from_json(edited(sp, lambda d: d.update(tx="0xZZ")))),
    (tevfx.SpendTxHashMismatch,
     lambda sp, k: tevfx.Spend.from_json(edited(sp, lambda d: d.update(tx="0x00")))),
    (tevfx.SpendNoItems, lambda sp, k: tevfx.Spend.from_json(edited(sp, lambda d: d.update(items=[])))),
    (tevfx.SpendItemKinds,
     lambda sp, k: tevfx.Spend.create("secp256k1", TX, [p.OwnedOutput(threshold=1, addresses=[k[0].address])],
                                      [k[0].address])),
    (tevfx.SpendNeedsOperation,
     lambda sp, k: tevfx.Spend.create("secp256k1", TX, [s.MintOutput(threshold=1, addresses=[k[0].address])],
                                      [k[0].address])),
    (tevfx.SpendAmountMismatch,
     lambda sp, k: tevfx.Spend.from_json(edited(sp, lambda d: item(d)["input"]["value"].update(amount=8)))),
    (tevfx.SpendThresholdMismatch,
     lambda sp, k: tevfx.Spend.from_json(
         edited(sp, lambda d: item(d)["input"]["value"].update(signatureIndices=[0])))),
    (tevfx.SpendIndexOutOfRange,
     lambda sp, k: tevfx.Spend.from_json(
         edited(sp, lambda d: item(d)["input"]["value"].update(signatureIndices=[0, 3])))),
    (tevfx.SpendSignersMismatch,
     lambda sp, k: tevfx.Spend.from_json(edited(sp, lambda d: item(d)["signers"].reverse()))),
    (tevfx.SpendNotChosenSigner,
     lambda sp, k: tevfx.Spend.from_json(edited(
         sp, lambda d: item(d)["signatures"].update({str(k[1].address): "0x" + k[1].sign(TX).hex()})))),
    (tevfx.SpendSignatureMismatch,
     lambda sp, k: tevfx.Spend.from_json(edited(
         sp, lambda d: item(d)["signatures"].update({str(k[0].address): "0x" + k[2].sign(TX).hex()})))),
    (tevfx.SpendTooFewSigners,
     lambda sp, k: tevfx.Spend.create("secp256k1", TX, [sp.items[0][0]], [k[0].address])),
    (tevfx.SpendNotASigner, lambda sp, k: sp.sign(k[1])),
    (tevfx.SpendConflict,
     lambda sp, k: sp.combine(tevfx.Spend.create("secp256k1", TX + b"!", [sp.items[0][0]],
                                                 [k[0].address, k[2].address]))),
    (tevfx.SpendIncomplete, lambda sp, k: sp.sign(k[0]).finalize()),
    (tevfx.SpendSignerNotOwner,
     lambda sp, k: tevfx.Spend.create(
         "secp256k1", TX, [s.TransferOutput(amount=1, threshold=1, addresses=[k[0].address])],
         [k[0].address, k[1].address])),
    (tevfx.SpendTooManySigners,
     lambda sp, k: tevfx.Spend.create("secp256k1", TX, [sp.items[0][0]], [x.address for x in k])),
]


@pytest.mark.parametrize("cls,call", CASES, ids=[c[0].__name__ for c in CASES])
def test_each_refusal_has_its_class(cls, call, keys, two_of_three):
    with pytest.raises(cls) as raised:
        call(two_of_three[1], keys)
    # The error names where it stands and carries the value's own text.
    value_text = cls.__doc__.split(': "', 1)[1].rsplit('"', 1)[0]
    assert value_text in str(raised.value)


def test_the_spend_errors_are_all_tested():
    spend_classes = {n for n in dir(tevfx) if n.startswith("Spend") and n not in ("Spend", "SpendStatus")}
    assert spend_classes == {c[0].__name__ for c in CASES}


def test_finalize_verifies_at_the_clock_as_the_tool_does(keys):
    locked = s.TransferOutput(amount=4, locktime=2000, threshold=1, addresses=[keys[0].address])
    spend = tevfx.Spend.create("secp256k1", TX, [locked], [keys[0].address]).sign(keys[0])
    for early in (0, 1999):
        with pytest.raises(tevfx.Timelocked) as raised:
            spend.finalize(time=early)
        assert str(raised.value).startswith("item 0: ")
    for late in (2000, None):
        ((spend_input, cred),) = spend.finalize(time=late)
        tevfx.Extension(time=2000).verify_transfer(TX, spend_input, cred, locked)
    with pytest.raises(ValueError):
        spend.finalize(time=-1)


def test_what_a_holder_sees_matches_the_tool(keys, two_of_three, tmp_path):
    import hashlib

    from conftest import run_tool

    utxo, spend = two_of_three
    assert spend.tx_hash == hashlib.sha256(TX).digest()
    described = spend.description()
    assert described["txHash"] == "0x" + spend.tx_hash.hex() and described["txSize"] == len(TX)
    (entry,) = described["items"]
    assert entry["amount"] == 7 and entry["kind"] == "transfer"
    assert entry["owners"]["addresses"] == [str(k.address) for k in keys]
    assert entry["owners"]["threshold"] == 2
    assert entry["owners"]["locktimeDate"] == "1970-01-01T00:00:00Z"

    signed = spend.sign(keys[0])
    review = signed.review(time=0)
    assert review["next"] == "combine" and review["waitingFor"] == [str(keys[2].address)]
    assert review["items"][0]["verified"] == [str(keys[0].address)]
    assert signed.sign(keys[2]).review()["next"] == "finalize"

    # The same members and values as `tevfx spend show --json`.
    signed.save(tmp_path / "signed.json")
    _, out, _ = run_tool("spend", "show", "--json", "--time", "0", str(tmp_path / "signed.json"))
    assert json.loads(out) == {"description": signed.description(), "status": review}
    assert tevfx.Spend.show(signed.to_json(), time=0) == json.loads(out)

    # An invalid signature is shown as invalid, never missing.
    forged = edited(signed, lambda d: item(d)["signatures"].update(
        {str(keys[0].address): "0x" + keys[1].sign(TX).hex()}))
    shown = tevfx.Spend.show(forged)
    assert shown["status"]["next"] == "refuse"
    assert shown["status"]["items"][0]["invalid"] == [str(keys[0].address)]
    assert shown["status"]["items"][0]["missing"] == [str(keys[2].address)]
