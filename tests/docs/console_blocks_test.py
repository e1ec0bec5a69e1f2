#!/usr/bin/env python3
"""Runs every `$ pdev ...` line of the ```console blocks of a page of the docs
on the sample database and compares what the tool writes (stderr, then
stdout) with the lines the page shows under it. The sample database's folder
is shown as ~/pdev/data/devdb. Run by ctest as

    console_blocks_test.py <pdev> <source dir> <page>
"""
import os
import shlex
import subprocess
import sys

TOOL, SOURCE, PAGE = sys.argv[1], sys.argv[2], sys.argv[3]
DB = os.path.join(SOURCE, "data", "devdb")
SHOWN_DB = "~/pdev/data/devdb"


def examples(text):
    """(command arguments, expected output) of every console example."""
    found, block, command, expected = [], False, None, []
    for line in text.split("\n"):
        if line == "```console":
            block = True
        elif block and line == "```":
            if command is not None:
                found.append((command, "\n".join(expected)))
            block, command, expected = False, None, []
        elif block and line.startswith("$ pdev"):
            if command is not None:
                found.append((command, "\n".join(expected)))
            command, expected = shlex.split(line[len("$ pdev"):]), []
        elif block:
            expected.append(line)
    return found


def main():
    with open(PAGE) as f:
        cases = examples(f.read())
    failures = 0
    for args, expected in cases:
        run = subprocess.run([TOOL, "--db", DB] + args, capture_output=True, text=True, cwd=SOURCE)
        shown = (run.stderr + run.stdout).replace(os.path.realpath(DB), SHOWN_DB).rstrip("\n")
        if shown != expected:
            failures += 1
            print(f"FAIL $ pdev {' '.join(args)}\n--- the page shows\n{expected}\n--- the tool writes\n{shown}\n")
    print(f"{len(cases)} examples of {os.path.basename(PAGE)} run, {failures} differ")
    return 1 if failures or not cases else 0


sys.exit(main())
