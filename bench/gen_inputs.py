#!/usr/bin/env python3
"""Writes the inputs of the benchmarks, each at three sizes.

    gen_inputs.py OUT_DIR [--tiny]

OUT_DIR/load/        data sets for the loading benchmarks
    category_{s,m,l}.json   category data of a die model: 20 / 200 / 2,000
                            categories, 20 topcells, 2,000 / 20,000 / 200,000
                            molecule entries (the large one about 40 MB)
    wide_{s,m,l}.json       one object of 1,000 / 10,000 / 100,000 float
                            leaves with distinct names
OUT_DIR/db/          a device database, family "fam"
    hier_categories.json    every category and molecule name used below
    fam/ddb_fam_{som,mos,vid}_pwr.json
                            SOM data of every die, MOS data, and VID data of
                            device "dev1" with 16 VID voltages and 32
                            package rails
    fam/supply/dev1_supply.json
                            the supply tree of "dev1": one rail
    fam/micro/model/cfg.json
                            the model configuration: one die per die model,
                            with the model names of every topcell it lists
    fam/micro/<die>/<model>.category.json
                            die models of 1,000 / 10,000 / 100,000 molecule
                            definitions, plain (PLAIN_*) and attribute
                            dependent (ATTR_*), and 50 die models of 10,000
                            definitions each (SEQ_01 .. SEQ_50) that share
                            the category hierarchy but not the molecules
OUT_DIR/check_{5,15,50}/
                     databases of the first 5, 15 and 50 SEQ die models
                     (their files hard links into db/), each with its own
                     category table and the same family data sets: the
                     inputs of `pdev check` at three sizes
OUT_DIR/manifest.json  sizes and expected figures the benchmarks check

--tiny writes the same files and names with a few hundred entries each, for
the smoke run that only proves every benchmark still builds, runs and
checks its answers (seconds, not minutes).

The output depends only on the arguments (no randomness), so that two runs
measure the same bytes. A molecule definition is one molecule entry under a
topcell of a LEAF_CATEGORY; an attribute-dependent one carries an attribute
tree of two attributes with two values each (four combinations).
"""

import json
import os
import shutil
import sys

INDENT = "    "
ROOTS = 4  # root categories (all of them default)
FANOUT = 12  # child categories per category
TOPCELLS = 20
WORDS = ["LUT6", "FDRE", "CARRY8", "RAMB36", "URAM288", "DSP58", "BUFGCE", "MMCM", "HPIO", "XPIO",
         "GTYE5", "PCIE5", "SRL16", "MUXF7", "PLL_CLK", "NOC_NMU"]
AREAS = ["FABRIC", "MEMORY", "CLOCKING", "IO", "SERDES", "NOC", "DSP", "CONFIG"]


def category_name(i):
    return "PE_%s_%04d" % (AREAS[i % len(AREAS)], i)


def topcell_name(t):
    return "TOP_%s_%02d" % (AREAS[t % len(AREAS)], t)


def molecule_name(prefix, m):
    return "%s%s_%05d" % (prefix, WORDS[m % len(WORDS)], m)


def parent_of(i):
    """Parent index of category i (None for a root). Independent of the total,
    so a category keeps one parent in every die model."""
    return None if i < ROOTS else (i - ROOTS) // FANOUT


def q(name):
    return '"' + name + '"'


class DIE_MODEL:
    """Category data of one die model.

    entries      molecule definitions to write (one entry per topcell,
                 molecule and category)
    categories   categories in the hierarchy
    attr_every   every attr_every-th molecule is attribute dependent, its
                 definition split over two categories (0: none; 1: all)
    """

    def __init__(self, entries, categories, attr_every, molecule_prefix=""):
        self.categories = categories
        children = {i: [] for i in range(categories)}
        for i in range(ROOTS, categories):
            children[parent_of(i)].append(i)
        self.children = children
        self.leaves = [i for i in range(categories) if not children[i]]
        leaves = len(self.leaves)
        # definitions per topcell and leaf: plain molecules take one entry,
        # attribute-dependent ones two (their combinations split in two)
        per_topcell = entries // TOPCELLS
        self.definitions = {}  # leaf index -> topcell -> [(molecule, attribute value or None)]
        self.names = set()
        self.entry_count = 0
        self.attr_molecules = 0
        self.plain_molecules = 0
        m = 0
        made = 0
        while made < per_topcell:
            name = molecule_name(molecule_prefix, m)
            attr = attr_every != 0 and m % attr_every == 0
            if attr and made + 2 > per_topcell:
                attr = False
            self.names.add(name)
            for t in range(TOPCELLS):
                first = (m * 31 + t * 17) % leaves
                if attr:
                    self._add(first, t, name, "SDP")
                    self._add((first + 1) % leaves, t, name, "TDP")
                else:
                    self._add(first, t, name, None)
            if attr:
                self.attr_molecules += 1
            else:
                self.plain_molecules += 1
            made += 2 if attr else 1
            m += 1
        # every leaf category must list something
        for leaf in range(leaves):
            if leaf not in self.definitions:
                raise SystemExit("gen_inputs: leaf category %d of %d has no molecules; use more entries"
                                 % (leaf, leaves))
        self.molecule_count = m
        self.prefix = molecule_prefix

    def path(self, leaf_index, molecule):
        """Category names from the root down to leaf category `leaf_index`,
        then the molecule."""
        names = []
        c = self.leaves[leaf_index]
        while c is not None:
            names.append(category_name(c))
            c = parent_of(c)
        return list(reversed(names)) + [molecule]

    def samples(self, molecule_prefix):
        """A few (topcell, molecule, attributes, expected path) lookups."""
        out = []
        leaves = len(self.leaves)
        for m in sorted({0, 1, 2, self.molecule_count // 2, self.molecule_count - 1}):
            if m < 0 or m >= self.molecule_count:
                continue
            name = molecule_name(molecule_prefix, m)
            t = (m * 7) % TOPCELLS
            first = (m * 31 + t * 17) % leaves
            entry = self.definitions[first][t]
            mode = next(mode for molecule, mode in entry if molecule == name)
            if mode is None:
                out.append({"topcell": topcell_name(t), "molecule": name, "attributes": {},
                            "path": self.path(first, name)})
            else:
                for value, leaf in (("SDP", first), ("TDP", (first + 1) % leaves)):
                    out.append({"topcell": topcell_name(t), "molecule": name,
                                "attributes": {"MODE": value, "WIDTH": "W36"}, "path": self.path(leaf, name)})
        return out

    def _add(self, leaf, topcell, molecule, mode):
        self.definitions.setdefault(leaf, {}).setdefault(topcell, []).append((molecule, mode))
        self.entry_count += 1

    def text(self):
        out = ["{\n", INDENT, q("CATEGORY_DEFAULTS"), ": {",
               ", ".join(q(category_name(i)) + ': ""' for i in range(ROOTS)), "},\n",
               INDENT, q("CATEGORY_HIERARCHY"), ": {\n",
               INDENT * 2, q("ROOT_CATEGORY"), ": {",
               ", ".join(q(category_name(i)) + ': ""' for i in range(ROOTS)), "}"]
        leaf_index = {c: k for k, c in enumerate(self.leaves)}
        i2 = INDENT * 2
        i3, i4, i5, i6, i7, i8, i9 = (INDENT * n for n in range(3, 10))
        for c in range(self.categories):
            out.append(",\n" + i2 + q(category_name(c)) + ": {")
            if self.children[c]:
                out.append(", ".join(q(category_name(k)) + ': ""' for k in self.children[c]))
                out.append("}")
                continue
            out.append("\n" + i3 + q("LEAF_CATEGORY") + ": {")
            per_topcell = self.definitions[leaf_index[c]]
            first_topcell = True
            for t in sorted(per_topcell):
                out.append(("\n" if first_topcell else ",\n") + i4 + q(topcell_name(t)) + ": {")
                first_topcell = False
                first = True
                for molecule, mode in per_topcell[t]:
                    out.append(("\n" if first else ",\n") + i5 + q(molecule) + ": ")
                    first = False
                    if mode is None:
                        out.append('""')
                    else:
                        out.append("{\n" + i6 + '"MODE": {\n' + i7 + q(mode) + ": {\n" + i8 +
                                   '"WIDTH": {\n' + i9 + '"W18": "",\n' + i9 + '"W36": ""\n' + i8 +
                                   "}\n" + i7 + "}\n" + i6 + "}\n" + i5 + "}")
                out.append("\n" + i4 + "}")
            out.append("\n" + i3 + "}\n" + i2 + "}")
        out.append("\n" + INDENT + "}\n}\n")
        return "".join(out)

    def category_names(self):
        return [category_name(i) for i in range(self.categories)]


def wide_table(leaves):
    # Distinct names of varied length; values exactly representable as floats.
    out = ["{\n"]
    for i in range(leaves):
        name = "%s_%s_%06d" % (AREAS[i % len(AREAS)], WORDS[(i // 8) % len(WORDS)], i)
        value = (i % 4096) * 0.25 - 100.0
        out.append("%s%s: %s%s\n" % (INDENT, q(name), repr(value), "," if i + 1 < leaves else ""))
    out.append("}\n")
    return "".join(out), sum((i % 4096) * 0.25 - 100.0 for i in range(leaves))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


def shape(model, path):
    return {
        "path": path,
        "bytes": os.path.getsize(path),
        "categories": model.categories,
        "topcells": TOPCELLS,
        "entries": model.entry_count,
        "molecules": model.molecule_count,
        "plain_molecules": model.plain_molecules,
        "attr_molecules": model.attr_molecules,
    }


# Entries and categories of each input at the two scales.
FULL = {
    "load_category": ((200000 // 100, 2000 // 100), (200000 // 10, 2000 // 10), (200000, 2000)),
    "load_wide": (1000, 10000, 100000),
    "die_entries": (1000, 10000, 100000),
    "seq": (10000, 100),
}
TINY = {
    "load_category": ((200, 20), (400, 20), (800, 20)),
    "load_wide": (100, 200, 400),
    "die_entries": (100, 200, 400),
    "seq": (100, 16),
}
SEQ_MODELS = 50
CHECK_SIZES = (5, 15, 50)  # SEQ die models in each `pdev check` database


def link_or_copy(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.exists(target):
        os.remove(target)
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def som_text(dies):
    """SOM data for every die of `dies`: one die bump with its scalers, for
    the speed grade and power model of the VID data, so that every die a
    model configuration names has SOM data."""
    per_die = {
        "SOM_SIMULATED_MAX": {"VCCINT_BUMP": {"SG1": {"PM1": 1.2}}},
        "SOM_CORRELATED_MAX": {"VCCINT_BUMP": {"SG1": {"PM1": 0.9}}},
        "SOM_CORRELATED_MAX_ES": 1.1,
        "SOM_MAX_TO_TYPICAL": {"SG1": {"PM1": 0.5}},
    }
    return json.dumps({"SOM": {die: per_die for die in sorted(dies)}}, indent=1) + "\n"


def tree_bytes(root):
    total = 0
    for folder, _, files in os.walk(root):
        total += sum(os.path.getsize(os.path.join(folder, f)) for f in files)
    return total


def main():
    args = sys.argv[1:]
    tiny = "--tiny" in args
    args = [a for a in args if a != "--tiny"]
    if len(args) != 1:
        raise SystemExit("usage: gen_inputs.py OUT_DIR [--tiny]")
    out = os.path.abspath(args[0])
    sizes = TINY if tiny else FULL
    manifest = {"scale": "tiny" if tiny else "full", "load": {},
                "db": {"root": os.path.join(out, "db"), "dies": {}}, "check": {}}

    # Loading: category data and wide tables at three sizes.
    for size, (entries, categories) in zip("sml", sizes["load_category"]):
        model = DIE_MODEL(entries, categories, 3)
        path = os.path.join(out, "load", "category_%s.json" % size)
        write(path, model.text())
        manifest["load"]["category_" + size] = shape(model, path)
    for size, leaves in zip("sml", sizes["load_wide"]):
        text, total = wide_table(leaves)
        path = os.path.join(out, "load", "wide_%s.json" % size)
        write(path, text)
        manifest["load"]["wide_" + size] = {"path": path, "bytes": len(text), "leaves": leaves,
                                            "sum": total}

    # The database.
    db = os.path.join(out, "db")
    names = set()
    config = {}
    dies = manifest["db"]["dies"]
    seq_names = []  # per SEQ die model: its category and molecule names

    def add_die(die, model_id, model):
        path = os.path.join(db, "fam", "micro", die, model_id + ".category.json")
        write(path, model.text())
        names.update(model.category_names())
        names.update(model.names)
        config[die] = {die: {"CATEGORY_MODEL_TYPE": model_id}}
        # Every topcell the category data list molecules for has its model
        # names, as pdev check requires.
        for t in sorted({t for per_topcell in model.definitions.values() for t in per_topcell}):
            name = topcell_name(t).lower()
            config[die][topcell_name(t)] = {"STATIC_MODEL": name + "_static", "DYNAMIC_MODEL": name + "_dynamic",
                                            "SUPPLY_MAP": name + "_supply"}
        info = shape(model, path)
        info["model_id"] = model_id
        info["samples"] = model.samples(model.prefix)
        info["definitions"] = model.entry_count
        dies[die] = info
        return info

    for label, entries in zip(("1K", "10K", "100K"), sizes["die_entries"]):
        categories = max(16, entries // 100)
        add_die("ZPLAIN_" + label, "plain_" + label.lower(), DIE_MODEL(entries, categories, 0))
        add_die("ZATTR_" + label, "attr_" + label.lower(), DIE_MODEL(entries, categories, 1))
    seq_entries, seq_categories = sizes["seq"]
    for k in range(1, SEQ_MODELS + 1):
        model = DIE_MODEL(seq_entries, seq_categories, 5, "S%02d_" % k)
        add_die("ZSEQ_%02d" % k, "seq_%02d" % k, model)
        seq_names.append(set(model.category_names()) | model.names)
    write(os.path.join(db, "fam", "micro", "model", "cfg.json"), json.dumps(config, indent=1) + "\n")

    categories = {name: "User name of " + name for name in sorted(names)}
    write(os.path.join(db, "hier_categories.json"), json.dumps(categories, indent=1) + "\n")

    # VID: 16 voltages 700..1075 mV (default 850, scaler 1.0), 32 package
    # rails with sigma factors, a correlation factor per voltage.
    voltages = [700 + 25 * k for k in range(16)]
    rails = ["RAIL_%02d" % r for r in range(32)]
    vid = {
        "VID_SCALERS": {"dev1": {"SG1": {"PM1": {"%dMV" % v: (1.0 if v == 850 else round(0.5 + v / 1700.0, 4))
                                                 for v in voltages}}}},
        # A slope that keeps every boosted voltage below the next one down to
        # -40 C (700 mV: 200 mV of headroom x 65 degrees x 1/1000 = 13 mV),
        # as pdev check requires.
        "ITD": {"dev1": {"ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": 1.0}},
    }
    mos = {"MOS": {
        "MOS_SUPPORTED": 1,
        "MOS_DEVICES": {"dev1": 1},
        "MOS_SIGMA_FACTOR": {"dev1": {r: round(0.05 + 0.01 * k, 3) for k, r in enumerate(rails)}},
        "MOS_CORRELATION_FACTOR": {"dev1": {"SG1": {"PM1": dict(
            [("%dMV" % v, round(0.5 + 0.02 * k, 3)) for k, v in enumerate(voltages)] + [("DEFAULT", 0.5)])}}},
    }}
    family_files = {
        "ddb_fam_vid_pwr.json": json.dumps(vid, indent=1) + "\n",
        "ddb_fam_mos_pwr.json": json.dumps(mos, indent=1) + "\n",
        # Every device has a supply tree, as pdev check expects.
        "supply/dev1_supply.json": json.dumps(
            {"SUPPLY_MAP": {"VCCINT_PM": {"RAIL_MICRO_TREE": {"DIE_RAIL": "VCCINT_BUMP", "REGULATOR": 1}}}},
            indent=1) + "\n",
    }
    for name, text in family_files.items():
        write(os.path.join(db, "fam", name), text)
    write(os.path.join(db, "fam", "ddb_fam_som_pwr.json"), som_text(config))
    manifest["db"]["vid_voltages_mv"] = voltages
    manifest["db"]["rails"] = rails

    # `pdev check` inputs: the first n SEQ die models as a database of their own.
    for n in CHECK_SIZES:
        root = os.path.join(out, "check_%d" % n)
        check_config = {}
        check_names = set()
        for k in range(1, n + 1):
            die, model_id = "ZSEQ_%02d" % k, "seq_%02d" % k
            relative = os.path.join("fam", "micro", die, model_id + ".category.json")
            link_or_copy(os.path.join(db, relative), os.path.join(root, relative))
            check_config[die] = config[die]
            check_names |= seq_names[k - 1]
        write(os.path.join(root, "fam", "micro", "model", "cfg.json"), json.dumps(check_config, indent=1) + "\n")
        write(os.path.join(root, "hier_categories.json"),
              json.dumps({name: "User name of " + name for name in sorted(check_names)}, indent=1) + "\n")
        for name, text in family_files.items():
            write(os.path.join(root, "fam", name), text)
        write(os.path.join(root, "fam", "ddb_fam_som_pwr.json"), som_text(check_config))
        manifest["check"][str(n)] = {"root": root, "die_models": n, "bytes": tree_bytes(root),
                                     "definitions": n * dies["ZSEQ_01"]["definitions"]}

    write(os.path.join(out, "manifest.json"), json.dumps(manifest, indent=1) + "\n")


if __name__ == "__main__":
    main()
