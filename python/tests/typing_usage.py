"""Typical use of the package, checked by mypy --strict (test_typing.py):
every line must type-check as written, with no cast and no ignore."""

import tevfx
from tevfx import secp256k1fx


def amounts(path: str) -> list[int]:
    spend = tevfx.Spend.load(path)
    first: int = spend.items[0][0].amount
    return [first] + [item[0].amount for item in spend.items[1:]]


def owner_text(key: tevfx.PrivateKey, hrp: str) -> str:
    out = secp256k1fx.TransferOutput(amount=5, threshold=1, addresses=[key.address])
    again = secp256k1fx.TransferOutput.from_bytes(out.to_bytes())
    return again.addresses[0].to_bech32(hrp) + str(again.amount + again.threshold)


def verify(tx: bytes, key: tevfx.PrivateKey) -> list[tevfx.Error | None]:
    utxo = secp256k1fx.TransferOutput(amount=5, threshold=1, addresses=[key.address])
    spent, signers = tevfx.Keychain([key]).spend(utxo)
    credential = tevfx.sign(tx, signers)
    signatures: tuple[bytes, ...] = credential.signatures
    assert signatures
    return tevfx.BatchVerifier(tevfx.Extension(time=0)).verify([(tx, spent, credential, utxo)])
