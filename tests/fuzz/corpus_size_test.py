#!/usr/bin/env python3
"""Checks that the committed fuzz inputs (fuzz/corpus and fuzz/seeds) stay
within the limits that scripts/fuzz-targets.sh states, and that every
corpus folder is a target's. Run by ctest as

    corpus_size_test.py <source dir>
"""
import os
import re
import sys

SOURCE = sys.argv[1]
with open(os.path.join(SOURCE, "scripts", "fuzz-targets.sh")) as f:
    settings = f.read()


def setting(name):
    return int(re.search(rf"^{name}=(\d+)$", settings, re.MULTILINE).group(1))


targets = set(re.search(r"^fuzz_targets=\(([^)]*)\)", settings, re.MULTILINE).group(1).split())
files = size = 0
failures = []
for folder in ("corpus", "seeds"):
    top = os.path.join(SOURCE, "fuzz", folder)
    for name in sorted(os.listdir(top)):
        if name not in targets:
            failures.append(f"fuzz/{folder}/{name} is no target's (targets: {' '.join(sorted(targets))})")
        for root, _, names in os.walk(os.path.join(top, name)):
            for each in names:
                files += 1
                size += os.path.getsize(os.path.join(root, each))
if size > setting("corpus_limit_bytes"):
    failures.append(f"the fuzz inputs hold {size} bytes, more than {setting('corpus_limit_bytes')}: "
                    "run scripts/minimize-corpus")
if files > setting("corpus_limit_files"):
    failures.append(f"the fuzz inputs are {files} files, more than {setting('corpus_limit_files')}: "
                    "run scripts/minimize-corpus")
for failure in failures:
    print("FAIL " + failure)
print(f"fuzz inputs: {files} files, {size} bytes")
sys.exit(1 if failures else 0)
