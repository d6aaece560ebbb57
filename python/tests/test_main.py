"""python3 -m tevfx: each subcommand on a fixed input, and its refusals."""

import subprocess
import sys

import pytest

import tevfx
from tevfx import __main__ as cli

DEMO_BYTES = "0x6f633f7da50e5585891e33148c456d1c92a66576"
DEMO = "B9xuAcz5WneHeoaSi42ZgDjEGzMjmhP6u"


@pytest.mark.parametrize("text,lines", [
    ("X-tev1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetkwxpygt",
     ["form:        chain-prefixed bech32", "chain alias: X", "hrp:         tev",
      f"address:     {DEMO}", f"bytes:       {DEMO_BYTES}"]),
    ("tev1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetkwxpygt",
     ["form:    bech32", "hrp:     tev", f"address: {DEMO}", f"bytes:   {DEMO_BYTES}"]),
    (DEMO, ["form:    cb58", f"address: {DEMO}", f"bytes:   {DEMO_BYTES}"]),
    ("0x34679Ee47BB511AD4e6FB34A10BE26f80F6E5Aa8",
     ["form:    ethereum", "address: 0x34679ee47bb511ad4e6fb34a10be26f80f6e5aa8"]),
])
def test_address_forms(capsys, text, lines):
    assert cli.main(["address", text]) == 0
    assert capsys.readouterr().out.splitlines() == lines


def test_decode_names_the_kind_and_prints_json(capsys):
    out = tevfx.secp256k1fx.TransferOutput(amount=1000, threshold=1, addresses=[tevfx.Address(DEMO)])
    assert cli.main(["decode", "--fx", "secp256k1", tevfx.hex_encode(out.to_bytes(type_id=True))]) == 0
    kind, value = capsys.readouterr().out.splitlines()
    assert kind == "type:  secp256k1fx.TransferOutput"
    assert tevfx.secp256k1fx.TransferOutput.from_json(value.removeprefix("value: ")) == out


def test_spend_show_lists_signers(capsys, tmp_path, keys):
    owners = [k.address for k in keys]
    utxo = tevfx.secp256k1fx.TransferOutput(amount=5, threshold=2, addresses=owners)
    spend = tevfx.Spend.create("secp256k1", b"pay", [utxo], owners[:2]).sign(keys[0])
    spend.save(tmp_path / "spend.json")
    assert cli.main(["spend", "show", str(tmp_path / "spend.json")]) == 0
    out = capsys.readouterr().out.splitlines()
    assert "item 0:     TransferInput spending TransferOutput" in out
    assert f"present:    {owners[0]}" in out
    assert f"missing:    {owners[1]}" in out
    assert out[-1] == "incomplete"


@pytest.mark.parametrize("argv,message", [
    (["decode", "--fx", "property", "0x00"], "python3 -m tevfx: "),
    (["address", "tev1qqqqqqqq"], "python3 -m tevfx: "),
    (["spend", "show", "/nonexistent/spend.json"], "No such file"),
])
def test_refusals_exit_1_with_a_message(capsys, argv, message):
    assert cli.main(argv) == 1
    assert message in capsys.readouterr().err


def test_runs_as_a_module_and_points_to_the_tool():
    result = subprocess.run([sys.executable, "-m", "tevfx", "--help"], capture_output=True,
                            text=True, check=True)
    assert all(name in result.stdout for name in cli.COMMANDS)
    assert "tevfx --help" in result.stdout
