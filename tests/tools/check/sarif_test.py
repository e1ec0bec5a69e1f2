#!/usr/bin/env python3
"""pdev check --format sarif: a valid SARIF 2.1.0 log that says what --json says.

Every log is validated with the SARIF 2.1.0 JSON Schema (tests/third_party/
sarif) by Debian's python3-jsonschema. For the sample database and for every
broken copy of broken_cases.json the log's results must be the --json
report's findings, one for one and in order: rule, level, file (its URI
resolved against SRCROOT, the database root), line, column (counted in code
points where --json counts bytes), key path, expected and found. Names and
lines beyond ASCII and --strict have a copy of their own.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from schema_agreement_test import apply_edit  # noqa: E402


class SarifLog(unittest.TestCase):
    options = None

    @classmethod
    def setUpClass(cls):
        with open(cls.options.schema, encoding="utf-8") as source:
            schema = json.load(source)
        jsonschema.Draft202012Validator.check_schema(schema)
        cls.validator = jsonschema.Draft202012Validator(schema)
        with open(cls.options.cases, encoding="utf-8") as source:
            cls.cases = json.load(source)

    def pdev(self, root, *args):
        return subprocess.run([self.options.tool, "--db", root, *args], capture_output=True, text=True)

    def sarif(self, root, *args):
        run = self.pdev(root, "check", "--format", "sarif", *args)
        self.assertIn(run.returncode, (0, 1), run.stderr)
        log = json.loads(run.stdout)
        errors = [f"{'/'.join(map(str, error.absolute_path))}: {error.message}"
                  for error in self.validator.iter_errors(log)]
        self.assertEqual(errors, [], "not a valid SARIF 2.1.0 log")
        self.assertEqual(len(log["runs"]), 1)
        return run.returncode, log["runs"][0]

    def check_agreement(self, root, what, *args):
        returncode, run = self.sarif(root, *args)
        report_run = self.pdev(root, "--json", "check", *args)
        report = json.loads(report_run.stdout)
        self.assertEqual(returncode, report_run.returncode, what)

        base = run["originalUriBaseIds"]["SRCROOT"]["uri"]
        self.assertTrue(base.startswith("file:///") and base.endswith("/"), base)
        base_path = urllib.parse.unquote(urllib.parse.urlparse(base).path)
        self.assertEqual(base_path, os.path.realpath(root) + "/", what)

        rules = run["tool"]["driver"]["rules"]
        self.assertEqual(len({rule["id"] for rule in rules}), len(rules), "rule ids repeat")
        self.assertEqual(run["properties"]["sound"], report["sound"], what)

        results, findings = run["results"], report["findings"]
        self.assertEqual([r["ruleId"] for r in results], [f["rule"] for f in findings], what)
        for result, finding in zip(results, findings):
            with self.subTest(case=what, rule=finding["rule"], file=finding["file"], line=finding["line"]):
                self.assertEqual(rules[result["ruleIndex"]]["id"], result["ruleId"])
                level = "error" if finding["severity"] == "error" or "--strict" in args else "warning"
                self.assertEqual(result["level"], level)
                self.assertTrue(result["message"]["text"].startswith(finding["message"]))
                [location] = result["locations"]
                artifact = location["physicalLocation"]["artifactLocation"]
                self.assertEqual(artifact["uriBaseId"], "SRCROOT")
                resolved = urllib.parse.unquote(urllib.parse.urljoin(base, artifact["uri"])[len("file://"):])
                self.assertEqual(os.path.normpath(resolved), os.path.normpath(os.path.join(base_path, finding["file"])))
                region = location["physicalLocation"].get("region")
                if finding["line"] == 0:
                    self.assertIsNone(region)
                else:
                    self.assertEqual(region["startLine"], finding["line"])
                    self.assertEqual(region["startColumn"], code_points_before(
                        os.path.join(root, finding["file"]), finding["line"], finding["column"]) + 1)
                if finding["path"]:
                    self.assertEqual(location["logicalLocations"], [{"fullyQualifiedName": finding["path"]}])
                else:
                    self.assertNotIn("logicalLocations", location)
                properties = result.get("properties", {})
                for key, name in (("expected", "expected"), ("found", "found"), ("did_you_mean", "didYouMean")):
                    self.assertEqual(properties.get(name, ""), finding[key])
        return run

    def broken_copy(self, folder, edits):
        root = os.path.join(folder, "devdb")
        shutil.copytree(self.options.sample, root)
        for edit in edits:
            apply_edit(root, edit)
        return root

    def test_sample_database(self):
        run = self.check_agreement(self.options.sample, "sample database")
        self.assertEqual(run["results"], [])
        driver = run["tool"]["driver"]
        self.assertEqual(driver["name"], "pdev")
        self.assertTrue(all(rule["shortDescription"]["text"] for rule in driver["rules"]))

    def test_broken_copies(self):
        for case in self.cases:
            with tempfile.TemporaryDirectory() as folder:
                self.check_agreement(self.broken_copy(folder, case["edits"]), case["name"])

    # A finding after UTF-8 on its line (its column in code points is not its
    # byte column), a file whose name needs percent-encoding, and --strict,
    # which makes the warning of that file an error.
    def test_names_and_lines_beyond_ascii(self):
        edits = [{"file": "helix/ddb_helix_som_pwr.json", "replace": '{\n  "SOM"',
                  "with": '{"$schema": "é-ü.json", "BOGUS": 1,\n  "SOM"'},
                 {"file": "helix/notes on é#1.json", "write": "{}"}]
        with tempfile.TemporaryDirectory(prefix="pdev sarif ") as folder:
            root = self.broken_copy(folder, edits)
            for args in [(), ("--strict",)]:
                run = self.check_agreement(root, "beyond ASCII", *args)
                by_rule = {result["ruleId"]: result for result in run["results"]}
                member = by_rule["shape.unknown-member"]["locations"][0]["physicalLocation"]
                self.assertEqual(member["region"], {"startLine": 1, "startColumn": 25})
                unknown = by_rule["file.unknown"]
                self.assertEqual(unknown["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
                                 "helix/notes%20on%20%C3%A9%231.json")
                self.assertEqual(unknown["level"], "error" if args else "warning")

    def test_json_and_sarif_are_two_outputs(self):
        run = self.pdev(self.options.sample, "--json", "check", "--format", "sarif")
        self.assertEqual(run.returncode, 2)
        error = json.loads(run.stdout)["error"]
        self.assertEqual(error["type"], "command_line")
        self.assertIn("--json and --format sarif are two different outputs", error["message"])


def code_points_before(path, line, column):
    with open(path, "rb") as source:
        text = source.read().split(b"\n")[line - 1]
    return len(text[: column - 1].decode("utf-8")) + max(0, column - 1 - len(text))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--cases", required=True)
    options, rest = parser.parse_known_args()
    SarifLog.options = options
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
