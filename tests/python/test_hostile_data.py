"""A category hierarchy deeper than a category tree may be, and one exactly
as deep: category_tree answers the one, nested, and refuses the other with a
DataError naming the bound; neither crashes the interpreter. A hierarchy
100,000 categories wide and a molecule of 200,000 attribute values answer
their questions and trees in bounded time."""

import json
import time

import pytest

import pdev
from conftest import SAMPLE_DATABASE, copy_sample

BOUND = 256  # pdev::max_category_tree_depth


def chain_die_model(depth: int) -> str:
    """Category data whose `depth` categories each list the next, the last
    listing one molecule; written flat, one definition per category."""
    hierarchy = {"ROOT_CATEGORY": {"L1": ""}}
    for level in range(1, depth):
        hierarchy[f"L{level}"] = {f"L{level + 1}": ""}
    hierarchy[f"L{depth}"] = {"LEAF_CATEGORY": {"TOP_FABRIC": {"CHAIN_MOLECULE": ""}}}
    return json.dumps({"CATEGORY_DEFAULTS": {"L1": ""}, "CATEGORY_HIERARCHY": hierarchy})


@pytest.fixture(scope="module")
def family(tmp_path_factory):
    dies = {"ZBOUND": BOUND, "ZDEEP": 100_000}
    wide, values = 100_000, 200_000
    configuration = json.loads((SAMPLE_DATABASE / "helix/micro/model/helix_production.json").read_text())
    categories = json.loads((SAMPLE_DATABASE / "hier_categories.json").read_text())
    changes = {}
    for die, depth in dies.items():
        configuration[die] = {die: {"CATEGORY_MODEL_TYPE": "chain_r1"},
                              "TOP_FABRIC": {"STATIC_MODEL": "s", "DYNAMIC_MODEL": "d", "SUPPLY_MAP": "m"}}
        changes[f"helix/micro/{die}/chain_r1.category.json"] = chain_die_model(depth)
    categories.update({f"L{level}": f"Level {level}" for level in range(1, max(dies.values()) + 1)})
    categories["CHAIN_MOLECULE"] = "The chain's molecule"
    hierarchy = {"ROOT_CATEGORY": {"WIDE_ROOT": ""}, "WIDE_ROOT": {f"W{i}": "" for i in range(wide)}}
    hierarchy.update({f"W{i}": {"LEAF_CATEGORY": {"TOP_FABRIC": {f"WM{i}": ""}}} for i in range(wide)})
    valued = {"V_ROOT": {"LEAF_CATEGORY": {"TOP_FABRIC": {"VALUED": {"MODE": {f"V{v}": "" for v in range(values)}}}}}}
    models = {"ZWIDE": {"CATEGORY_DEFAULTS": {"WIDE_ROOT": ""}, "CATEGORY_HIERARCHY": hierarchy},
              "ZVALUES": {"CATEGORY_DEFAULTS": {"V_ROOT": ""},
                          "CATEGORY_HIERARCHY": {"ROOT_CATEGORY": {"V_ROOT": ""}, **valued}}}
    for die, data in models.items():
        configuration[die] = {die: {"CATEGORY_MODEL_TYPE": "m_r1"},
                              "TOP_FABRIC": {"STATIC_MODEL": "s", "DYNAMIC_MODEL": "d", "SUPPLY_MAP": "m"}}
        changes[f"helix/micro/{die}/m_r1.category.json"] = json.dumps(data)
    categories.update({"WIDE_ROOT": "Wide", "V_ROOT": "Values", "VALUED": "Valued"})
    categories.update({f"W{i}": f"C{i}" for i in range(wide)})
    categories.update({f"WM{i}": f"M{i}" for i in range(wide)})
    changes["helix/micro/model/helix_production.json"] = json.dumps(configuration)
    changes["hier_categories.json"] = json.dumps(categories)
    root = copy_sample(tmp_path_factory.mktemp("hostile") / "devdb", changes)
    return pdev.Database(root).family("helix")


def test_a_tree_as_deep_as_the_bound_is_nested_dataclasses(family):
    tree = family.category_tree("ZBOUND")
    node, levels = tree.roots[0], [tree.roots[0].category.name]
    while node.children:
        [node] = node.children
        levels.append(node.category.name)
    assert levels == [f"L{level}" for level in range(1, BOUND + 1)]
    assert [m.name for m in node.molecules] == ["CHAIN_MOLECULE"]
    assert family.category("ZBOUND", "TOP_FABRIC", "CHAIN_MOLECULE").category.name == f"L{BOUND}"


def test_a_deeper_hierarchy_answers_its_questions_and_refuses_its_tree(family):
    start = time.monotonic()
    path = family.category("ZDEEP", "TOP_FABRIC", "CHAIN_MOLECULE")
    assert len(path.path) == 100_001
    with pytest.raises(pdev.DataError) as raised:
        family.category_tree("ZDEEP")
    assert raised.value.reason == (
        "the category hierarchy of die model ZDEEP/chain_r1 is deeper than the 256 levels a category tree "
        f"may have: category L{BOUND + 1} lies at level {BOUND + 1}")
    assert raised.value.location.key_path == f"CATEGORY_HIERARCHY/L{BOUND + 1}"
    assert time.monotonic() - start < 10


def test_wide_and_many_valued_data_answer_in_bounded_time(family):
    start = time.monotonic()
    assert family.category("ZWIDE", "TOP_FABRIC", "WM99999").category.name == "W99999"
    tree = family.category_tree("ZWIDE")
    assert len(tree.roots[0].children) == 100_000
    assert family.category("ZVALUES", "TOP_FABRIC", "VALUED", {"MODE": "V199999"}).category.name == "V_ROOT"
    [valued] = family.category_tree("ZVALUES").roots[0].molecules
    assert len(valued.combinations) == 200_000
    assert len(family.attributes("ZVALUES", "TOP_FABRIC", "VALUED")["MODE"]) == 200_000
    assert time.monotonic() - start < 30
