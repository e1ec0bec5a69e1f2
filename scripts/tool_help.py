"""Reads a command-line program's commands and options from its own help.

The program prints CLI11's help layout for `PROGRAM [COMMAND...] --help`:

    <description>
    Usage: <program> [COMMAND...] [OPTIONS] [SUBCOMMAND]

    Options:
      -h,--help                   Print this help message and exit
      --die TEXT REQUIRED         Die (zNumber) name
      --format TEXT:{text,dot}=text
                                  Output format

    Subcommands:
      check                       Validate a family

Every entry is a name part padded to one column, then its description; a
name part that reaches the column stands on a line of its own, with the
description on the next. The column is read from the help itself. Commands
are read recursively, so a program's command tree, whatever it is today,
comes from the program.
"""

from __future__ import annotations

import collections
import dataclasses
import os
import re
import subprocess
import tempfile

# How long one `--help` may take before the program is taken to hang.
HELP_TIMEOUT_S = 30
# Command trees deeper than this are taken to be a loop in the program's help.
MAX_DEPTH = 8


class HelpError(Exception):
    """The program failed, or printed help this reader does not understand."""


@dataclasses.dataclass
class Option:
    names: list[str]  # "-h", "--help"
    value: str  # the value's type and default as printed ("TEXT=helix"), "" for a flag
    choices: list[str]  # the allowed values when the help lists them ("{text,dot}")
    required: bool
    repeatable: bool
    spec: str  # the whole name part as printed
    description: str

    @property
    def takes_value(self) -> bool:
        return self.value != ""


@dataclasses.dataclass
class Positional:
    name: str
    spec: str
    description: str


@dataclasses.dataclass
class Command:
    path: list[str]  # [] for the program itself, ["check"] for `PROGRAM check`
    description: str
    usage: str
    options: list[Option]
    positionals: list[Positional]
    commands: list[Command]
    summary: str = ""  # the one-line description in the parent's command list
    notes: list[str] = dataclasses.field(default_factory=list)  # free text after the entries (a footer)

    def walk(self):
        """This command, then every command below it, depth first."""
        yield self
        for command in self.commands:
            yield from command.walk()


@dataclasses.dataclass
class _Entry:
    section: str
    left: str
    description: str


def run_help(program: str, name: str, args: list[str]) -> str:
    """The standard output of `name args... --help`, run from `program`."""
    command = [name, *args, "--help"]
    try:
        done = subprocess.run(command, executable=program, capture_output=True, text=True,
                              timeout=HELP_TIMEOUT_S, env={**os.environ, "LC_ALL": "C"})
    except (OSError, subprocess.TimeoutExpired) as error:
        raise HelpError(f"{program}: cannot run `{' '.join(command)}`: {error}") from error
    if done.returncode != 0:
        raise HelpError(f"{program}: `{' '.join(command)}` exited with {done.returncode}: "
                        f"{done.stderr.strip() or done.stdout.strip()}")
    return done.stdout


def _description_column(lines: list[str], where: str) -> int:
    """The column the descriptions start at: the most common start after a gap of two spaces."""
    starts = collections.Counter()
    for line in lines:
        match = re.match(r"\s+\S+(?: \S+)*( {2,})\S", line)
        if match:
            starts[match.end() - 1] += 1
    if not starts:
        raise HelpError(f"{where}: no entry has a description column")
    return starts.most_common(1)[0][0]


def _entries(lines: list[str], where: str) -> tuple[list[_Entry], list[str]]:
    """The entries of every section after the usage line, continuation lines
    joined, and the lines of free text (a footer): unindented lines that are
    no section title."""
    entry_lines = [line for line in lines if line.startswith(" ") and line.strip()]
    column = _description_column(entry_lines, where) if entry_lines else 0
    entries: list[_Entry] = []
    notes: list[str] = []
    section = ""
    for line in lines:
        if not line.strip():
            continue
        if not line.startswith(" "):
            if line.endswith(":"):
                section = line[:-1].strip()
            else:
                notes.append(line.strip())
            continue
        if not line[:column].strip():
            if not entries:
                raise HelpError(f"{where}: a description line {line!r} before any entry")
            previous = entries[-1]
            previous.description = f"{previous.description} {line.strip()}".strip()
        elif len(line) > column and line[column - 1] == " ":
            entries.append(_Entry(section, line[:column].strip(), line[column:].strip()))
        else:
            entries.append(_Entry(section, line.strip(), ""))
    return entries, notes


_FLAGS_RE = re.compile(r" (?:REQUIRED|\(Env:[^)]*\)|Needs:.*|Excludes:.*)$")


def parse_option(spec: str, description: str) -> Option:
    """One option from its name part: `-h,--help`, `--db TEXT`, `--attr TEXT ... REQUIRED`."""
    names_text, _, rest = spec.partition(" ")
    names = names_text.split(",")
    required = False
    # Trailing markers, last first: "Excludes: --a", "Needs: --b", "(Env:X)", "REQUIRED".
    while True:
        match = _FLAGS_RE.search(" " + rest)
        if not match:
            break
        required = required or match.group(0) == " REQUIRED"
        rest = (" " + rest)[:match.start()].strip()
    repeatable = False
    if rest.endswith(" ..."):
        repeatable = True
        rest = rest[:-len(" ...")]
    rest = re.sub(r" x \d+$", "", rest)
    choices_match = re.search(r":\{([^}]*)\}", rest)
    choices = [choice.strip() for choice in choices_match.group(1).split(",")] if choices_match else []
    return Option(names, rest.strip(), choices, required, repeatable, spec, description)


def _parse_help(text: str, path: list[str], where: str):
    lines = text.splitlines()
    usage_index = next((i for i, line in enumerate(lines) if line.startswith("Usage:")), None)
    if usage_index is None:
        raise HelpError(f"{where}: no 'Usage:' line in the help")
    description = " ".join(line.strip() for line in lines[:usage_index] if line.strip())
    usage = lines[usage_index][len("Usage:"):].strip()
    options: list[Option] = []
    positionals: list[Positional] = []
    subcommands: list[tuple[str, str]] = []
    entries, notes = _entries(lines[usage_index + 1:], where)
    for entry in entries:
        if entry.section == "Subcommands":
            subcommands.append((entry.left.split()[0], entry.description))
        elif entry.left.startswith("-"):
            options.append(parse_option(entry.left, entry.description))
        else:
            positionals.append(Positional(entry.left.split()[0], entry.left, entry.description))
    return Command(path, description, usage, options, positionals, [], notes=notes), subcommands


def read_commands(program: str, name: str, path: list[str] | None = None) -> Command:
    """The command tree of `program` (run as `name`) from its help, from `path` down."""
    path = path or []
    if len(path) > MAX_DEPTH:
        raise HelpError(f"{program}: commands nest deeper than {MAX_DEPTH}: {' '.join(path)}")
    where = " ".join([name, *path, "--help"])
    command, subcommands = _parse_help(run_help(program, name, path), path, where)
    for sub_name, summary in subcommands:
        sub = read_commands(program, name, [*path, sub_name])
        sub.summary = summary
        command.commands.append(sub)
    return command


def write_atomically(path: str, text: str) -> None:
    """Replaces `path` by `text`, so that a failed write leaves the old file."""
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    with tempfile.NamedTemporaryFile("w", dir=directory, delete=False, prefix=".tmp.") as out:
        try:
            out.write(text)
            out.close()
            os.replace(out.name, path)
        except BaseException:
            os.unlink(out.name)
            raise

