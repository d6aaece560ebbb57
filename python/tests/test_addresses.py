"""Address text forms and hexutil forms: what each writer writes, and that
each reader takes it back."""

import pytest

import tevfx

DEMO_ADDRESS = "B9xuAcz5WneHeoaSi42ZgDjEGzMjmhP6u"
DEMO_BYTES = bytes.fromhex("6f633f7da50e5585891e33148c456d1c92a66576")
DEMO_BECH32 = "tev1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetkwxpygt"


def test_the_forms_of_one_address():
    a = tevfx.Address(DEMO_ADDRESS)
    assert a == tevfx.Address(DEMO_BYTES) and bytes(a) == a.to_bytes() == DEMO_BYTES
    assert str(a) == DEMO_ADDRESS and repr(a) == f"Address('{DEMO_ADDRESS}')"
    assert a.to_bech32() == DEMO_BECH32 and a.to_bech32("TEV") == DEMO_BECH32
    assert a.to_chain_address("X") == "X-" + DEMO_BECH32
    assert tevfx.parse_bech32_address(DEMO_BECH32) == ("tev", a)
    assert tevfx.parse_bech32_address(DEMO_BECH32.upper()) == ("tev", a)
    for text, alias, hrp in [("X-" + DEMO_BECH32, "X", "tev"), (DEMO_ADDRESS, "", "")]:
        parsed = tevfx.parse_formatted_address(text)
        assert (parsed.chain_alias, parsed.hrp, parsed.address) == (alias, hrp, a)
    assert tevfx.parse_chain_address("P-" + a.to_bech32("other")).hrp == "other"


def test_addresses_are_ordered_and_hashable():
    low, high = tevfx.Address(bytes(20)), tevfx.Address(b"\x01" + bytes(19))
    assert low < high and sorted([high, low]) == [low, high]
    assert len({low, tevfx.Address(bytes(20)), high}) == 2
    with pytest.raises(TypeError):
        tevfx.Address(20)


def test_ethereum_address_forms():
    text = "0x34679Ee47BB511AD4e6FB34A10BE26f80F6E5Aa8"
    e = tevfx.parse_ethereum_address(text)
    assert str(e) == text and e.to_text() == text.lower()
    assert tevfx.EthereumAddress(text.lower()) == e == tevfx.EthereumAddress("0x" + text[2:].upper())
    assert tevfx.EthereumAddress(bytes(e)) == e and len(e.to_bytes()) == 20
    with pytest.raises(ValueError):
        tevfx.EthereumAddress(bytes(19))


@pytest.mark.parametrize("data", [b"", b"\x00", bytes(range(256))])
def test_hex_bytes_round_trip(data):
    text = tevfx.hex_encode(data)
    assert text == "0x" + data.hex() and tevfx.hex_decode(text) == data
    assert tevfx.hex_decode_fixed(text, len(data)) == data


@pytest.mark.parametrize("value,text", [(0, "0x0"), (1, "0x1"), (0x1234, "0x1234"),
                                        (2**64 - 1, "0xffffffffffffffff")])
def test_hex_uint64_round_trip(value, text):
    assert tevfx.hex_encode_uint64(value) == text and tevfx.hex_decode_uint64(text) == value


@pytest.mark.parametrize("value", [0, 1, 2**64, 2**255 + 12345, 2**256 - 1])
def test_hex_big_round_trip(value):
    text = tevfx.hex_encode_big(value)
    assert text == hex(value) and tevfx.hex_decode_big(text) == value


def test_sha256_known_answer():
    assert tevfx.sha256(b"abc").hex() == (
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
