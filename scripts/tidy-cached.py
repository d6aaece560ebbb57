#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""clang-tidy over source files, each at most once per content.

  tidy-cached.py BUILD_DIR JOBS LOG FILE...

Runs `clang-tidy-19 -p BUILD_DIR` on each FILE with JOBS at a time and writes
what it prints to LOG; exits 1 when any file has a finding or clang-tidy
fails. A file found clean is remembered under a key made of everything its
verdict depends on: clang-tidy's version, .clang-tidy, the file's compile
command and the file as clang-19 preprocesses it with that command, comments
kept (so NOLINT markers and every included header's text count). A file
whose key was found clean before is not checked again; a file with findings
is never remembered, so it is checked on every run. The remembered keys live
in $TEV_TIDY_CACHE (default: $XDG_CACHE_HOME/tevfx/clang-tidy, or
~/.cache/tevfx/clang-tidy), outside the tree, so that a fresh clone on the
same machine reuses them; TEV_TIDY_CACHE=off checks every file.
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


def cache_dir():
    configured = os.environ.get("TEV_TIDY_CACHE")
    if configured == "off":
        return None
    if configured:
        return configured
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tevfx", "clang-tidy")


def preprocess_args(command):
    """The compile command as a clang-19 preprocessing to standard output."""
    args = shlex.split(command)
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
    """The content key of one file, or None when it cannot be made."""
    run = subprocess.run(preprocess_args(entry["command"]), cwd=entry["directory"],
                         capture_output=True, check=False)
    if run.returncode != 0:
        return None
    digest = hashlib.sha256(base)
    digest.update(entry["file"].encode() + b"\0" + entry["command"].encode() + b"\0")
    digest.update(run.stdout)
    return digest.hexdigest()


def check(path, entry, base, store):
    key = key_of(entry, base) if store and entry else None
    if key and os.path.exists(os.path.join(store, key)):
        return path, True, "", True
    run = subprocess.run([TIDY, "-p", BUILD, "--quiet", f"--extra-arg={EXTRA}", path],
                         capture_output=True, text=True, check=False)
    text = run.stdout + run.stderr
    clean = run.returncode == 0 and "warning:" not in text and "error:" not in text
    if clean and key:
        os.makedirs(store, exist_ok=True)
        marker = os.path.join(store, key)
        with open(marker + ".tmp", "w", encoding="utf-8") as f:
            f.write(path + "\n")
        os.replace(marker + ".tmp", marker)
    return path, clean, text, False


def main():
    global BUILD
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    BUILD, jobs, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    files = sys.argv[4:]
    with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as f:
        entries = {os.path.realpath(e["file"]): e for e in json.load(f)}
    version = subprocess.run([TIDY, "--version"], capture_output=True, check=True).stdout
    with open(".clang-tidy", "rb") as f:
        base = version + b"\0" + f.read() + b"\0"
    store = cache_dir()

    failed = []
    reused = 0
    with open(log, "w", encoding="utf-8") as out, \
            concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        runs = [pool.submit(check, p, entries.get(os.path.realpath(p)), base, store)
                for p in files]
        for done in concurrent.futures.as_completed(runs):
            path, clean, text, cached = done.result()
            reused += cached
            out.write(text)
            if not clean:
                failed.append(path)
    print(f"clang-tidy: {len(files) - reused} files checked, {reused} unchanged since found clean"
          f" ({store or 'no cache'})")
    if failed:
        print("clang-tidy: findings in " + ", ".join(sorted(failed)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
