"""Verification, spending and the tool: the README's worked example done in
Python, spends made on one side and verified on the other, the host clock,
and verification from many threads."""

import collections.abc
import json
import re
import threading

import pytest

import tevfx
from tevfx import propertyfx as p
from tevfx import secp256k1fx as s

from conftest import run_tool

UTXO_HEX = "00000000000200000000000003e8000000000000000000000001000000016f633f7da50e5585891e33148c456d1c92a66576"
INPUT_HEX = "00000000000000000000000003e80000000100000000"
TX = b"pay 1000"


def test_the_readme_example_in_python_gives_the_tools_bytes(demo_key, demo_key_file):
    _, out, _ = run_tool("key", "show", "--json", str(demo_key_file))
    forms = json.loads(out)
    assert forms == {
        "publicKey": "0x" + demo_key.public_key.to_bytes().hex(),
        "address": str(demo_key.address),
        "bech32Address": demo_key.address.to_bech32("tev"),
        "ethereumAddress": str(demo_key.public_key.ethereum_address),
    }
    parsed = tevfx.parse_chain_address("X-" + forms["bech32Address"])
    assert (parsed.chain_alias, parsed.hrp, parsed.address) == ("X", "tev", demo_key.address)

    utxo = s.TransferOutput(amount=1000, threshold=1, addresses=[demo_key.address])
    spend = s.TransferInput(amount=1000, signature_indices=[0])
    assert utxo.to_bytes(type_id=True).hex() == UTXO_HEX
    assert spend.to_bytes(type_id=True).hex() == INPUT_HEX

    cred = tevfx.sign(TX, [demo_key])
    _, out, _ = run_tool("sign", "--key", str(demo_key_file), "--hex", TX.hex(), "--credential", "--json")
    signed = json.loads(out)
    assert signed["signature"] == "0x" + cred.signatures[0].hex()
    assert signed["credential"] == "0x" + cred.to_bytes(type_id=True).hex()
    assert signed["credentialJSON"] == json.loads(cred.to_json())

    ext = tevfx.Extension()
    ext.verify_transfer(TX, spend, cred, utxo)
    with pytest.raises(tevfx.WrongSignature) as refused:
        ext.verify_transfer(b"pay 9999", spend, cred, utxo)
    _, _, err = run_tool("verify", "--fx", "secp256k1", "--tx", b"pay 9999".hex(), "--input", INPUT_HEX,
                         "--credential", signed["credential"], "--utxo", UTXO_HEX, check=False)
    assert err == f"tevfx: {refused.value}\n"


def tool_verify(fx, tx, spend, cred, utxo):
    status, _, _ = run_tool("verify", "--fx", fx, "--time", "1000", "--tx", tx.hex(),
                            "--input", spend.to_bytes(type_id=True).hex(),
                            "--credential", cred.to_bytes(type_id=True).hex(),
                            "--utxo", utxo.to_bytes(type_id=True).hex(), check=False)
    return status


def test_a_spend_built_in_python_verifies_with_the_tool(keys):
    wallet = tevfx.Keychain(keys[:2])
    utxo = s.TransferOutput(amount=50, locktime=900, threshold=2,
                            addresses=[k.address for k in keys])
    spend, signers = wallet.spend(utxo, time=1000)
    assert spend == s.TransferInput(amount=50, signature_indices=[0, 1])
    assert [k.address for k in signers] == [keys[0].address, keys[1].address]
    tx = b"a transaction of the wallet"
    cred = tevfx.sign(tx, signers)
    assert tool_verify("secp256k1", tx, spend, cred, utxo) == 0
    assert tool_verify("secp256k1", tx + b"!", spend, cred, utxo) == 1
    tevfx.Extension(time=1000).verify_transfer(tx, spend, cred, utxo)


def test_a_credential_signed_by_the_tool_verifies_in_python(demo_key, demo_key_file):
    tx = b"signed by the tool"
    _, out, _ = run_tool("sign", "--key", str(demo_key_file), "--hex", tx.hex(), "--credential", "--json")
    cred = s.decode(bytes.fromhex(json.loads(out)["credential"][2:]))
    utxo = s.TransferOutput(amount=1, threshold=1, addresses=[demo_key.address])
    ext = tevfx.Extension()
    ext.verify_transfer(tx, s.TransferInput(amount=1, signature_indices=[0]), cred, utxo)
    with pytest.raises(tevfx.WrongSignature):
        ext.verify_transfer(tx + b"!", s.TransferInput(amount=1, signature_indices=[0]), cred, utxo)


def test_the_host_clock_and_bootstrapping(keys):
    utxo = s.TransferOutput(amount=1, locktime=2000, threshold=1, addresses=[keys[0].address])
    spend = s.TransferInput(amount=1, signature_indices=[0])
    cred = tevfx.sign(TX, [keys[0]])
    ext = tevfx.Extension(time=1999)
    assert ext.time == 1999 and ext.bootstrapped and ext.fx == "secp256k1"
    with pytest.raises(tevfx.Timelocked):
        ext.verify_transfer(TX, spend, cred, utxo)
    ext.time = 2000
    ext.verify_transfer(TX, spend, cred, utxo)
    ext.time = None  # the system time, long past 2000
    assert ext.time is None
    ext.verify_transfer(TX, spend, cred, utxo)

    # Before bootstrapping signatures are not checked; afterwards they are.
    early = tevfx.Extension(bootstrapped=False)
    early.verify_transfer(b"other bytes", spend, cred, utxo)
    early.bootstrap()
    with pytest.raises(tevfx.WrongSignature):
        early.verify_transfer(b"other bytes", spend, cred, utxo)


def test_verify_transfer_takes_its_arguments_by_position_or_name(keys):
    utxo = s.TransferOutput(amount=1, threshold=1, addresses=[keys[0].address])
    spend = s.TransferInput(amount=1, signature_indices=[0])
    cred = tevfx.sign(TX, [keys[0]])
    ext = tevfx.Extension(time=1000)
    ext.verify_transfer(TX, spend, cred, utxo=utxo)
    ext.verify_transfer(utxo=utxo, credential=cred, input=spend, tx=TX)
    tevfx.Extension.verify_transfer(ext, TX, spend, cred, utxo)
    with pytest.raises(tevfx.WrongSignature):
        ext.verify_transfer(input=spend, credential=cred, utxo=utxo, tx=b"other bytes")

    refused = [
        ((TX, spend, cred, utxo, utxo), {}, "takes 4 arguments (5 given)"),
        ((TX, spend, cred), {}, "missing argument 'utxo'"),
        ((), {"tx": TX, "input": spend, "utxo": utxo}, "missing argument 'credential'"),
        ((TX, spend, cred, utxo), {"utxo": utxo}, "multiple values for argument 'utxo'"),
        ((TX, spend, cred), {"output": utxo}, "unexpected keyword argument 'output'"),
        (("pay", spend, cred, utxo), {}, "a transaction is its unsigned bytes"),
        ((TX, spend, cred.signatures, utxo), {}, "not a record of tevfx"),
    ]
    for args, kwargs, text in refused:
        with pytest.raises(TypeError, match=re.escape(text)):
            ext.verify_transfer(*args, **kwargs)
    with pytest.raises(TypeError):
        tevfx.Extension.verify_transfer(object(), TX, spend, cred, utxo)
    # A record in another's place is the extension's refusal, not a usage error.
    with pytest.raises(tevfx.Error):
        ext.verify_transfer(TX, utxo, cred, spend)


def test_mint_and_burn_with_keys_the_keychain_matches(keys):
    wallet = tevfx.Keychain([keys[1]])
    assert keys[1].address in wallet and keys[0].address not in wallet
    assert wallet.get(keys[1].address) is keys[1] and wallet.get(keys[0].address) is None
    right = s.MintOutput(threshold=1, addresses=[keys[0].address, keys[1].address])
    indices, signers, ok = wallet.match(right, time=0)
    assert (indices, ok) == ([1], True) and signers == [keys[1]]

    # secp256k1: the mint input Spend builds for a MintOutput.
    mint_input, signers = wallet.spend(right, time=0)
    assert type(mint_input) is s.Input and mint_input.signature_indices == (1,)
    op = s.MintOperation(mint_input=mint_input, mint_output=right,
                         transfer_output=s.TransferOutput(amount=5, threshold=1,
                                                          addresses=[keys[2].address]))
    tevfx.Extension().verify_operation(b"mint", op, tevfx.sign(b"mint", signers), [right])

    # property: a mint, then a burn of what it made.
    prop = tevfx.Extension("property")
    p_right = p.MintOutput(threshold=1, addresses=[keys[1].address])
    owned = p.OwnedOutput(threshold=1, addresses=[keys[1].address])
    indices, signers, _ = wallet.match(p_right, time=0)
    pmint = p.MintOperation(mint_input=s.Input(signature_indices=indices), mint_output=p_right,
                            owned_output=owned)
    pcred = p.Credential(signatures=tevfx.sign(b"mint", signers).signatures)
    prop.verify_operation(b"mint", pmint, pcred, [p_right])
    burn = p.BurnOperation(signature_indices=indices)
    prop.verify_operation(b"burn", burn, p.Credential(signatures=tevfx.sign(b"burn", signers).signatures),
                          [owned])
    assert tool_verify("property", b"burn", burn,
                       p.Credential(signatures=tevfx.sign(b"burn", signers).signatures), owned) == 0
    with pytest.raises(tevfx.PropertyCantTransfer):
        prop.verify_transfer(b"x", s.TransferInput(amount=1, signature_indices=[0]), pcred, owned)


def test_sign_recover_and_key_forms(keys, demo_key):
    message = b"some bytes"
    sig = keys[0].sign(message)
    assert len(sig) == 65 and sig == keys[0].sign_hash(tevfx.sha256(message))
    assert tevfx.recover(tevfx.sha256(message), sig) == keys[0].public_key
    assert tevfx.recover(tevfx.sha256(message), sig).address == keys[0].address
    assert tevfx.PrivateKey.from_text(demo_key.to_text()).address == demo_key.address
    assert "PrivateKey-" not in repr(demo_key) and str(demo_key.address) in repr(demo_key)
    fresh = tevfx.PrivateKey.new()
    assert fresh.address != demo_key.address and len(bytes(fresh.public_key)) == 33


def test_verification_from_eight_threads_gives_the_single_threaded_answers(keys):
    """Threads share one Extension; half the spends are signed for other bytes."""
    ext = tevfx.Extension(time=1000)
    cases = []
    for n in range(64):
        signer = keys[n % 3]
        utxo = s.TransferOutput(amount=n + 1, locktime=990 + n % 20, threshold=1,
                                addresses=[signer.address])
        tx = b"transfer %d" % n
        cred = tevfx.sign(tx if n % 2 == 0 else tx + b"?", [signer])
        cases.append((tx, s.TransferInput(amount=n + 1, signature_indices=[0]), cred, utxo))

    def answer(case):
        try:
            ext.verify_transfer(*case)
            return "ok"
        except tevfx.Error as err:
            return type(err).__name__ + ": " + str(err)

    expected = [answer(c) for c in cases]
    assert {a.split(":")[0] for a in expected} == {"ok", "WrongSignature", "Timelocked"}

    results = [None] * 8
    start = threading.Barrier(8)

    def work(t):
        start.wait()
        results[t] = [answer(c) for c in cases[t:] + cases[:t]]

    threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for t in range(8):
        assert results[t] == expected[t:] + expected[:t]


def test_verify_transfers_gives_each_items_own_answer(keys):
    ext = tevfx.Extension(time=1000)
    items = []
    for n in range(12):
        signer = keys[n % 3]
        utxo = s.TransferOutput(amount=5, locktime=995 + n % 10, threshold=1,
                                addresses=[signer.address])
        tx = b"batched %d" % n
        cred = tevfx.sign(tx if n % 4 else tx + b"?", [signer])
        spend = s.TransferInput(amount=5 if n % 5 else 6, signature_indices=[0])
        items.append((tx, spend, cred, utxo))

    def answer(item):
        try:
            ext.verify_transfer(*item)
            return None
        except tevfx.Error as err:
            return type(err), str(err)

    expected = [answer(item) for item in items]
    assert {e if e is None else e[0] for e in expected} == {
        None, tevfx.WrongSignature, tevfx.Timelocked, tevfx.MismatchedAmounts}
    got = ext.verify_transfers(items)
    assert [r if r is None else (type(r), str(r)) for r in got] == expected
    assert ext.verify_transfers([list(items[1])]) == [None] and ext.verify_transfers([]) == []

    # A malformed item is refused before anything is verified.
    for bad in ([items[1], items[1][:3]], [items[1], "abcd"], [("pay", *items[1][1:])],
                [(items[1][0], object(), *items[1][2:])]):
        with pytest.raises(TypeError):
            ext.verify_transfers(bad)


def test_the_batch_verifier_gives_each_items_own_answer(keys):
    ext = tevfx.Extension(time=1000)
    items = []
    for n in range(40):
        signer = keys[n % 3]
        utxo = s.TransferOutput(amount=n + 1, locktime=995 + n % 10, threshold=1,
                                addresses=[signer.address])
        tx = b"batch %d" % n
        cred = tevfx.sign(tx if n % 3 else tx + b"?", [signer])
        items.append((tx, s.TransferInput(amount=n + 1, signature_indices=[0]), cred, utxo))
    right = s.MintOutput(threshold=1, addresses=[keys[0].address])
    op = s.MintOperation(mint_input=s.Input(signature_indices=[0]), mint_output=right,
                         transfer_output=s.TransferOutput(amount=1, threshold=1,
                                                          addresses=[keys[1].address]))
    items.append((b"mint", op, tevfx.sign(b"mint", [keys[0]]), [right]))
    items.append((b"mint", op, tevfx.sign(b"mint", [keys[0]]), []))

    def single(item):
        tx, spend, cred, last = item
        try:
            if isinstance(last, list):
                ext.verify_operation(tx, spend, cred, last)
            else:
                ext.verify_transfer(tx, spend, cred, last)
            return None
        except tevfx.Error as err:
            return (type(err), str(err))

    expected = [single(item) for item in items]
    assert expected[-2] is None and expected[-1][0] is tevfx.WrongNumberOfUTXOs
    verifier = tevfx.BatchVerifier(ext, threads=4)
    assert verifier.threads == 4 and verifier.extension is ext
    got = [None if r is None else (type(r), str(r)) for r in verifier.verify(items)]
    assert got == expected

    first = next(i for i, e in enumerate(expected) if e)
    stopping = tevfx.BatchVerifier(ext, threads=4, stop_at_first_failure=True).verify(items)
    assert all(r is None for r in stopping[:first])
    assert (type(stopping[first]), str(stopping[first])) == expected[first]
    assert all(isinstance(r, tevfx.Cancelled) for r in stopping[first + 1:])
    with pytest.raises(TypeError):
        verifier.verify([(b"x", None, None)])


class _Fresh(collections.abc.Sequence):
    """Items made afresh on every access and held by nobody else, as a
    generator-backed or computed sequence gives them."""

    def __init__(self, keys, count):
        self.keys, self.count = keys, count

    def __len__(self):
        return self.count

    def __getitem__(self, n):
        if not 0 <= n < self.count:
            raise IndexError(n)
        signer = self.keys[n % 3]
        tx = b"fresh %d " % n + bytes(200)
        cred = tevfx.sign(tx, [signer])
        return (tx, s.TransferInput(amount=n + 1, signature_indices=[0]),
                s.Credential.from_bytes(cred.to_bytes()),
                s.TransferOutput(amount=n + 1, threshold=1, addresses=[signer.address]))


@pytest.mark.parametrize("verify", ["batch", "transfers"])
def test_items_made_afresh_stay_alive_while_verified(keys, verify):
    ext = tevfx.Extension(time=1000)
    items = _Fresh(keys, 60)
    if verify == "batch":
        got = tevfx.BatchVerifier(ext, threads=4).verify(items)
    else:
        got = ext.verify_transfers(items)
    assert got == [None] * len(items)


class _FreshOutputs(collections.abc.Sequence):
    """Outputs made afresh on every access and held by nobody else: each is
    freed as soon as the caller lets go of it."""

    def __init__(self, make, count=1):
        self.make, self.count = make, count

    def __len__(self):
        return self.count

    def __getitem__(self, n):
        if not 0 <= n < self.count:
            raise IndexError(n)
        return self.make()


def test_operation_outputs_made_afresh_stay_alive_while_verified(keys):
    # A mint output freed before the verification would be read from memory
    # that the allocator has reused (its lock time and owners overwritten).
    owners = [keys[1].address]
    right = s.MintOutput(threshold=1, addresses=owners)
    op = s.MintOperation(mint_input=s.Input(signature_indices=[0]), mint_output=right,
                         transfer_output=s.TransferOutput(amount=3, threshold=1,
                                                          addresses=[keys[0].address]))
    tx = b"mint afresh"
    cred = tevfx.sign(tx, [keys[1]])
    ext = tevfx.Extension(time=1000)
    fresh = _FreshOutputs(lambda: s.MintOutput(threshold=1, addresses=list(owners)))
    for _ in range(200):
        ext.verify_operation(tx, op, cred, fresh)
    # Made afresh, a wrong output is still refused.
    wrong = _FreshOutputs(lambda: s.MintOutput(threshold=1, addresses=[keys[2].address]))
    with pytest.raises(tevfx.WrongMintCreated):
        ext.verify_operation(tx, op, cred, wrong)
    with pytest.raises(tevfx.WrongNumberOfUTXOs):
        ext.verify_operation(tx, op, cred, _FreshOutputs(lambda: right, count=2))

    burn = p.BurnOperation(signature_indices=[0])
    burn_cred = p.Credential(signatures=tevfx.sign(b"burn", [keys[2]]).signatures)
    prop = tevfx.Extension("property", time=1000)
    owned = _FreshOutputs(lambda: p.OwnedOutput(threshold=1, addresses=[keys[2].address]))
    for _ in range(200):
        prop.verify_operation(b"burn", burn, burn_cred, owned)
