#!/usr/bin/env python3
"""Writes the bash completion of a command-line program from its own help.

    gen_bash_completion.py PROGRAM OUTPUT [--name NAME]

PROGRAM is run as NAME (default: its file name) with `--help`, and so is
every command it lists, recursively (tool_help.py reads the help). The
script completes command names, then the options of the command typed so
far; after an option that takes a value, the value's choices when the help
lists them, else file names. It needs bash only, not the bash-completion
package. OUTPUT is replaced only once the whole script is written.
"""

from __future__ import annotations

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_help  # noqa: E402


def quote(word: str) -> str:
    """`word` as one bash word, in single quotes."""
    return "'" + word.replace("'", "'\\''") + "'"


def words(items) -> str:
    return " ".join(quote(item) for item in items)


def case_arm(pattern: str, body: str) -> str:
    return f"    {pattern}) {body} ;;"


def render(root: tool_help.Command, name: str) -> str:
    fn = "_" + re.sub(r"\W", "_", name)
    commands = list(root.walk())
    key = lambda command: quote(" ".join(command.path))  # noqa: E731

    command_arms = [case_arm(key(c), f"printf '%s\\n' {words(s.path[-1] for s in c.commands)}")
                    for c in commands if c.commands]
    option_arms = [case_arm(key(c), f"printf '%s\\n' {words(n for o in c.options for n in o.names)}")
                   for c in commands if c.options]
    value_arms = []
    for command in commands:
        for option in command.options:
            if not option.takes_value:
                continue
            patterns = "|".join(quote(" ".join(command.path) + "|" + n) for n in option.names)
            body = f"printf '%s\\n' {words(option.choices)}; return 0" if option.choices else "return 0"
            value_arms.append(case_arm(patterns, body))
    positional_arms = [case_arm(key(c), "return 0") for c in commands if c.positionals]

    def block(arms):
        return "\n".join(arms) if arms else "    *) ;;"

    return f"""\
# bash completion of {name}, generated from its own help by
# scripts/gen_bash_completion.py; do not edit. Command paths are the command
# words typed so far, separated by spaces ('' for {name} itself).

# The commands under a command path, one a line.
{fn}_commands() {{
  case "$1" in
{block(command_arms)}
  esac
}}

# The options of a command path, one a line.
{fn}_options() {{
  case "$1" in
{block(option_arms)}
  esac
}}

# Succeeds when option $2 of command path $1 takes a value; prints the
# value's choices, one a line, when there is a fixed set.
{fn}_value() {{
  case "$1|$2" in
{block(value_arms)}
  esac
  return 1
}}

# Succeeds when command path $1 takes positional arguments.
{fn}_positionals() {{
  case "$1" in
{block(positional_arms)}
  esac
  return 1
}}

# The words of $1 (one a line) that begin with $2. Compared as plain text,
# never expanded, whatever the words hold.
{fn}_reply() {{
  local word
  COMPREPLY=()
  while IFS= read -r word; do
    if [[ -n "$word" && "$word" == "$2"* ]]; then COMPREPLY+=("$word"); fi
  done <<<"$1"
}}

{fn}_files() {{
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}}

{fn}() {{
  local cur="${{COMP_WORDS[COMP_CWORD]}}" path="" word option="" i
  COMPREPLY=()
  # Walk the words before the cursor: a command name extends the path, an
  # option that takes a value consumes the next word ("--opt value", or
  # "--opt = value" as bash splits "--opt=value").
  # Command names are matched as whole lines of the list without a pipe into
  # `grep -q`: its early exit would make the list's printf fail with SIGPIPE,
  # which fails the test under `set -o pipefail` (a user's shell may set it).
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="${{COMP_WORDS[i]}}"
    if [[ -n "$option" ]]; then
      if [[ "$word" == "=" ]]; then continue; fi
      option=""
      continue
    fi
    if [[ "$word" == -* ]]; then
      if {fn}_value "$path" "$word" >/dev/null; then option="$word"; fi
    elif [[ $'\n'"$({fn}_commands "$path")"$'\n' == *$'\n'"$word"$'\n'* ]]; then
      path="${{path:+$path }}$word"
    fi
  done
  if [[ "$cur" == "=" && -n "$option" ]]; then cur=""; fi
  if [[ -n "$option" ]]; then
    local choices
    choices="$({fn}_value "$path" "$option")"
    if [[ -n "$choices" ]]; then
      {fn}_reply "$choices" "$cur"
    else
      {fn}_files "$cur"
    fi
  elif [[ "$cur" == -* ]]; then
    {fn}_reply "$({fn}_options "$path")" "$cur"
  elif [[ -n "$({fn}_commands "$path")" ]]; then
    {fn}_reply "$({fn}_commands "$path")" "$cur"
  elif {fn}_positionals "$path"; then
    {fn}_files "$cur"
  else
    {fn}_reply "$({fn}_options "$path")" "$cur"
  fi
  return 0
}}

complete -F {fn} {name}
"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("output")
    parser.add_argument("--name", help="the program's name as users type it (default: its file name)")
    args = parser.parse_args()
    name = args.name or os.path.basename(args.program)
    try:
        root = tool_help.read_commands(os.path.abspath(args.program), name)
    except tool_help.HelpError as error:
        print(f"gen_bash_completion: {error}", file=sys.stderr)
        return 1
    tool_help.write_atomically(args.output, render(root, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
