"""The category questions as Python asks them most: one object per distinct
answer, handed out again and never changed; the batch form, whose answers
and errors are those of the single questions; and the rail's path in the
tool's form."""

import dataclasses

import pytest

import pdev
from conftest import SAMPLE_DATABASE


@pytest.fixture(scope="module")
def family():
    return pdev.Database(SAMPLE_DATABASE).family("helix")


def every_instance(family):
    """Every molecule of every topcell of both dies, under the attribute
    values of each of its definitions (plain molecules once, without)."""
    instances = []
    for die in family.dies():
        for topcell in family.topcells(die):
            for molecule in family.molecules(die, topcell):
                for definition in family.molecule_categories(die, topcell, molecule).definitions:
                    instances.append((die, topcell, molecule, definition.attributes))
    return instances


def test_the_same_answer_is_one_object_that_stays_equal_and_cannot_change(family):
    asked = ("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "RAM"})
    first = family.category(*asked)
    # By name, by die model and by keys: the same answer, the same object.
    model = family.die_model("Z1801")
    keys = [(family.key("LUT_MODE"), family.key("RAM"))]
    again = [family.category(*asked), model.category("TOP_FABRIC", "LUTRAM", {"LUT_MODE": "RAM"}),
             model.category(family.key("TOP_FABRIC"), family.key("LUTRAM"), keys)]
    assert all(answer is first for answer in again)
    # Another answer of the same molecule is another object.
    assert family.category("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "SHIFT"}) != first
    # A fresh build of the same answer (from molecule_categories) is equal.
    [ram] = [d for d in family.molecule_categories("Z1801", "TOP_FABRIC", "LUTRAM").definitions
             if d.attributes == {"LUT_MODE": "RAM"}]
    assert ram.path == first and ram.path is not first
    with pytest.raises(dataclasses.FrozenInstanceError):
        first.category = first.path[0]  # type: ignore[misc]
    with pytest.raises(TypeError):
        first.path[0] = first.category  # type: ignore[index]
    with pytest.raises(AttributeError):
        first.path.append(first.category)  # type: ignore[attr-defined]
    assert [c.name for c in family.category(*asked).path] == ["PE_FABRIC", "PE_MEMORY", "PE_DIST_RAM", "LUTRAM"]
    # Hashable, being immutable: answers can be counted.
    assert len({family.category(*asked), first}) == 1


def test_results_show_their_names():
    path = pdev.Database(SAMPLE_DATABASE).family("helix").category("Z1801", "TOP_FABRIC", "LUT6")
    assert repr(path) == "CategoryPath(PE_FABRIC > PE_LOGIC > LUT6)"
    assert repr(path.category) == "Category('PE_LOGIC', 'Logic')"
    assert dataclasses.asdict(path)["category"] == {"name": "PE_LOGIC", "user_name": "Logic"}


def single(family, instance):
    try:
        return family.category(*instance)
    except pdev.Error as error:
        return type(error), str(error)


# A short batch of parsed die models is asked with the GIL held, a long one
# (512 instances or more) with it released: both ways, a few times over.
@pytest.mark.parametrize("times", [1, 40])
def test_a_batch_answers_as_the_single_questions_do(family, times):
    instances = every_instance(family) * times
    assert any(attributes for *_, attributes in instances), "the sample has attribute-dependent molecules"
    # Plain molecules also as 3-tuples, attributes also as None and as extra
    # values the molecule ignores; a list is taken as well as a tuple.
    shapes = [tuple(i[:3]) if not i[3] else i for i in instances]
    shapes += [[*i[:3], None] for i in instances if not i[3]]
    shapes += [(*i[:3], {**i[3], "UNUSED": "X"}) for i in instances if i[3]]
    answers = family.categories(shapes)
    assert answers == [family.category(*s[:3], s[3] or {}) if len(s) == 4 else family.category(*s)
                       for s in shapes]
    assert all(a is b for a, b in zip(answers, family.categories(shapes)))
    assert family.categories([]) == []
    assert family.categories(tuple(shapes[:3]), configuration="helix_production") == answers[:3]


BAD_INSTANCES = [
    ("unknown_molecule", ("Z1801", "TOP_FABRIC", "LUT7")),
    ("unknown_die", ("Z9999", "TOP_FABRIC", "LUT6")),
    ("unmatched_value", ("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "SHIFTT"})),
    ("missing_value", ("Z1802", "TOP_FABRIC", "MMCM", {})),
]


@pytest.mark.parametrize("bad", [c[1] for c in BAD_INSTANCES], ids=[c[0] for c in BAD_INSTANCES])
@pytest.mark.parametrize("before", [2, 600])
def test_a_bad_instance_in_a_batch_raises_its_error_with_its_place(family, bad, before):
    good = ("Z1801", "TOP_FABRIC", "LUT6")
    with pytest.raises(pdev.InputError) as alone:
        family.category(*bad)
    with pytest.raises(pdev.InputError) as raised:
        family.categories([good] * before + [bad, good, bad])
    error = raised.value
    assert error.index == before
    assert str(error) == f"instance {before}: " + str(alone.value)
    assert (error.kind, error.name, error.choices, error.closest) == (
        alone.value.kind, alone.value.name, alone.value.choices, alone.value.closest)
    assert alone.value.index is None


BAD_SHAPES = [
    ("not_a_tuple", "LUT6", "instances[1]", "a tuple (die, topcell, molecule[, attributes])", "str"),
    ("too_short", ("Z1801", "TOP_FABRIC"), "instances[1]", "a tuple (die, topcell, molecule[, attributes])",
     "tuple"),
    ("topcell_not_str", ("Z1801", 7, "LUT6"), "instances[1] (its topcell)", "a str", "int"),
    ("attributes_not_dict", ("Z1801", "TOP_FABRIC", "LUTRAM", [("LUT_MODE", "RAM")]),
     "instances[1] (its attributes)", "a dict of str to str", "list"),
    ("attribute_value_not_str", ("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": 3}),
     "instances[1] (its attributes)", "a dict of str to str", "dict"),
]


@pytest.mark.parametrize("bad, parameter, expected, got", [c[1:] for c in BAD_SHAPES], ids=[c[0] for c in BAD_SHAPES])
def test_an_instance_of_the_wrong_shape_is_a_type_error_before_any_question(family, bad, parameter, expected, got):
    # The unknown die of the first instance is never asked about: the
    # instances are all read first.
    with pytest.raises(pdev.ArgumentTypeError) as raised:
        family.categories([("Z9999", "TOP_FABRIC", "LUT6"), bad])
    error = raised.value
    assert (error.parameter, error.expected, error.got, error.index) == (parameter, expected, got, 1)
    assert str(error) == f"Family.categories(): {parameter} takes {expected}, not {got}"


@pytest.mark.parametrize("path", ["BANK_1/AUX_LDO_1", "/BANK_1//AUX_LDO_1/", ["BANK_1", "AUX_LDO_1"],
                                  ("BANK_1", "AUX_LDO_1")])
def test_a_rail_path_is_taken_in_the_tools_form_or_as_a_list(family, path):
    answer = family.rail("hx4510", "VCCAUX_PM", path=path)
    assert (answer.die_rail, answer.instance_path_followed) == ("VCCAUX_BUMP", True)


def test_a_rail_path_that_leads_nowhere_names_its_instances_in_either_form(family):
    errors = []
    for path in ("BANK_1/NO_LDO", ["BANK_1", "NO_LDO"]):
        with pytest.raises(pdev.InputError) as raised:
            family.rail("hx4510", "VCCAUX_PM", path=path)
        errors.append(str(raised.value))
    assert errors[0] == errors[1] and "NO_LDO" in errors[0]
