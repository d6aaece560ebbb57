"""Records of both extensions: every kind through bytes (with and without its
type ID) and JSON, checked against the tool's reading of the same bytes;
equality, repr() and immutability."""

import ast
import json
import re

import pytest

import tevfx
from tevfx import propertyfx as p
from tevfx import secp256k1fx as s

from conftest import run_tool

A = tevfx.Address(bytes(range(20)))
B = tevfx.Address(bytes(range(1, 21)))
SIG = bytes(range(65))


def owners(cls, **extra):
    return cls(locktime=7, threshold=2, addresses=[A, B], **extra)


# (fx, kind name for `tevfx decode --kind`, record, type ID or None)
RECORDS = [
    ("secp256k1", "TransferInput", s.TransferInput(amount=9, signature_indices=[0, 3]), 0),
    ("secp256k1", "MintOutput", owners(s.MintOutput), 1),
    ("secp256k1", "TransferOutput", owners(s.TransferOutput, amount=2**64 - 1), 2),
    ("secp256k1", "MintOperation",
     s.MintOperation(mint_input=s.Input(signature_indices=[1]), mint_output=owners(s.MintOutput),
                     transfer_output=owners(s.TransferOutput, amount=3)), 3),
    ("secp256k1", "Credential", s.Credential(signatures=[SIG, bytes(65)]), 4),
    ("secp256k1", "Input", s.Input(signature_indices=[2]), None),
    ("secp256k1", "OutputOwners", owners(s.OutputOwners), None),
    ("property", "MintOutput", owners(p.MintOutput), 0),
    ("property", "OwnedOutput", owners(p.OwnedOutput), 1),
    ("property", "MintOperation",
     p.MintOperation(mint_input=s.Input(signature_indices=[0, 1]), mint_output=owners(p.MintOutput),
                     owned_output=owners(p.OwnedOutput)), 2),
    ("property", "BurnOperation", p.BurnOperation(signature_indices=[4]), 3),
    ("property", "Credential", p.Credential(signatures=[SIG]), 4),
]
IDS = [f"{fx}.{kind}" for fx, kind, _, _ in RECORDS]


@pytest.mark.parametrize("fx,kind,record,type_id", RECORDS, ids=IDS)
def test_bytes_round_trip_and_agree_with_the_tool(fx, kind, record, type_id):
    cls = type(record)
    data = record.to_bytes()
    assert data[:2] == b"\x00\x00"
    back = cls.from_bytes(data)
    assert back == record and back.to_bytes() == data

    _, out, _ = run_tool("decode", "--fx", fx, "--kind", kind, "--json", data.hex())
    decoded = json.loads(out)
    assert decoded["type"] == f"{'secp256k1fx' if fx == 'secp256k1' else 'propertyfx'}.{kind}"
    assert decoded["value"] == json.loads(record.to_json())

    if type_id is None:
        with pytest.raises(tevfx.Error):
            record.to_bytes(type_id=True)
        return
    tagged = record.to_bytes(type_id=True)
    assert tagged == data[:2] + type_id.to_bytes(4, "big") + data[2:]
    assert cls.from_bytes(tagged, type_id=True) == record
    decode = s.decode if fx == "secp256k1" else p.decode
    assert type(decode(tagged)) is cls and decode(tagged) == record
    _, out, _ = run_tool("decode", "--fx", fx, "--json", tagged.hex())
    assert json.loads(out)["value"] == json.loads(record.to_json())


@pytest.mark.parametrize("fx,kind,record,type_id", RECORDS, ids=IDS)
def test_json_round_trip_and_agree_with_the_tool(fx, kind, record, type_id):
    cls = type(record)
    text = record.to_json()
    back = cls.from_json(text)
    assert type(back) is cls and back == record and back.to_json() == text
    envelope = record.to_json(envelope=True)
    assert json.loads(envelope) == {"type": cls.__module__.split(".")[1] + "." + kind,
                                    "value": json.loads(text)}
    assert cls.from_json(envelope, envelope=True) == record
    decode_json = s.decode_json if fx == "secp256k1" else p.decode_json
    assert type(decode_json(envelope)) is cls and decode_json(envelope) == record
    # The tool's decode --json prints the same envelope, byte for byte.
    _, out, _ = run_tool("decode", "--fx", fx, "--kind", kind, "--json", record.to_bytes().hex())
    assert out.strip() == envelope


@pytest.mark.parametrize("fx,kind,record,type_id", RECORDS, ids=IDS)
def test_repr_makes_the_record_again(fx, kind, record, type_id):
    made = eval(repr(record), {"Address": tevfx.Address, **vars(s if fx == "secp256k1" else p),
                               "Input": s.Input})
    assert type(made) is type(record) and made == record


def test_json_forms():
    out = s.TransferOutput(amount=1000, threshold=1, addresses=[A])
    assert json.loads(out.to_json()) == {
        "addresses": [str(A)], "amount": 1000, "locktime": 0, "threshold": 1}
    assert json.loads(s.Credential(signatures=[SIG]).to_json()) == {"signatures": ["0x" + SIG.hex()]}
    assert json.loads(p.BurnOperation(signature_indices=[1]).to_json()) == {"signatureIndices": [1]}


def test_a_record_of_another_kind_is_refused():
    envelope = owners(s.MintOutput).to_json(envelope=True)
    with pytest.raises(ValueError, match="JSON envelope holds a secp256k1fx.MintOutput"):
        s.TransferOutput.from_json(envelope, envelope=True)
    with pytest.raises(tevfx.JSONUnknownKind):
        p.decode_json(envelope)
    mint = owners(s.MintOutput).to_bytes(type_id=True)
    with pytest.raises(ValueError, match="secp256k1fx.MintOutput, not a secp256k1fx.TransferOutput"):
        s.TransferOutput.from_bytes(mint, type_id=True)
    # The same bytes are a property MintOutput only in the property codec's numbering.
    assert type(p.decode(owners(p.MintOutput).to_bytes(type_id=True))) is p.MintOutput


def test_equality_needs_the_same_kind():
    assert owners(s.MintOutput) == owners(s.MintOutput)
    assert owners(s.MintOutput) != owners(p.MintOutput)
    assert owners(s.MintOutput) != owners(s.OutputOwners)
    assert s.Input(signature_indices=[1]) != p.BurnOperation(signature_indices=[1])
    assert owners(s.TransferOutput, amount=1) != owners(s.TransferOutput, amount=2)
    assert s.Credential(signatures=[SIG]) != s.Credential(signatures=[bytes(65)])


def test_records_are_immutable_and_embed_their_parts():
    out = owners(s.TransferOutput, amount=1)
    with pytest.raises(AttributeError):
        out.amount = 2
    addresses = out.addresses
    assert addresses == (A, B) and isinstance(addresses, tuple)
    assert isinstance(out, s.OutputOwners) and isinstance(p.Credential(), s.Credential)
    assert isinstance(p.BurnOperation(), s.Input)
    op = RECORDS[3][2]
    assert op.mint_output == owners(s.MintOutput) and op.mint_input.signature_indices == (1,)


def test_defaults_are_the_zero_records():
    assert s.TransferOutput().to_bytes() == bytes(2 + 8 + 8 + 4 + 4)
    assert s.Credential().signatures == ()
    assert s.Input(signature_indices=[1, 2]).cost() == 2000


def test_equality_follows_every_declared_field(keys):
    a = [k.address for k in keys]
    base = dict(amount=5, locktime=7, threshold=2, addresses=a[:2])
    out = s.TransferOutput(**base)
    assert out == s.TransferOutput(**base)
    for field, other in (("amount", 6), ("locktime", 8), ("threshold", 1), ("addresses", a[1:])):
        assert out != s.TransferOutput(**{**base, field: other}), field
    # One shape, another kind: never equal.
    assert s.MintOutput(threshold=1, addresses=a[:1]) != s.OutputOwners(threshold=1, addresses=a[:1])
    # A field of an embedded record counts.
    op = dict(mint_input=s.Input(signature_indices=[0]),
              mint_output=s.MintOutput(threshold=1, addresses=a[:1]),
              transfer_output=s.TransferOutput(**base))
    assert s.MintOperation(**op) == s.MintOperation(**op)
    assert s.MintOperation(**op) != s.MintOperation(**{**op, "mint_input": s.Input(signature_indices=[1])})


# ---- repr() and equality against the library's own form of each record.
#
# The expectations come from the record's JSON form, which the library writes
# from the fields the record declares: a field the library adds appears there,
# so the checks below cover it without a line here changing.

def snake(name):
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).lower()


def snake_keys(value):
    """The JSON form with every member named as the record classes take it."""
    if isinstance(value, dict):
        return {snake(k): snake_keys(v) for k, v in value.items()}
    if isinstance(value, list):
        return [snake_keys(v) for v in value]
    return value


def shown(node):
    """What a repr() expression says, in the JSON form's terms: a record is
    a dict of its keywords, an Address its text, bytes 0x-prefixed hex."""
    if isinstance(node, ast.Call):
        if node.func.id == "Address":
            return ast.literal_eval(node.args[0])
        assert not node.args, ast.dump(node)
        return {kw.arg: shown(kw.value) for kw in node.keywords}
    if isinstance(node, ast.List):
        return [shown(e) for e in node.elts]
    value = ast.literal_eval(node)
    return "0x" + value.hex() if isinstance(value, bytes) else value


@pytest.mark.parametrize("fx,kind,record,type_id", RECORDS, ids=IDS)
def test_repr_shows_every_member_of_the_library_form(fx, kind, record, type_id):
    tree = ast.parse(repr(record), mode="eval").body
    assert tree.func.id == type(record).__name__
    assert shown(tree) == snake_keys(json.loads(record.to_json()))


def changed(value):
    """Values differing from a leaf of a JSON form in one way each."""
    if isinstance(value, bool) or value is None:
        return []
    if isinstance(value, int):
        return [value - 1 if value else value + 1]
    if isinstance(value, str) and value.startswith("0x"):
        return [value[:-1] + ("0" if value[-1] != "0" else "1")]
    if isinstance(value, str):
        return [str(B) if value != str(B) else str(A)]
    raise AssertionError(f"no change for {value!r}")


def variants(value, path=()):
    """(path, form) for each form that differs from `value` in one place: a
    leaf changed, a list one shorter or one longer."""
    if isinstance(value, dict):
        for key, member in value.items():
            for where, other in variants(member, path + (key,)):
                yield where, {**value, key: other}
    elif isinstance(value, list):
        if value:
            yield path + ("one less",), value[:-1]
            yield path + ("one more",), value + value[-1:]
        for i, item in enumerate(value):
            for where, other in variants(item, path + (i,)):
                yield where, value[:i] + [other] + value[i + 1:]
    else:
        for other in changed(value):
            yield path, other


@pytest.mark.parametrize("fx,kind,record,type_id", RECORDS, ids=IDS)
def test_equality_follows_every_member_of_the_library_form(fx, kind, record, type_id):
    cls = type(record)
    form = json.loads(record.to_json())
    again = cls.from_json(json.dumps(form))
    assert again == record and not again != record and again is not record
    assert cls.from_bytes(record.to_bytes()) == record
    seen = 0
    for where, other_form in variants(form):
        other = cls.from_json(json.dumps(other_form))
        assert other != record and record != other, where
        assert not other == record, where
        assert other == cls.from_json(json.dumps(other_form)), where
        # The library's equality and its binary form agree.
        assert other.to_bytes() != record.to_bytes(), where
        seen += 1
    assert seen >= len(form)

