#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""clang-tidy over source files, each at most once per content.

  tidy-cached.py BUILD_DIR JOBS LOG FILE...

Runs `clang-tidy-19` over each FILE with JOBS at a time and writes what it
prints to LOG; exits 1 when any file has a finding or clang-tidy fails.

Files are checked in batches: a batch is one translation unit that includes
several source files compiled with the same command, so the headers they
share (the standard library, GoogleTest, the project's own) are parsed and
walked by the checks once per batch rather than once per file, while every
check runs over each file's own text as it would alone. clang-tidy reports
a finding in a batch under the file and line it is in (the header filter
takes in every directory of the tree). The test programs' files are checked
in the unity batches the build compiles them in (cmake/TevHelpers.cmake);
the other files that share a compile command are put in batches of up to
TEV_TIDY_BATCH (default 16; 1 checks them one by one) here. Where such a
batch is not clean (a finding, or two of its files that cannot share one
translation unit), each of its files is checked on its own and that verdict
counts, so a finding is reported as checking the file alone reports it.
The batches are written under BUILD_DIR, so clang-tidy reads the
repository's top .clang-tidy for them: a directory with a .clang-tidy of its
own has its files checked one by one.

A unit found clean is remembered under a key made of everything its verdict
depends on: clang-tidy's version, .clang-tidy, the compile command and the
unit as clang-19 preprocesses it with that command, comments kept (so NOLINT
markers and every included file's text count). A unit whose key was found
clean before is not checked again; one with findings is never remembered, so
it is checked on every run. The remembered keys live in $TEV_TIDY_CACHE
(default: $XDG_CACHE_HOME/tevfx/clang-tidy, or ~/.cache/tevfx/clang-tidy),
outside the tree, so that a fresh clone on the same machine reuses them;
TEV_TIDY_CACHE=off checks every unit.
"""

import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

TIDY = "clang-tidy-19"
CLANG = "clang++-19"
EXTRA = "-Wno-unknown-warning-option"
BATCH = int(os.environ.get("TEV_TIDY_BATCH", "16"))
BATCH_LINE = "// NOLINTNEXTLINE(bugprone-suspicious-include)\n"


def cache_dir():
    configured = os.environ.get("TEV_TIDY_CACHE")
    if configured == "off":
        return None
    if configured:
        return configured
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tevfx", "clang-tidy")


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def preprocess_args(args):
    """The compile command as a clang-19 preprocessing to standard output."""
    out = [CLANG]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    return out + ["-E", "-CC", EXTRA, "-o", "-"]


def key_of(entry, base):
    """The content key of one unit, or None when it cannot be made."""
    args = arguments(entry)
    run = subprocess.run(preprocess_args(args), cwd=entry["directory"],
                         capture_output=True, check=False)
    if run.returncode != 0:
        return None
    digest = hashlib.sha256(base)
    digest.update(entry["file"].encode() + b"\0" + "\0".join(args).encode() + b"\0")
    digest.update(run.stdout)
    return digest.hexdigest()


def unity_members(entry):
    """The real paths of the files a CMake unity batch includes, or []."""
    path = entry["file"]
    if "/Unity/unity_" not in path:
        return []
    members = []
    with open(os.path.join(entry["directory"], path), encoding="utf-8") as f:
        for line in f:
            if line.startswith('#include "'):
                members.append(os.path.realpath(line.split('"')[1]))
    return members


def command_key(entry):
    """The target a file is compiled for and its compile command without its
    source and output: files with equal keys can share a translation unit
    (files of one target are linked together, so their external names
    differ already)."""
    args = arguments(entry)
    out, skip, target = [], False, ""
    for arg in args:
        if skip:
            skip = False
            target = arg.split(".dir/")[0] if ".dir/" in arg else arg
            continue
        if arg == "-o":
            skip = True
            continue
        if os.path.realpath(os.path.join(entry["directory"], arg)) == os.path.realpath(
                os.path.join(entry["directory"], entry["file"])):
            continue
        out.append(arg)
    return entry["directory"], target, tuple(out)


class Unit:
    """What one clang-tidy run checks: NAME, compiled as ENTRY (found in the
    compilation database of DB), standing for the requested FILES. PARTS,
    for a batch made here, are the units of its files alone."""

    def __init__(self, name, entry, db, files, parts=None):
        self.name, self.entry, self.db, self.files, self.parts = name, entry, db, files, parts


def make_batch(members, db_dir):
    """A batch unit over MEMBERS (units of one compile command)."""
    first = members[0].entry
    real = [os.path.realpath(os.path.join(m.entry["directory"], m.entry["file"])) for m in members]
    name = hashlib.sha256("\0".join(real).encode()).hexdigest()[:16]
    path = os.path.join(db_dir, f"batch_{name}.cc")
    text = "// A clang-tidy batch (scripts/tidy-cached.py): files of one compile command.\n"
    text += "".join(f'{BATCH_LINE}#include "{r}"\n' for r in real)
    if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    args = []
    source = os.path.realpath(os.path.join(first["directory"], first["file"]))
    for arg in arguments(first):
        if os.path.realpath(os.path.join(first["directory"], arg)) == source:
            arg = path
        args.append(arg)
    entry = {"directory": first["directory"], "file": path, "arguments": args}
    return Unit(path, entry, db_dir, [f for m in members for f in m.files], parts=members)


def own_config(path, top):
    """Whether a .clang-tidy between PATH and the top directory applies to it."""
    d = os.path.dirname(path)
    while d.startswith(top + os.sep):
        if os.path.exists(os.path.join(d, ".clang-tidy")):
            return True
        d = os.path.dirname(d)
    return False


def plan(build, files):
    """The units that check FILES."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = {os.path.realpath(os.path.join(e["directory"], e["file"])): e
                   for e in json.load(f)}
    batch_of = {}
    for batch, entry in entries.items():
        for member in unity_members(entry):
            batch_of.setdefault(member, batch)
    unity, alone, groups = {}, [], {}
    top = os.path.realpath(".")
    for p in files:
        real = os.path.realpath(p)
        if own_config(real, top):
            alone.append(Unit(p, entries.get(real), build, [p]))
        elif real not in entries and real in batch_of:
            batch = batch_of[real]
            unity.setdefault(batch, Unit(batch, entries[batch], build, [])).files.append(p)
        elif real in entries:
            groups.setdefault(command_key(entries[real]), []).append(
                Unit(p, entries[real], build, [p]))
        else:
            alone.append(Unit(p, None, build, [p]))
    db_dir = os.path.abspath(os.path.join(build, "tidy-batches"))
    os.makedirs(db_dir, exist_ok=True)
    units = list(unity.values()) + alone
    for group in groups.values():
        group.sort(key=lambda u: u.name)
        for i in range(0, len(group), BATCH):
            chunk = group[i:i + BATCH]
            units.append(chunk[0] if len(chunk) == 1 else make_batch(chunk, db_dir))
    made = [u.entry for u in units if u.parts]
    with open(os.path.join(db_dir, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(made, f, indent=1)
    return units


def remember(store, key, what):
    os.makedirs(store, exist_ok=True)
    marker = os.path.join(store, key)
    with open(marker + ".tmp", "w", encoding="utf-8") as f:
        f.write(what + "\n")
    os.replace(marker + ".tmp", marker)


def check(unit, base, store):
    """(files with findings, clang-tidy's output, files found clean before)"""
    key = key_of(unit.entry, base) if store and unit.entry else None
    if key and os.path.exists(os.path.join(store, key)):
        return [], "", len(unit.files)
    # A batch that could not be checked whole before: its files one by one.
    if not (unit.parts and key and os.path.exists(os.path.join(store, key + ".split"))):
        run = subprocess.run([TIDY, "-p", unit.db, "--quiet", f"--extra-arg={EXTRA}", unit.name],
                             capture_output=True, text=True, check=False)
        text = run.stdout + run.stderr
        if run.returncode == 0 and "warning:" not in text and "error:" not in text:
            if key:
                remember(store, key, " ".join(unit.files))
            return [], "", 0
        if not unit.parts:
            return unit.files, text, 0
        if key:
            remember(store, key + ".split", " ".join(unit.files))
    failed, texts, reused = [], [], 0
    for part in unit.parts:
        f, t, r = check(part, base, store)
        failed += f
        texts.append(t)
        reused += r
    return failed, "".join(texts), reused


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    build, jobs, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    files = sys.argv[4:]
    units = plan(build, files)
    version = subprocess.run([TIDY, "--version"], capture_output=True, check=True).stdout
    with open(".clang-tidy", "rb") as f:
        base = version + b"\0" + f.read() + b"\0"
    store = cache_dir()

    failed = []
    reused = 0
    with open(log, "w", encoding="utf-8") as out, \
            concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        # Largest first, so that the last runs are short ones.
        units.sort(key=lambda u: -len(u.files))
        for done in concurrent.futures.as_completed(
                [pool.submit(check, u, base, store) for u in units]):
            f, text, r = done.result()
            failed += f
            reused += r
            out.write(text)
    print(f"clang-tidy: {len(files) - reused} files checked in {len(units)} translation units,"
          f" {reused} unchanged since found clean ({store or 'no cache'})")
    if failed:
        print("clang-tidy: findings in " + ", ".join(sorted(failed)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
