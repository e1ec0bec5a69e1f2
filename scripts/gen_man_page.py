#!/usr/bin/env python3
"""Writes the man page of a command-line program from its own help.

    gen_man_page.py PROGRAM OUTPUT [--name NAME] [--section 1] [--help2man help2man]
                    [--include FILE]...

help2man turns `NAME --help` and `NAME --version` into the page (name,
synopsis, description, global options); a COMMANDS section, read from the
help of every command (tool_help.py), gives each command's synopsis,
description and options, so the help's own list of commands is left out of
the global options. Each --include FILE (help2man's include format) adds
sections written by hand: the prose of the description, EXIT STATUS,
EXAMPLES, and so on. PROGRAM is run as NAME (default: its file name), so
that the page shows NAME, not a build path. OUTPUT is replaced only once the
whole page is written.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402


def roff_text(text: str) -> str:
    """`text` as a roff text line: backslashes and hyphens escaped, no leading control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def roff_quoted(text: str) -> str:
    """`text` as one double-quoted macro argument."""
    return '"' + roff_text(text).replace('"', '\\(dq') + '"'


def render_option(option: tool_help.Option) -> list[str]:
    names = ",".join(f"\\fB{roff_text(name)}\\fR" for name in option.names)
    rest = option.spec[len(",".join(option.names)):].strip()
    head = names + (f" \\fI{roff_text(rest)}\\fR" if rest else "")
    return [".TP", head, roff_text(option.description) if option.description else "\\&"]


def render_commands(root: tool_help.Command, name: str) -> str:
    """The COMMANDS section, as help2man's include syntax wants it."""
    lines = ["[COMMANDS]"]
    for command in root.walk():
        if not command.path:
            continue
        lines.append(".SS " + roff_quoted(command.usage or " ".join([name, *command.path])))
        lines.append(roff_text(command.description or command.summary))
        for positional in command.positionals:
            lines += [".TP", f"\\fI{roff_text(positional.spec)}\\fR", roff_text(positional.description) or "\\&"]
        for option in command.options:
            lines += render_option(option)
        # A footer every command repeats from the program's is said once, in
        # the program's description.
        notes = [note for note in command.notes if note not in root.notes]
        if notes:
            lines += [".PP", roff_text(" ".join(notes))]
    return "\n".join(lines) + "\n"


def without_commands(help_text: str) -> str:
    """The program's help without its list of commands and what follows it
    (the footer), which the COMMANDS section and the prose say in full."""
    lines = help_text.splitlines()
    end = next((i for i, line in enumerate(lines) if line.strip() == "Subcommands:"), len(lines))
    return "\n".join(lines[:end]).rstrip() + "\n"


def shell_quoted(text: str) -> str:
    return "'" + text.replace("'", "'\\''") + "'"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("output")
    parser.add_argument("--name", help="the program's name as users type it (default: its file name)")
    parser.add_argument("--section", default="1")
    parser.add_argument("--help2man", default="help2man")
    parser.add_argument("--include", action="append", default=[],
                        help="a file of hand-written sections (help2man's include format); repeatable")
    args = parser.parse_args()
    name = args.name or os.path.basename(args.program)
    program = os.path.abspath(args.program)
    try:
        root = tool_help.read_commands(program, name)
    except tool_help.HelpError as error:
        print(f"gen_man_page: {error}", file=sys.stderr)
        return 1
    summary = root.description
    if summary.lower().startswith(name.lower() + ":"):
        summary = summary[len(name) + 1:].strip()
    with tempfile.TemporaryDirectory() as scratch:
        # help2man runs NAME through the shell: a script of that name, first
        # on PATH, makes the page say NAME wherever the program lies, and
        # answers --help without the list of commands.
        help_file = os.path.join(scratch, "help.txt")
        with open(help_file, "w") as out:
            out.write(without_commands(tool_help.run_help(program, name, [])))
        wrapper = os.path.join(scratch, name)
        with open(wrapper, "w") as out:
            out.write("#!/bin/sh\n"
                      f'if [ "$1" = --help ]; then exec cat {shell_quoted(help_file)}; fi\n'
                      f"exec {shell_quoted(program)} \"$@\"\n")
        os.chmod(wrapper, 0o755)
        include = os.path.join(scratch, "commands.h2m")
        with open(include, "w") as out:
            out.write(render_commands(root, name))
        includes = [item for path in [include, *args.include] for item in ("--include", os.path.abspath(path))]
        env = {**os.environ, "PATH": scratch + os.pathsep + os.environ.get("PATH", ""), "LC_ALL": "C"}
        done = subprocess.run([args.help2man, "--no-info", "--section", args.section,
                               "--name", summary, *includes, name],
                              capture_output=True, text=True, env=env)
        if done.returncode != 0 or not done.stdout:
            print(f"gen_man_page: {args.help2man} failed ({done.returncode}): {done.stderr.strip()}",
                  file=sys.stderr)
            return 1
    tool_help.write_atomically(args.output, done.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
