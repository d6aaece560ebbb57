#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The weight of each installed header: the lines a host's compiler reads
when a translation unit includes that header alone (g++ -E -P, with the
include flags pkg-config gives), against a recorded budget.

  header_weight.py --cxx g++ --flags "-I... -D..." --headers LIST --budgets FILE
                   [--plant HEADER:INCLUDE] [--table]

LIST names the headers, one "tev/..." path a line. FILE holds one
"tev/... LINES" budget a line ('#' starts a comment); a header without a
budget line is an error, so that a new header gets one when it is added.
The check fails when a header reads more lines than its budget. --plant
checks HEADER as if it also included INCLUDE, to show the check catches a
heavy include. --table prints every header's lines and budget.
"""

import argparse
import concurrent.futures
import os
import shlex
import subprocess
import sys


def read_budgets(path):
    budgets = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2 or not parts[1].isdigit():
                sys.exit(f"{path}:{number}: expected 'tev/<header> <lines>'")
            budgets[parts[0]] = int(parts[1])
    return budgets


def suggest(lines):
    """A budget for a header that reads `lines`: 2 % more, rounded up to 100."""
    return (lines * 102 // 100 + 99) // 100 * 100


def weigh(cxx, flags, source):
    """Lines of the preprocessed source text (no line markers)."""
    run = subprocess.run([cxx, "-std=c++23", "-E", "-P", *flags, "-x", "c++", "-"],
                         input=source, capture_output=True, text=True, check=False)
    if run.returncode != 0:
        return None, run.stderr
    return run.stdout.count("\n"), ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--flags", default="")
    parser.add_argument("--headers", required=True)
    parser.add_argument("--budgets", required=True)
    parser.add_argument("--plant", default="")
    parser.add_argument("--table", action="store_true")
    args = parser.parse_args()

    flags = shlex.split(args.flags)
    with open(args.headers, encoding="utf-8") as f:
        headers = [line.strip() for line in f if line.strip()]
    budgets = read_budgets(args.budgets)

    sources = {h: f'#include "{h}"\n' for h in headers}
    if args.plant:
        header, _, include = args.plant.partition(":")
        if header not in sources or not include:
            sys.exit(f"--plant {args.plant}: expected one of the listed headers and an include")
        sources = {header: sources[header] + f"#include {include}\n"}

    jobs = max(1, min(4, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        weights = dict(zip(sources, pool.map(lambda s: weigh(args.cxx, flags, s), sources.values())))

    problems = []
    rows = []
    for header, (lines, error) in weights.items():
        budget = budgets.get(header)
        if lines is None:
            problems.append(f"{header}: does not preprocess on its own:\n{error}")
            continue
        rows.append((header, lines, budget))
        if budget is None:
            problems.append(f"{header}: no budget: add the line '{header} {suggest(lines)}' to "
                            f"{args.budgets} (it reads {lines} lines now)")
        elif lines > budget:
            problems.append(f"{header}: {lines} preprocessed lines, over its budget of {budget}: "
                            "include less in it (move what is not API into a .cc or a forward "
                            f"declaration), or raise the budget in {args.budgets} if the API needs it")
    for header in sorted(set(budgets) - set(headers)):
        if not args.plant:
            problems.append(f"{header}: a budget for a header that is not installed: remove it")

    if args.table:
        for header, lines, budget in sorted(rows):
            print(f"{header} {lines} {budget if budget is not None else '-'}")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"{len(rows)} installed headers within their preprocessed-size budgets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
