#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Keeps the manual page and the bash completion of tevfx true to the tool.

Every command is found through the tool's own --help (so a new command or
option is found without editing this file), then:

- the manual page (tools/tevfx/tevfx.1) must have a section `.SS "<command>"`
  under `.SH COMMANDS` for every command without subcommands, with one `.TP`
  item for each option and argument its --help lists, and describe nothing
  that --help does not list; the tool's own options go under `.SH OPTIONS`;
  groff must render it without a warning;
- the completion (tools/tevfx/tevfx.bash), loaded in bash, must offer for
  every command exactly the options and commands its --help lists, mark the
  options that take a value, and complete the values of --fx and --kind and
  file names as a few fixed cases check.

Each failure says what to add or remove, and where.

Usage: check_manual.py <tevfx binary> <manual page> <completion script> [--plant-missing OPTION]

--plant-missing OPTION checks copies of the manual page and the completion
from which the option's items are removed, to show that a missing option is
caught.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

MANUAL_NAME = "tools/tevfx/tevfx.1"
COMPLETION_NAME = "tools/tevfx/tevfx.bash"


class Help:
    """What `tevfx <path> --help` lists."""

    def __init__(self, path, text):
        self.path = path
        self.options = {}  # long name (or short, if it has none) -> takes a value
        self.types = {}  # option -> the type name of its value (FILE, TEXT, ...)
        self.positionals = []
        self.commands = []
        self.text = text
        section = None
        for line in text.splitlines():
            stripped = line.strip()
            if stripped in ("Options:", "Positionals:", "Subcommands:"):
                section = stripped[:-1]
                continue
            indent = len(line) - len(line.lstrip(" "))
            if not stripped or indent == 0 or indent >= 10:
                continue  # a heading, a blank or a description's continuation
            head = re.split(r"\s{2,}", stripped)[0].split()
            if section == "Options" and head[0].startswith("-"):
                names = head[0].split(",")
                longs = [n for n in names if n.startswith("--")]
                name = (longs or names)[0]
                self.options[name] = len(head) > 1
                if len(head) > 1:
                    self.types[name] = head[1].split(":")[0]
            elif section == "Positionals" and re.fullmatch(r"[A-Z][A-Z0-9_]*", head[0]):
                self.positionals.append(head[0])
            elif section == "Subcommands" and re.fullmatch(r"[a-z][a-z0-9-]*", head[0]):
                self.commands.append(head[0])

    def name(self):
        return " ".join(["tevfx"] + self.path)

    def help_command(self):
        return "`" + self.name() + " --help`"


def discover(tool):
    """The help of the tool and of every command below it, by path."""
    helps = {}
    pending = [[]]
    while pending:
        path = pending.pop(0)
        run = subprocess.run([tool] + path + ["--help"], capture_output=True, text=True,
                             check=False)
        if run.returncode != 0:
            sys.exit(f"`{' '.join(['tevfx'] + path)} --help` exited with {run.returncode}: "
                     f"{run.stderr.strip()}")
        helps[" ".join(path)] = Help(path, run.stdout)
        pending.extend(path + [c] for c in helps[" ".join(path)].commands)
    return helps


def roff_text(line):
    """A roff line with its font escapes and macro name removed."""
    line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
    return re.sub(r"^\.[A-Z]+\s*", "", line)


def manual_items(path):
    """The .TP items of the manual: under "" the tool's options (.SH OPTIONS),
    under "<command>" those of its section .SS "<command>" in .SH COMMANDS."""
    items = {}
    section = current = None
    lines = open(path, encoding="utf-8").read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            current = "" if section == "OPTIONS" else None
        elif line.startswith(".SS"):
            current = line[3:].strip().strip('"') if section == "COMMANDS" else None
        elif line.startswith(".TP") and current is not None and i + 1 < len(lines):
            tag = roff_text(lines[i + 1])
            longs = re.findall(r"(?<![\w-])--[A-Za-z0-9][\w-]*", tag)
            if longs:
                items.setdefault(current, set()).update(longs)
            elif re.match(r"[A-Z][A-Z0-9_]*\b", tag):
                items.setdefault(current, set()).add(tag.split()[0])
            continue
        if current is not None:
            items.setdefault(current, set())
    return items


def check_manual(helps, manual):
    problems = []
    items = manual_items(manual)
    top = helps[""]
    top_items = items.get("", set())
    for option in top.options:
        if option not in top_items:
            problems.append(
                f"{MANUAL_NAME}: {top.help_command()} lists the option {option}, which the "
                f"manual page does not describe: add a .TP item for it under .SH OPTIONS")
    for item in sorted(top_items - set(top.options)):
        problems.append(
            f"{MANUAL_NAME}: .SH OPTIONS describes {item}, which {top.help_command()} does not "
            f"list: remove it")

    for key, help in helps.items():
        if key == "":
            continue
        if key not in items:
            if help.commands:
                continue  # a command that only groups others needs no section
            wanted = [o for o in help.options if o != "--help" and o not in top_items]
            wanted += help.positionals
            problems.append(
                f"{MANUAL_NAME}: the command `{help.name()}` has no section: add "
                f'.SS "{key}" under .SH COMMANDS, with a .TP item for each of '
                f"{', '.join(wanted) or 'its options'} (as {help.help_command()} lists them)")
            continue
        described = items[key]
        for option in help.options:
            if option == "--help" or option in described:
                continue
            if option in top_items and option in top.options:
                continue  # the tool's own option, described once under OPTIONS
            value = ""
            if help.options[option]:
                value = f" \\fI{help.types[option].replace('TEXT', 'VALUE')}\\fR"
            problems.append(
                f"{MANUAL_NAME}: {help.help_command()} lists the option {option}, which the "
                f'section .SS "{key}" does not describe: add to that section\n'
                f".TP\n\\fB{option.replace('-', chr(92) + '-')}\\fR{value}\n<what it does>")
        for positional in help.positionals:
            if positional not in described:
                problems.append(
                    f"{MANUAL_NAME}: {help.help_command()} lists the argument {positional}, "
                    f'which the section .SS "{key}" does not describe: add to that section\n'
                    f".TP\n\\fI{positional}\\fR\n<what it is>")
        for item in sorted(described - set(help.options) - set(help.positionals)):
            problems.append(
                f'{MANUAL_NAME}: the section .SS "{key}" describes {item}, which '
                f"{help.help_command()} does not list: remove it, or add it to the command")
    for key in sorted(set(items) - set(helps)):
        problems.append(
            f'{MANUAL_NAME}: the section .SS "{key}" names no command of the tool '
            f"(`tevfx --help` and the commands' --help list them): rename or remove it")

    if shutil.which("groff"):
        run = subprocess.run(["groff", "-man", "-ww", "-z", manual], capture_output=True,
                             text=True, check=False)
        if run.returncode != 0 or run.stderr:
            problems.append(f"{MANUAL_NAME}: groff -man -ww reports:\n{run.stderr.strip()}")
    return problems


def completions(script, cases, cwd):
    """COMPREPLY of the completion for each case (a list of words, the last
    being the one completed), sorted, one list per case."""
    lines = [f"source {shlex_quote(script)} || exit 3", "_tevfx_case() {",
             '  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _tevfx',
             "  printf '%s\\n' \"${COMPREPLY[*]}\"", "}"]
    for words in cases:
        lines.append("_tevfx_case " + " ".join(shlex_quote(w) for w in words))
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(lines)],
                         capture_output=True, text=True, check=False, cwd=cwd)
    if run.returncode != 0 or run.stderr:
        sys.exit(f"{COMPLETION_NAME}: bash failed ({run.returncode}): {run.stderr.strip()}")
    out = run.stdout.split("\n")[:len(cases)]
    return [sorted(line.split()) for line in out]


def option_forms(script, helps):
    """The form of each option of each command in the completion's table."""
    lines = [f"source {shlex_quote(script)} || exit 3"]
    keys = []
    for key, help in helps.items():
        for option in help.options:
            keys.append((key, option))
            lines.append(f"printf '%s\\n' \"$(_tevfx_option_form {shlex_quote(help.name())} "
                         f"{shlex_quote(option)})\"")
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(lines)],
                         capture_output=True, text=True, check=False)
    return dict(zip(keys, run.stdout.split("\n")))


def known_commands(script):
    """The commands the completion's option table has a line for."""
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                          f"source {shlex_quote(script)} || exit 3\n"
                          "printf '%s\\n' \"${!_tevfx_options[@]}\""],
                         capture_output=True, text=True, check=False)
    return set(run.stdout.splitlines())


def completion_form(help, option):
    """How the completion's table writes `option` of `help`'s command."""
    if not help.options[option]:
        return option
    return option + ("=FILE" if help.types.get(option) in ("FILE", "PATH") else "=")


def shlex_quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


def check_completion(helps, script):
    problems = []
    keys = list(helps)
    # Every command: `tevfx <command> -` offers its options, `tevfx <command> `
    # its commands.
    cases = [["tevfx"] + helps[k].path + ["-"] for k in keys]
    cases += [["tevfx"] + helps[k].path + [""] for k in keys]
    with tempfile.TemporaryDirectory() as cwd:
        got = completions(script, cases, cwd)
    known = known_commands(script)
    for i, key in enumerate(keys):
        help = helps[key]
        if help.name() not in known:
            forms = " ".join(completion_form(help, o) for o in help.options)
            parent = " ".join(["tevfx"] + help.path[:-1])
            problems.append(
                f"{COMPLETION_NAME}: the completion does not know the command `{help.name()}`: "
                f'add {help.path[-1]} to _tevfx_commands["{parent}"], and to _tevfx_options '
                f'the line ["{help.name()}"]="{forms}"'
                + (f' (and its commands to _tevfx_commands["{help.name()}"])'
                   if help.commands else "")
                + (f' (and ["{help.name()}"]=1 to _tevfx_file_arguments if '
                   f"{', '.join(help.positionals)} {'is a file' if len(help.positionals) == 1 else 'are files'})"
                   if help.positionals else ""))
            continue
        where = f'_tevfx_options["{help.name()}"]'
        offered = set(got[i])
        for option in help.options:
            if option not in offered:
                form = completion_form(help, option)
                problems.append(
                    f"{COMPLETION_NAME}: completing `{help.name()} -` does not offer {option} "
                    f"(listed by {help.help_command()}): add {form} to {where}")
        for option in sorted(offered - set(help.options)):
            problems.append(
                f"{COMPLETION_NAME}: completing `{help.name()} -` offers {option}, which "
                f"{help.help_command()} does not list: remove it from {where}")
        offered = set(got[len(keys) + i]) if help.commands else set()
        if help.commands and offered != set(help.commands):
            problems.append(
                f"{COMPLETION_NAME}: completing `{help.name()} ` offers "
                f"{' '.join(sorted(offered)) or 'nothing'}, but {help.help_command()} lists the "
                f"commands {' '.join(help.commands)}: set _tevfx_commands[\"{help.name()}\"] to "
                f"\"{' '.join(help.commands)}\"")

    forms = option_forms(script, helps)
    for (key, option), form in forms.items():
        help = helps[key]
        if option not in help.options or form == "":
            continue  # reported above
        if help.options[option] != ("=" in form):
            want = completion_form(help, option)
            problems.append(
                f"{COMPLETION_NAME}: {help.help_command()} shows that {option} "
                f"{'takes a value' if help.options[option] else 'is a flag'}, but "
                f'_tevfx_options["{help.name()}"] has {form}: write {want} (or {option}=FILE for a file)')

    # A few fixed completions: values of --fx and --kind, file names, words
    # after flags and option values.
    fx_values = re.search(r"--fx TEXT:\{([^}]*)\}", helps["decode"].text).group(1).split(",")
    kind_help = " ".join(helps["decode"].text.split())
    kinds = {fx: sorted(re.search(r"for --fx " + fx + r" one of: ([^;.]*)", kind_help)
                        .group(1).replace(",", " ").split()) for fx in fx_values}
    everything = sorted(set(k for ks in kinds.values() for k in ks))
    fixed = [
        (["tevfx", "k"], ["key"]),
        (["tevfx", "--json", "key", "s"], ["show"]),
        (["tevfx", "decode", "--fx", ""], sorted(fx_values)),
        (["tevfx", "verify", "--fx", "p"], ["property"]),
        (["tevfx", "decode", "--fx", "property", "--kind", ""], kinds["property"]),
        (["tevfx", "decode", "--fx", "secp256k1", "--kind", "Trans"],
         [k for k in kinds["secp256k1"] if k.startswith("Trans")]),
        (["tevfx", "decode", "--kind", ""], everything),
        (["tevfx", "key", "show", "al"], ["alice.key"]),
        (["tevfx", "sign", "--key", "al"], ["alice.key"]),
        (["tevfx", "sign", "--hex", "00", "--c"], ["--credential"]),
        (["tevfx", "verify", "--credential", "--ut"], []),
        (["tevfx", "verify", "--tx", ""], []),
        (["tevfx", "key", "new", "--hrp", "tev", "--c"], ["--chain"]),
    ]
    with tempfile.TemporaryDirectory() as cwd:
        open(os.path.join(cwd, "alice.key"), "w", encoding="utf-8").close()
        got = completions(script, [words for words, _ in fixed], cwd)
    for (words, want), have in zip(fixed, got):
        if have != want:
            shown = " ".join(words)
            problems.append(f"{COMPLETION_NAME}: completing `{shown}` offers "
                            f"{have or 'nothing'}, expected {want or 'nothing'}")
    return problems


def plant_missing(option, manual, script, work):
    """Copies of the manual page and the completion without `option`."""
    lines = open(manual, encoding="utf-8").read().splitlines(keepends=True)
    tag = "\\fB" + option.replace("-", "\\-") + "\\fR"
    kept = [line for i, line in enumerate(lines)
            if not line.startswith(tag) and not (line.startswith(".TP") and i + 1 < len(lines)
                                                 and lines[i + 1].startswith(tag))]
    planted_manual = os.path.join(work, "tevfx.1")
    open(planted_manual, "w", encoding="utf-8").writelines(kept)
    text = open(script, encoding="utf-8").read()
    planted_script = os.path.join(work, "tevfx.bash")
    open(planted_script, "w", encoding="utf-8").write(
        re.sub(r" " + re.escape(option) + r"(=[A-Z]*)?(?=[ \"])", "", text))
    return planted_manual, planted_script


def main():
    args = sys.argv[1:]
    plant = None
    if len(args) == 5 and args[3] == "--plant-missing":
        plant = args.pop()
        args.pop()
    if len(args) != 3:
        sys.exit(__doc__)
    tool, manual, script = (os.path.abspath(arg) for arg in args)
    helps = discover(tool)
    with tempfile.TemporaryDirectory() as work:
        if plant:
            manual, script = plant_missing(plant, manual, script, work)
        problems = check_manual(helps, manual) + check_completion(helps, script)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        sys.exit(f"{len(problems)} problem(s): the manual page and the completion must list "
                 "every command and option of the tool, and nothing else")
    print(f"manual page and completion: {len(helps)} commands checked")


if __name__ == "__main__":
    main()
