#!/usr/bin/env python3
"""Checks the JSON output of every pdev command against its JSON Schema.

Each command listed by `pdev --help` must have docs/schema/<command>.schema.json
and at least one case below; every case's output (and every error case's
output, against error.schema.json) must validate. Run by ctest as

    json_schema_test.py <pdev> <source dir>
"""
import json
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

import jsonschema

TOOL, SOURCE = sys.argv[1], sys.argv[2]
DB = os.path.join(SOURCE, "data", "devdb")
SCHEMAS = os.path.join(SOURCE, "docs", "schema")
GRADE = ["--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION"]
POWER = os.path.join(DB, "helix", "examples", "hx4510_power_0c.json")
SUPPLY = os.path.join(DB, "helix", "supply", "hx4510_supply.json")

work = tempfile.mkdtemp(prefix="pdev-schema-")
atexit.register(shutil.rmtree, work, ignore_errors=True)
TJMAX = os.path.join(work, "tjmax.json")
with open(TJMAX, "w") as f:
    f.write('{"MOLECULES": {"LUT6": {"TJ_100": 1.5, "DEFAULT": 1.0}}}')
VID_OFF = os.path.join(work, "vid_off.json")
with open(VID_OFF, "w") as f:
    f.write('{"unrealistic_total_thermal_power_w": 60, "vid_enabled": false,'
            ' "static_power_w": {"950": {"VCCINT": 13}}}')

CASES = {
    "list": [["list"], ["list", "--config", "helix_prototype"], ["list", "dies"], ["list", "families"],
             ["list", "attributes", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "DSP58"],
             ["list", "voltages", "--device", "hx4510"] + GRADE],
    "category": [["category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "RAMB36",
                  "--attr", "RAM_MODE=TDP"],
                 ["category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"],
                 ["category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "DSP58", "--all"]],
    "tree": [["tree", "--die", "Z1801"]],
    "model-names": [["model-names", "--die", "Z1801"], ["model-names", "--die", "Z1801", "--topcell", "TOP_EDGE"]],
    "vid": [["vid", "--device", "hx4510", "--temperature", "0"] + GRADE],
    "savings": [["savings", "--device", "hx4510", "--temperature", "0", "--power", POWER] + GRADE,
                ["savings", "--device", "hx4510", "--power", VID_OFF] + GRADE],
    "som": [["som", "--die", "Z1801", "--bump", "VCCINT_BUMP", "--es", "--device", "hx4510"] + GRADE],
    "mos": [["mos", "--device", "hx4510", "--vid-voltage", "850"] + GRADE,
            ["mos", "--device", "hx2205", "--restricted"] + GRADE],
    "rail": [["rail", "--device", "hx4510", "--rail", "VCCAUX_PM", "--first-branch"],
             ["rail", "--supply", SUPPLY, "--rail", "VCCINT_PM"]],
    "tjmax": [["tjmax", "--file", TJMAX, "--node", "MOLECULES/LUT6", "--tjmax", "TJ_85"],
              ["tjmax", "--file", os.path.join(DB, "helix", "examples", "helix_tjmax.json"), "--node",
               "TOP_FABRIC/LUT6", "--tjmax", "TJ_100"]],
    "lifespan": [["lifespan"]],
    "check": [["check"]],
    "report": [["report", "--output", os.path.join(work, "report.html")]],
    "diff": [["diff", DB, DB]],
    "help": [["help"], ["help", "vid"]],
}
ERRORS = [
    ["category", "--die", "Z1803", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"],
    ["savings", "--device", "hx4510", "--power", os.path.join(work, "missing.json")] + GRADE,
    ["vdi"],
    ["rail", "--device", "hx4510", "--rail", "VCCAUX_PM", "--path", "X", "--first-branch"],
    ["list", "molecules"],
]


def edited_copy(name, relative, before, after):
    """A copy of the sample database in `work`, with `before` replaced by `after` (once) in one file."""
    root = os.path.join(work, name)
    shutil.copytree(DB, root)
    path = os.path.join(root, relative)
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace(before, after, 1))
    return root


# A copy of the sample database whose ITD slope is a text: a VID question
# stops on it, and its error carries the check's finding.
BROKEN_DB = edited_copy("broken", os.path.join("helix", "ddb_helix_vid_pwr.json"), '"ITD_SLOPE": 2.0',
                        '"ITD_SLOPE": "2.0"')
# A copy whose answers differ from the sample's: a scaler changed, a supply
# tree gone. Diffs with it, and with the broken copy, exit 1 and 2 and still
# write diff's JSON.
CHANGED_DB = edited_copy("changed", os.path.join("helix", "ddb_helix_som_pwr.json"),
                         '"SOM_CORRELATED_MAX_ES": 1.1,', '"SOM_CORRELATED_MAX_ES": 1.2,')
os.remove(os.path.join(CHANGED_DB, "helix", "supply", "hx2205_supply.json"))
DIFFS = [(["diff", DB, CHANGED_DB], 1), (["diff", DB, BROKEN_DB], 2), (["diff", BROKEN_DB, BROKEN_DB], 2)]
DATA_ERRORS = [["vid", "--device", "hx4510", "--speed-grade", "SG_1", "--power-model", "PM_PRODUCTION"]]


def run(args, db=DB):
    result = subprocess.run([TOOL, "--db", db, "--json"] + args, capture_output=True)
    return result.returncode, json.loads(result.stdout.decode("utf-8"))


def load_schema(name):
    with open(os.path.join(SCHEMAS, name)) as f:
        return json.load(f)


# Every schema by its $id, so that one schema's $ref to another resolves.
STORE = {schema["$id"]: schema for schema in map(load_schema, sorted(os.listdir(SCHEMAS)))}


def validator(name):
    schema = load_schema(name + ".schema.json")
    jsonschema.Draft7Validator.check_schema(schema)
    return jsonschema.Draft7Validator(schema, resolver=jsonschema.RefResolver.from_schema(schema, store=STORE))


def main():
    failures = []
    help_text = subprocess.run([TOOL, "--help"], capture_output=True, text=True).stdout
    section = help_text.split("Subcommands:", 1)[-1].split("\n\n", 1)[0]
    commands = re.findall(r"^  (\S+)", section, re.MULTILINE)
    if not commands:
        failures.append("no commands found in `pdev --help`")
    for command in commands:
        if command not in CASES:
            failures.append(f"{command}: no case checks its JSON output")
    for command, cases in CASES.items():
        check = validator(command)
        for args in cases:
            code, output = run(args)
            if code != 0:
                failures.append(f"{' '.join(args)}: exit code {code}: {output}")
                continue
            for error in check.iter_errors(output):
                failures.append(f"{' '.join(args)}: {error.message} at {list(error.absolute_path)}")
    check = validator("diff")
    for args, expected in DIFFS:
        code, output = run(args)
        if code != expected:
            failures.append(f"{' '.join(args)}: exit code {code}, not {expected}")
        for error in check.iter_errors(output):
            failures.append(f"{' '.join(args)}: {error.message} at {list(error.absolute_path)}")
    check = validator("error")
    for args in ERRORS:
        code, output = run(args)
        if code == 0:
            failures.append(f"{' '.join(args)}: exit code 0")
        for error in check.iter_errors(output):
            failures.append(f"{' '.join(args)}: {error.message} at {list(error.absolute_path)}")
    for args in DATA_ERRORS:
        code, output = run(args, BROKEN_DB)
        if code != 1:
            failures.append(f"{' '.join(args)} on broken data: exit code {code}")
        if "finding" not in output.get("error", {}):
            failures.append(f"{' '.join(args)} on broken data: no finding in {output}")
        for error in check.iter_errors(output):
            failures.append(f"{' '.join(args)} on broken data: {error.message} at {list(error.absolute_path)}")
    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(commands)} commands, {sum(len(c) for c in CASES.values()) + len(DIFFS)} outputs, {len(ERRORS) + len(DATA_ERRORS)} errors checked")
    return 1 if failures else 0


sys.exit(main())
