#!/usr/bin/env python3
"""Checks the `--json` output of every tevfx command against docs/json-output.md.

The page's tables are the schema: a heading or a paragraph "`name`:" names an
object type, and the rows of the table after it are its members (a name
ending in "?" may be absent) and their types. Every command is run in a
scratch directory with the tool's test keys; each object it prints must be
exactly of its documented type: every required member, no undocumented one,
numbers as numbers, lists as arrays, compact separators.

Usage: check_json_output.py TEVFX SOURCE_DIR
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAME = re.compile(r"^(?:#{2,3} `(\w+)`|`(\w+)`:\s*$)")
ROW = re.compile(r"^\| `(\w+\??)` \| (.+?) \|")
ADDRESS = re.compile(r"^[1-9A-HJ-NP-Za-km-z]{20,40}$")
HEX = re.compile(r"^0x([0-9a-f]{2})*$")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"')


def read_schema(path):
    types = {}
    current = None
    with open(path, encoding="utf-8") as page:
        for line in page:
            named = NAME.match(line)
            if named:
                current = named.group(1) or named.group(2)
                continue
            row = ROW.match(line)
            if row and current is not None:
                member, kind = row.group(1), row.group(2).replace("`", "").replace("\\|", "|").strip()
                types.setdefault(current, {})[member.rstrip("?")] = (kind, member.endswith("?"))
    return types


class Checker:
    def __init__(self, types):
        self.types = types
        self.problems = []

    def check(self, value, kind, where):
        alternatives = kind.split("|")
        if len(alternatives) > 1:
            if value is None and "null" in alternatives:
                return
            kind = next(a for a in alternatives if a != "null")
        if kind.startswith("[") and kind.endswith("]"):
            if not isinstance(value, list):
                return self.fail(where, f"not an array: {value!r}")
            for i, element in enumerate(value):
                self.check(element, kind[1:-1], f"{where}[{i}]")
            return
        simple = {
            "string": lambda v: isinstance(v, str),
            "integer": lambda v: isinstance(v, int) and not isinstance(v, bool) and v >= 0,
            "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
            "boolean": lambda v: isinstance(v, bool),
            "true": lambda v: v is True,
            "false": lambda v: v is False,
            "address": lambda v: isinstance(v, str) and ADDRESS.match(v),
            "hex": lambda v: isinstance(v, str) and HEX.match(v),
            "object": lambda v: isinstance(v, dict),
        }
        if kind in simple:
            if not simple[kind](value):
                self.fail(where, f"not {kind}: {value!r}")
            return
        if kind not in self.types:
            return self.fail(where, f"type {kind!r} is not documented")
        if not isinstance(value, dict):
            return self.fail(where, f"not an object of type {kind}: {value!r}")
        members = self.types[kind]
        for name in value:
            if name not in members:
                self.fail(f"{where}.{name}", f"member not documented for {kind}")
        for name, (member_kind, optional) in members.items():
            if name in value:
                self.check(value[name], member_kind, f"{where}.{name}")
            elif not optional:
                self.fail(f"{where}.{name}", f"required member of {kind} missing")

    def fail(self, where, text):
        self.problems.append(f"{where}: {text}")


def main():
    tool, source = sys.argv[1], sys.argv[2]
    types = read_schema(os.path.join(source, "docs", "json-output.md"))
    checker = Checker(types)
    work = tempfile.mkdtemp()
    try:
        for name in ("demo.key", "holder1.key", "holder2.key", "holder3.key"):
            shutil.copy(os.path.join(source, "tools", "tevfx", "testdata", name), work)
            os.chmod(os.path.join(work, name), 0o600)
        with open(os.path.join(work, "pass.txt"), "w", encoding="utf-8") as f:
            f.write("correct horse\n")
        os.chmod(os.path.join(work, "pass.txt"), 0o600)

        def run(args, stdin=""):
            done = subprocess.run([tool, *args], cwd=work, input=stdin, capture_output=True,
                                  text=True, timeout=120)
            return done.returncode, done.stdout, done.stderr

        def one_object(text, where):
            lines = text.splitlines()
            if len(lines) != 1:
                checker.fail(where, f"not one line: {text!r}")
                return None
            value = json.loads(lines[0])
            # Compact: no blank outside the strings.
            if re.search(r"\s", STRING.sub('""', lines[0])):
                checker.fail(where, f"not compact: {lines[0]}")
            return value

        a1, a2, a3 = ("2wwzcT8p8N82ZDcYiGPpf8P7yNovVKh15", "BC75ktizKzCkCNrapiafuaGcrUz4Qi1cj",
                      "JuBqsoUWhCh8GPhk6vbqoaAYoVVD3phSN")
        vault = json.dumps({"type": "secp256k1fx.TransferOutput",
                            "value": {"addresses": [a1, a2, a3], "amount": 5000, "locktime": 0,
                                      "threshold": 2}})
        utxo = ("0x00000000000200000000000003e8000000000000000000000001000000016f633f7da50e5585891e"
                "33148c456d1c92a66576")
        spend_input = "0x00000000000000000000000003e80000000100000000"
        cred = ("0x00000000000400000001d024255a18b511ceee9f602e8982bf13608cc1c1df102d1c92b5b6a2cb07a"
                "2486ae0b5fc0c46d1b9822c9f487020e4d66e25ac25d7f5183d02a9056f7885099a01")
        kdf = ["--kdf-iterations", "1", "--kdf-memory", "8192"]
        # (arguments, standard input, the type, the exit status)
        cases = [
            (["key", "new", "--out", "new.key", "--passphrase-file", "pass.txt", *kdf], "", "keyForms", 0),
            (["key", "new", "--print-secret"], "", "keyForms", 0),
            (["key", "import", "--out", "imported.key", "--unencrypted"],
             "PrivateKey-ewoqjP7PxY4yr3iLTpLisriqt94hdyDFNgchSxGGztUrTXtNN\n", "keyForms", 0),
            (["key", "show", "--chain", "X", "demo.key"], "", "keyForms", 0),
            (["key", "export", "--to", "keystore-v3", "--out", "exported.json",
              "--new-passphrase-file", "pass.txt", "--scrypt-n", "2", "demo.key"], "", "keyForms", 0),
            (["address", "X-tev1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetkwxpygt"], "", "addressParts", 0),
            (["address", "B9xuAcz5WneHeoaSi42ZgDjEGzMjmhP6u"], "", "addressParts", 0),
            (["decode", "--fx", "secp256k1", utxo], "", "envelope", 0),
            (["decode", "--fx", "secp256k1", "0x0000000000020000"], "", "failure", 1),
            (["encode", "--fx", "secp256k1", vault], "", "encoded", 0),
            (["encode", "--fx", "secp256k1", vault.replace('"threshold": 2', '"threshold": 4')], "",
             "failure", 1),
            (["output", "--threshold", "2", "--amount", "5000", a3,
              "tev1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetkwxpygt", a1], "", "builtOutput", 0),
            (["output", "--threshold", "3", "--amount", "5000", a3, a1], "", "failure", 1),
            (["sign", "--key", "demo.key", "--hex", "0x7061792031303030", "--credential"], "", "signed", 0),
            (["verify", "--fx", "secp256k1", "--tx", "0x7061792031303030", "--input", spend_input,
              "--credential", cred, "--utxo", utxo], "", "verified", 0),
            (["verify", "--fx", "secp256k1", "--tx", "0x7061792039393939", "--input", spend_input,
              "--credential", cred, "--utxo", utxo], "", "failure", 1),
            (["spend", "new", "--fx", "secp256k1", "--tx", "0x706179", "--utxo", vault, "--signers",
              f"{a1},{a3}", "--out", "spend.json"], "", "spendNew", 0),
            (["spend", "show", "spend.json"], "", "spendShow", 0),
            (["spend", "sign", "--key", "holder1.key", "spend.json", "--out", "one.json"], "",
             "spendSign", 0),
            (["spend", "sign", "--key", "holder1.key", "one.json", "--out", "again.json"], "",
             "spendSign", 0),
            (["spend", "sign", "--key", "holder3.key", "spend.json", "--out", "three.json"], "",
             "spendSign", 0),
            (["spend", "show", "one.json"], "", "spendShow", 0),
            (["spend", "finalize", "one.json"], "", "failure", 1),
            (["spend", "combine", "one.json", "three.json", "--out", "both.json"], "",
             "spendCombine", 0),
            (["spend", "finalize", "both.json"], "", "spendFinalize", 0),
            (["spend", "sign", "--key", "holder2.key", "spend.json"], "", "failure", 1),
            (["nonsense"], "", "failure", 2),
        ]
        for args, stdin, kind, status in cases:
            where = "tevfx " + " ".join(args[:2]) + " --json"
            got, out, err = run([*args, "--json"], stdin)
            if got != status:
                checker.fail(where, f"exit status {got}, not {status}: {err.strip()}")
                continue
            value = one_object(out, where)
            if value is not None:
                checker.check(value, kind, where)

        # verify-batch: a result line each, the summary on standard error.
        _, finalized, _ = run(["spend", "finalize", "--json", "both.json"])
        got, out, err = run(["verify-batch", "-", "--json"], finalized + "not json\n")
        for i, line in enumerate(out.splitlines()):
            checker.check(json.loads(line), "batchResult", f"verify-batch line {i + 1}")
        summary = one_object(err, "verify-batch summary")
        if summary is not None:
            checker.check(summary, "batchSummary", "verify-batch summary")
    finally:
        shutil.rmtree(work)

    for problem in checker.problems:
        print(problem)
    if checker.problems:
        print(f"{len(checker.problems)} problem(s): docs/json-output.md and the tool's --json "
              "output must agree")
        return 1
    print(f"every --json output agrees with docs/json-output.md ({len(types)} types)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
