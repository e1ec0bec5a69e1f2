#!/usr/bin/env python3
"""The generated JSON Schema files agree with pdev check.

For the sample database and for every broken copy of broken_cases.json,
each file of a known kind is validated with its schema (data/schema/<kind>
.schema.json) by Debian's python3-jsonschema, and the verdict must be the
one pdev check gives for the file's shape ("shape_sound" in its --json
report). A file that cannot be read or is not JSON of the database
mapping (duplicate members included) is not sound on either side. The schemas themselves must
be valid draft-07 schemas.
"""

import argparse
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema


def reject_duplicates(pairs):
    names = [name for name, _ in pairs]
    if len(names) != len(set(names)):
        raise ValueError("duplicate member")
    return dict(pairs)


def apply_edit(root, edit):
    path = os.path.join(root, edit["file"])
    if edit.get("delete"):
        # As std::filesystem::remove: a file, or an empty folder.
        os.rmdir(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
    elif edit.get("folder"):
        os.remove(path)
        os.mkdir(path)
    elif "copy" in edit:
        shutil.copyfile(os.path.join(root, edit["copy"]), path)
    elif "write" in edit:
        with open(path, "w", encoding="utf-8") as out:
            out.write(edit["write"])
    else:
        with open(path, encoding="utf-8") as source:
            text = source.read()
        if text.count(edit["replace"]) != 1:
            raise AssertionError("the text to replace does not occur exactly once in " + path)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text.replace(edit["replace"], edit["with"]))


class SchemaAgreement(unittest.TestCase):
    options = None

    @classmethod
    def setUpClass(cls):
        cls.validators = {}
        for name in os.listdir(cls.options.schemas):
            with open(os.path.join(cls.options.schemas, name), encoding="utf-8") as source:
                schema = json.load(source)
            jsonschema.Draft7Validator.check_schema(schema)
            cls.validators[name[: -len(".schema.json")]] = jsonschema.Draft7Validator(schema)
        with open(cls.options.cases, encoding="utf-8") as source:
            cls.cases = json.load(source)

    def schema_verdict(self, root, relative, kind):
        try:
            with open(os.path.join(root, relative), encoding="utf-8") as source:
                document = json.load(source, object_pairs_hook=reject_duplicates)
        except (OSError, ValueError):
            return False
        return not any(True for _ in self.validators[kind].iter_errors(document))

    def check_agreement(self, root, what):
        run = subprocess.run([self.options.tool, "--json", "--db", root, "check"], capture_output=True, text=True)
        self.assertIn(run.returncode, (0, 1), what + ": " + run.stderr)
        report = json.loads(run.stdout)
        for verdict in report["files"]:
            if verdict["kind"] is None:
                continue
            with self.subTest(case=what, file=verdict["file"]):
                self.assertEqual(self.schema_verdict(root, verdict["file"], verdict["kind"]),
                                 verdict["shape_sound"])

    def test_sample_database(self):
        if self.options.shard[0] == 0:
            self.check_agreement(self.options.sample, "sample database")

    def test_broken_copies(self):
        index, count = self.options.shard
        for case in self.cases[index::count]:
            with tempfile.TemporaryDirectory() as folder:
                root = os.path.join(folder, "devdb")
                shutil.copytree(self.options.sample, root)
                for edit in case["edits"]:
                    apply_edit(root, edit)
                self.check_agreement(root, case["name"])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--schemas", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--shard", default="0/1", help="I/N: only every Nth case from the Ith on",
                        type=lambda text: tuple(int(part) for part in text.split("/")))
    options, rest = parser.parse_known_args()
    SchemaAgreement.options = options
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
