"""The category questions of the C++ test of every door (api.category_doors),
asked again through the Python module: by names on the Family, by names and
by keys on the DieModel, and through molecule_categories, each answer equal
to the one that test read from the JSON."""

import os
import pathlib

import pytest

import pdev

DOORS = pathlib.Path(os.environ.get("PDEV_DOORS_DIR", "/nonexistent"))


def answers():
    rows = []
    for line in (DOORS / "answers.tsv").read_text(encoding="utf-8").splitlines():
        die, topcell, molecule, attributes, path = line.split("\t")
        pairs = dict(pair.split("=", 1) for pair in attributes.split(",")) if attributes else {}
        rows.append((die, topcell, molecule, pairs, path.split(">")))
    return rows


@pytest.fixture(scope="module")
def family():
    if not (DOORS / "answers.tsv").exists():
        pytest.fail(f"no answers in {DOORS}: run the api.category_doors test first")
    return pdev.Database(str(DOORS / "devdb")).family("helix")


def test_every_door_of_the_module_gives_the_answer_of_the_data(family):
    rows = answers()
    assert len(rows) > 100
    die_models = {}
    for die, topcell, molecule, attributes, path in rows:
        by_name = family.category(die, topcell, molecule, attributes)
        assert [c.name for c in by_name.path] == path, (die, topcell, molecule, attributes)
        assert by_name.category.name == path[-2]
        die_model = die_models.setdefault(die, family.die_model(die))
        assert die_model.category(topcell, molecule, attributes) == by_name
        keys = [(family.key(a), family.key(v)) for a, v in attributes.items()]
        assert die_model.category(family.key(topcell), family.key(molecule), keys) == by_name
        definitions = family.molecule_categories(die, topcell, molecule).definitions
        assert any(dict(d.attributes) == attributes and d.path == by_name for d in definitions)
