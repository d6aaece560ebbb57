# SPDX-License-Identifier: MIT
"""python3 -m tevfx: the read-only jobs of the tevfx command-line tool.

    python3 -m tevfx address TEXT                 what an address text holds
    python3 -m tevfx decode --fx FX HEX           a record's kind and JSON form
    python3 -m tevfx spend show FILE              a spend file and who has signed
    python3 -m tevfx bulk FILE... --local N       verify-batch's results, on Dask

Everything else (keys, signing, verifying) is the tool's, `tevfx --help`.
Each subcommand is one entry of COMMANDS: its help line, the function that
declares its arguments and the function that runs it (exit status back).
"""

from __future__ import annotations

import argparse
import sys
from dataclasses import dataclass
from collections.abc import Callable, Sequence
from typing import Optional

import tevfx


@dataclass(frozen=True)
class Command:
    help: str
    configure: Callable[[argparse.ArgumentParser], None]
    run: Callable[[argparse.Namespace], int]


def _print_fields(fields: Sequence[tuple[str, str]]) -> None:
    width = max(len(name) for name, _ in fields) + 2
    for name, value in fields:
        print(f"{name + ':':<{width}}{value}")


# ---- address


def _configure_address(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("text", help="a chain-prefixed, bech32, Ethereum or CB58 address")


def _run_address(args: argparse.Namespace) -> int:
    text: str = args.text
    if text.startswith("0x"):
        ethereum = tevfx.parse_ethereum_address(text)
        _print_fields([("form", "ethereum"), ("address", ethereum.to_text())])
        return 0
    fields: list[tuple[str, str]] = []
    if "-" in text:
        chain = tevfx.parse_chain_address(text)
        fields = [("form", "chain-prefixed bech32"), ("chain alias", chain.chain_alias),
                  ("hrp", chain.hrp)]
        address = chain.address
    elif "1" in text and text.lower() == text:
        hrp, address = tevfx.parse_bech32_address(text)
        fields = [("form", "bech32"), ("hrp", hrp)]
    else:
        address = tevfx.Address(text)
        fields = [("form", "cb58")]
    fields += [("address", str(address)), ("bytes", tevfx.hex_encode(address.to_bytes()))]
    _print_fields(fields)
    return 0


# ---- decode

# By the extension names the library reads and writes (spend files, --fx).
_DECODERS = {module.FX: module.decode for module in (tevfx.secp256k1fx, tevfx.propertyfx)}


def _configure_decode(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--fx", choices=sorted(_DECODERS), required=True,
                        help="the extension whose records the bytes hold")
    parser.add_argument("hex", help="the record's bytes with their type ID, as 0x-prefixed hex")


def _run_decode(args: argparse.Namespace) -> int:
    record = _DECODERS[args.fx](tevfx.hex_decode(args.hex))
    module = type(record).__module__.rsplit(".", 1)[-1]
    print(f"type:  {module}.{type(record).__name__}")
    print(f"value: {record.to_json()}")
    return 0


# ---- spend show


def _configure_spend(parser: argparse.ArgumentParser) -> None:
    jobs = parser.add_subparsers(dest="job", required=True, metavar="JOB")
    show = jobs.add_parser("show", help="a spend file's items and who has signed")
    show.add_argument("file", help="the spend file")


def _run_spend(args: argparse.Namespace) -> int:
    spend = tevfx.Spend.load(args.file)
    complete = True
    fields = [("spend file", spend.fx), ("tx", tevfx.hex_encode(spend.tx))]
    for i, ((output, spent, _), status) in enumerate(zip(spend.items, spend.status())):
        complete = complete and not status.missing
        fields += [
            (f"item {i}", f"{type(spent).__name__} spending {type(output).__name__}"),
            ("threshold", str(status.threshold)),
            ("signers", ", ".join(map(str, status.signers))),
            ("present", ", ".join(map(str, status.present)) or "none"),
            ("missing", ", ".join(map(str, status.missing)) or "none"),
        ]
    _print_fields(fields)
    print("complete" if complete else "incomplete")
    return 0


# ---- bulk (tevfx.bulk; Dask is imported only when the command runs)


def _configure_bulk(parser: argparse.ArgumentParser) -> None:
    from . import bulk

    bulk.configure(parser)


def _run_bulk(args: argparse.Namespace) -> int:
    from . import bulk

    return bulk.run(args)


COMMANDS: dict[str, Command] = {
    "address": Command("what an address text holds", _configure_address, _run_address),
    "decode": Command("a record's kind and JSON form", _configure_decode, _run_decode),
    "spend": Command("spend files: show", _configure_spend, _run_spend),
    "bulk": Command("verify files of spends on a Dask cluster, as tevfx verify-batch does",
                    _configure_bulk, _run_bulk),
}


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m tevfx",
        description="The read-only jobs of the tevfx tool. Keys, signing and "
        "verifying are the tool's own: see `tevfx --help`.")
    parser.add_argument("--version", action="version", version=tevfx.__version__)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for name, command in COMMANDS.items():
        command.configure(commands.add_parser(name, help=command.help))
    args = parser.parse_args(argv)
    try:
        return COMMANDS[args.command].run(args)
    except (tevfx.Error, OSError) as error:
        print(f"python3 -m tevfx: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
