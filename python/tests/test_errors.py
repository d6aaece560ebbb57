"""Every exception class, raised from the case that produces it, with the
library's text; and how errors that wrap several values are raised."""

import pytest

import tevfx
from tevfx import propertyfx as p
from tevfx import secp256k1fx as s

from conftest import bech32_of_groups, groups_of_bytes

TX = b"pay 1000"
A = tevfx.Address(bytes(range(20)))


def key(n):
    return tevfx.PrivateKey.from_bytes(bytes([n]) * 32)


K1 = key(1)


def owned(cls=s.TransferOutput, **fields):
    fields.setdefault("threshold", 1)
    fields.setdefault("addresses", [K1.address])
    if cls is s.TransferOutput:
        fields.setdefault("amount", 5)
    return cls(**fields)


def cred(*keys, tx=TX, cls=s.Credential):
    return cls(signatures=[k.sign(tx) for k in keys])


def transfer(ext=None, tx=TX, input=None, credential=None, utxo=None):
    ext = ext or tevfx.Extension(time=100)
    input = input or s.TransferInput(amount=5, signature_indices=[0])
    ext.verify_transfer(tx, input, credential or cred(K1), utxo or owned())


def mint(ext=None, tx=TX, op=None, credential=None, utxos=None):
    ext = ext or tevfx.Extension()
    right = owned(s.MintOutput)
    op = op or s.MintOperation(
        mint_input=s.Input(signature_indices=[0]),
        mint_output=right,
        transfer_output=owned(),
    )
    ext.verify_operation(tx, op, credential or cred(K1), [right] if utxos is None else utxos)


PROPERTY = tevfx.Extension("property")
RIGHT = owned(p.MintOutput)
PMINT = p.MintOperation(
    mint_input=s.Input(signature_indices=[0]), mint_output=RIGHT, owned_output=owned(p.OwnedOutput)
)
PCRED = cred(K1, cls=p.Credential)

VALID_OUT = owned().to_bytes()
VALID_CB58 = str(A)
# A signature whose recovery ID is out of range.
BAD_RECOVERY_ID = K1.sign(TX)[:64] + b"\x04"

def _raise(err):
    """Raises a batch result that is not the first item's."""
    if isinstance(err, tevfx.Cancelled):
        raise err
    return False


# (class, call that raises it, start of the library's text)
CASES = [
    (tevfx.MaxSizeExceeded, lambda: s.TransferOutput.from_bytes(bytes(256 * 1024 + 1)),
     "input longer than the maximum size"),
    (tevfx.CantUnpackVersion, lambda: s.TransferOutput.from_bytes(b"\x00"),
     "couldn't unpack codec version"),
    (tevfx.UnknownVersion, lambda: s.TransferOutput.from_bytes(b"\x00\x01" + VALID_OUT[2:]),
     "unknown codec version"),
    (tevfx.UnknownTypeID, lambda: s.decode(b"\x00\x00\x00\x00\x00\x63" + VALID_OUT[2:]),
     "unknown type ID"),
    (tevfx.ExtraSpace, lambda: s.TransferOutput.from_bytes(VALID_OUT + b"\x00"),
     "trailing bytes after the value"),
    (tevfx.InsufficientLength, lambda: s.TransferOutput.from_bytes(VALID_OUT[:-1]),
     "packer has insufficient length"),
    (tevfx.Base58Decoding, lambda: tevfx.Address("0OIl"), "base58 decoding error"),
    (tevfx.MissingChecksum, lambda: tevfx.Address("1"),
     "input string is smaller than the checksum size"),
    (tevfx.BadChecksum, lambda: tevfx.Address(VALID_CB58[:-1] + ("2" if VALID_CB58[-1] != "2" else "3")),
     "invalid input checksum"),
    (tevfx.InvalidHashLen, lambda: tevfx.Address(bytes(19)),
     "invalid hash length: expected 20 bytes but got 19"),
    (tevfx.InvalidPrivateKeyLength, lambda: tevfx.PrivateKey.from_bytes(bytes(31)),
     "private key has unexpected length, expected 32"),
    (tevfx.InvalidMsgLen, lambda: K1.sign_hash(bytes(31)), "invalid message length, need 32 bytes"),
    (tevfx.InvalidSigLen, lambda: tevfx.recover(bytes(32), bytes(64)), "invalid signature length"),
    (tevfx.InvalidRecoveryID, lambda: tevfx.recover(tevfx.sha256(TX), BAD_RECOVERY_ID),
     "invalid signature recovery id"),
    (tevfx.RecoverFailed, lambda: tevfx.recover(bytes(32), bytes(65)), "recovery failed"),
    (tevfx.NoChainAlias, lambda: tevfx.parse_chain_address(A.to_bech32()),
     "address has no chain alias"),
    (tevfx.EmptyChainAlias, lambda: tevfx.parse_chain_address("-" + A.to_bech32()),
     "address has an empty chain alias"),
    (tevfx.ChainAliasSeparator, lambda: A.to_chain_address("X-Y"),
     'chain alias contains the separator "-"'),
    (tevfx.AddressBech32, lambda: tevfx.parse_chain_address("X-tev"), "address is not valid bech32"),
    (tevfx.AddressLength, lambda: tevfx.parse_bech32_address(bech32_of_groups("tev", groups_of_bytes(bytes(19)))),
     "address payload is not 20 bytes"),
    (tevfx.Bech32TooLong, lambda: tevfx.parse_bech32_address("tev1" + "q" * 87),
     "address is not valid bech32: bech32 text too long"),
    (tevfx.Bech32InvalidChar, lambda: tevfx.parse_bech32_address("tev 1qqqqqqqq"),
     "address is not valid bech32: bech32 text has a character out of range"),
    (tevfx.Bech32MixedCase, lambda: tevfx.parse_bech32_address("Tev1qqqqqqqq"),
     "address is not valid bech32: bech32 text mixes upper and lower case"),
    (tevfx.Bech32NoSeparator, lambda: tevfx.parse_bech32_address("tevqqqqqqqq"),
     "address is not valid bech32: bech32 text has no separator"),
    (tevfx.Bech32EmptyHRP, lambda: tevfx.parse_bech32_address("1qqqqqqqq"),
     "address is not valid bech32: bech32 human-readable part is empty"),
    (tevfx.Bech32ShortChecksum, lambda: tevfx.parse_bech32_address("tev1qqqqq"),
     "address is not valid bech32: bech32 data part shorter than its checksum"),
    (tevfx.Bech32InvalidDataChar, lambda: tevfx.parse_bech32_address("tev1bqqqqqqq"),
     "address is not valid bech32: bech32 data character outside the alphabet"),
    (tevfx.Bech32BadChecksum, lambda: tevfx.parse_bech32_address(A.to_bech32()[:-1] + "q"),
     "address is not valid bech32: invalid bech32 checksum"),
    (tevfx.Bech32ExcessPadding,
     lambda: tevfx.parse_bech32_address(bech32_of_groups("tev", groups_of_bytes(bytes(20)) + [0])),
     "address is not valid bech32: bech32 data has more than 4 padding bits"),
    (tevfx.Bech32NonZeroPadding,
     lambda: tevfx.parse_bech32_address(bech32_of_groups("tev", groups_of_bytes(bytes(21))[:-1] + [1])),
     "address is not valid bech32: bech32 data has non-zero padding bits"),
    (tevfx.EthereumAddressLength, lambda: tevfx.parse_ethereum_address("0x1234"),
     "address must have 40 hex digits"),
    (tevfx.EthereumAddressChecksum,
     lambda: tevfx.parse_ethereum_address("0x34679ee47BB511AD4e6FB34A10BE26f80F6E5Aa8"),
     "address does not match its EIP-55 checksum"),
    (tevfx.HexEmptyString, lambda: tevfx.hex_decode(""), "empty hex string"),
    (tevfx.HexMissingPrefix, lambda: tevfx.hex_decode("12"), "hex string without 0x prefix"),
    (tevfx.HexSyntax, lambda: tevfx.hex_decode("0xzz"), "invalid hex string"),
    (tevfx.HexUpperCase, lambda: tevfx.hex_decode("0xAB"), "hex string with upper-case digits"),
    (tevfx.HexOddLength, lambda: tevfx.hex_decode("0xabc"), "hex string of odd length"),
    (tevfx.HexEmptyNumber, lambda: tevfx.hex_decode_uint64("0x"), "hex number without digits"),
    (tevfx.HexLeadingZero, lambda: tevfx.hex_decode_uint64("0x01"), "hex number with leading zero digits"),
    (tevfx.HexUint64Range, lambda: tevfx.hex_decode_uint64("0x1" + "0" * 16), "hex number > 64 bits"),
    (tevfx.HexBig256Range, lambda: tevfx.hex_encode_big(2**256), "hex number > 256 bits"),
    (tevfx.HexNegative, lambda: tevfx.hex_encode_big(-1), "negative number has no hex form"),
    (tevfx.HexWrongLength, lambda: tevfx.hex_decode_fixed("0xab", 2), "hex string has the wrong length"),
    (tevfx.MalformedJSON, lambda: s.TransferOutput.from_json("{"), "malformed JSON input"),
    (tevfx.TooDeep, lambda: s.TransferOutput.from_json("[" * 200),
     "malformed JSON input: JSON nesting too deep"),
    (tevfx.JSONMissingKey, lambda: s.Input.from_json("{}"), 'json: missing key: "signatureIndices"'),
    (tevfx.JSONUnknownKey, lambda: s.Input.from_json('{"signatureIndices":[],"x":1}'),
     'json: unknown key: "x"'),
    (tevfx.JSONDuplicateKey, lambda: s.Input.from_json('{"signatureIndices":[],"signatureIndices":[]}'),
     'json: duplicate key: "signatureIndices"'),
    (tevfx.JSONWrongType, lambda: s.Input.from_json('{"signatureIndices":{}}'),
     "signatureIndices: json: wrong type of value"),
    (tevfx.JSONBadNumber, lambda: s.Input.from_json('{"signatureIndices":[1.5]}'),
     "signatureIndices[0]: json: not a non-negative integer in its decimal form"),
    (tevfx.JSONNumberRange, lambda: s.Input.from_json('{"signatureIndices":[4294967296]}'),
     "signatureIndices[0]: json: number out of range"),
    (tevfx.JSONBadAddress,
     lambda: s.OutputOwners.from_json('{"addresses":["x"],"locktime":0,"threshold":0}'),
     'addresses[0]: json: not an address: "x"'),
    (tevfx.JSONBadSignature, lambda: s.Credential.from_json('{"signatures":["0x12"]}'),
     "signatures[0]: json: not a signature"),
    (tevfx.JSONUnknownKind, lambda: s.decode_json('{"type":"x.Y","value":{}}'),
     'type: json: unknown record kind: "x.Y"'),
    (tevfx.NoValueInput, lambda: s.TransferInput(signature_indices=[0]).verify(), "input has no value"),
    (tevfx.InputIndicesNotSortedUnique, lambda: s.Input(signature_indices=[1, 1]).verify(),
     "address indices not sorted and unique"),
    (tevfx.NoValueOutput, lambda: owned(amount=0).verify(), "output has no value"),
    (tevfx.OutputUnspendable, lambda: owned(threshold=2).verify(), "output is unspendable"),
    (tevfx.OutputUnoptimized, lambda: owned(threshold=0).verify(),
     "output representation should be optimized"),
    (tevfx.AddrsNotSortedUnique, lambda: owned(addresses=[K1.address, K1.address]).verify(),
     "addresses not sorted and unique"),
    (tevfx.WrongTxType, lambda: transfer(tx=None), "wrong tx type"),
    (tevfx.WrongOpType, lambda: mint(op=s.Input(signature_indices=[0])), "wrong operation type"),
    (tevfx.WrongUTXOType, lambda: transfer(utxo=owned(s.MintOutput)), "wrong utxo type"),
    (tevfx.WrongInputType, lambda: transfer(input=owned()), "wrong input type"),
    (tevfx.WrongCredentialType, lambda: transfer(credential=cred(K1, cls=p.Credential)),
     "wrong credential type"),
    (tevfx.MismatchedAmounts, lambda: transfer(input=s.TransferInput(amount=4, signature_indices=[0])),
     "utxo amount and input amount are not equal: 5 != 4"),
    (tevfx.WrongNumberOfUTXOs, lambda: mint(utxos=[]), "wrong number of utxos for the operation"),
    (tevfx.WrongMintCreated,
     lambda: mint(op=s.MintOperation(mint_input=s.Input(signature_indices=[0]),
                                     mint_output=owned(s.MintOutput, addresses=[A]),
                                     transfer_output=owned())),
     "wrong mint output created from the operation"),
    (tevfx.Timelocked, lambda: transfer(utxo=owned(locktime=101)), "output is time locked"),
    (tevfx.TooManySigners, lambda: transfer(input=s.TransferInput(amount=5, signature_indices=[0, 1])),
     "input has more signers than expected"),
    (tevfx.TooFewSigners, lambda: transfer(input=s.TransferInput(amount=5, signature_indices=[])),
     "input has less signers than expected"),
    (tevfx.InputOutputIndexOutOfBounds,
     lambda: transfer(input=s.TransferInput(amount=5, signature_indices=[1])),
     "input referenced a nonexistent address in the output"),
    (tevfx.InputCredentialSignersMismatch, lambda: transfer(credential=cred(K1, K1)),
     "input expected a different number of signers than provided in the credential"),
    (tevfx.WrongSignature, lambda: transfer(credential=cred(key(2))),
     f"wrong signature: expected signature from {K1.address} but got from {key(2).address}"),
    (tevfx.PropertyWrongTxType, lambda: PROPERTY.verify_operation(None, PMINT, PCRED, [RIGHT]),
     "wrong tx type"),
    (tevfx.PropertyWrongUTXOType,
     lambda: PROPERTY.verify_operation(TX, PMINT, PCRED, [owned(p.OwnedOutput)]), "wrong utxo type"),
    (tevfx.PropertyWrongOperationType,
     lambda: PROPERTY.verify_operation(TX, s.Input(signature_indices=[0]), PCRED, [RIGHT]),
     "wrong operation type"),
    (tevfx.PropertyWrongCredentialType,
     lambda: PROPERTY.verify_operation(TX, PMINT, cred(K1), [RIGHT]), "wrong credential type"),
    (tevfx.PropertyWrongNumberOfUTXOs, lambda: PROPERTY.verify_operation(TX, PMINT, PCRED, []),
     "wrong number of UTXOs for the operation"),
    (tevfx.PropertyWrongMintOutput,
     lambda: PROPERTY.verify_operation(TX, PMINT, PCRED, [owned(p.MintOutput, addresses=[A])]),
     "wrong mint output provided"),
    (tevfx.PropertyCantTransfer,
     lambda: PROPERTY.verify_transfer(TX, s.TransferInput(amount=5, signature_indices=[0]), cred(K1), owned()),
     "cant transfer with this fx"),
    (tevfx.Cancelled,
     lambda: [r for r in tevfx.BatchVerifier(tevfx.Extension(), threads=1, stop_at_first_failure=True)
              .verify([(None, None, None, None)] * 2) if r and _raise(r)],
     "not verified: an earlier item failed"),
    (tevfx.ThreadCount, lambda: tevfx.BatchVerifier(tevfx.Extension(), threads=-1),
     "thread count out of range"),
    (tevfx.CantSpend, lambda: tevfx.Keychain([key(2)]).spend(owned(), time=0), "unable to spend this UTXO"),
]


@pytest.mark.parametrize("cls,call,text", CASES, ids=[c[0].__name__ for c in CASES])
def test_each_error_class_is_raised_by_its_case(cls, call, text):
    with pytest.raises(cls) as raised:
        call()
    assert str(raised.value).startswith(text)
    assert isinstance(raised.value, tevfx.Error)


def test_every_error_class_has_a_case():
    import test_agent  # the agent's refusals, which need an agent
    import test_keyfile  # the key files' refusals, which need a sealed file
    import test_spend  # the spend files' refusals, which need a spend to start from

    classes = {
        name for name, value in vars(tevfx).items()
        if isinstance(value, type) and issubclass(value, tevfx.Error) and value is not tevfx.Error
    }
    assert classes == {c[0].__name__ for c in CASES + test_spend.CASES + test_keyfile.CASES + test_agent.CASES}


def test_classes_are_distinct_and_named_for_the_package():
    classes = [c[0] for c in CASES]
    assert len(set(classes)) == len(classes)
    for cls in classes:
        assert cls.__module__ == "tevfx"
        assert cls.__bases__ == (tevfx.Error,)
        assert cls.__doc__.startswith("The library's ")
    assert issubclass(tevfx.Error, Exception)


def test_an_error_that_wraps_several_values_is_each_of_their_classes():
    with pytest.raises(tevfx.AddressBech32) as raised:
        tevfx.parse_chain_address("X-" + A.to_bech32()[:-1] + "q")
    assert isinstance(raised.value, tevfx.Bech32BadChecksum)
    assert not isinstance(raised.value, tevfx.AddressLength)
    # The class made for a combination is made once.
    with pytest.raises(tevfx.AddressBech32) as again:
        tevfx.parse_bech32_address(A.to_bech32()[:-1] + "q")
    assert type(again.value) is type(raised.value)


def test_an_error_of_no_listed_value_is_the_base_class():
    with pytest.raises(tevfx.Error) as raised:
        tevfx.PrivateKey.from_text("PrivateKey")
    assert type(raised.value) is tevfx.Error
    assert str(raised.value) == "private key missing PrivateKey- prefix"


def test_python_usage_errors_are_not_library_errors():
    with pytest.raises(TypeError):
        tevfx.Extension().verify_transfer(TX, object(), None, None)
    with pytest.raises(ValueError):
        s.Credential(signatures=[bytes(64)])
    with pytest.raises(ValueError):
        tevfx.Extension("nothing")
    with pytest.raises(ValueError):
        tevfx.Extension(time=-1)
