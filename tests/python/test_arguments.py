"""Calls with arguments of the wrong type raise pdev.ArgumentTypeError (a
TypeError and a pdev.Error) that names the call, the parameter and what it
takes, for pybind11's functions and the module's own alike."""

import pickle

import pytest

import pdev
import pdev._arguments as arguments
import pdev._pdev as extension
from conftest import SAMPLE_DATABASE

FAMILY = pdev.Database(SAMPLE_DATABASE).family("helix")
DIE_MODEL = FAMILY.die_model("Z1801")
FIGURES = pdev.PowerFigures(60.0, {805: {"VCCINT": 1.0}})

# (id, call, function, parameter, expected, got)
WRONG_CALLS = [
    ("category_topcell", lambda: FAMILY.category("Z1801", 5, "LUT6"), "Family.category", "topcell", "a str", "int"),
    ("category_attributes_list", lambda: FAMILY.category("Z1801", "TOP_FABRIC", "LUTRAM", ["ROM"]),
     "Family.category", "attributes", "a dict of str to str", "list"),
    ("category_attribute_value", lambda: FAMILY.category("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": 1}),
     "Family.category", "attributes", "a dict of str to str", "dict"),
    ("category_configuration_keyword", lambda: FAMILY.category("Z1801", "TOP_FABRIC", "LUT6", configuration=0),
     "Family.category", "configuration", "a str", "int"),
    ("die_model_names_then_key", lambda: DIE_MODEL.category("TOP_FABRIC", 5), "DieModel.category", "molecule",
     "a str", "int"),
    ("die_model_neither", lambda: DIE_MODEL.category(1.5, 2), "DieModel.category", "topcell",
     "a str or an int (from -2147483648 to 2147483647)", "float"),
    ("die_model_key_pairs", lambda: DIE_MODEL.category(1, 2, [(1,)]), "DieModel.category", "attributes",
     "a list of (int, int) pairs", "list"),
    ("categories_not_a_sequence", lambda: FAMILY.categories(5), "Family.categories", "instances",
     "a list of (die, topcell, molecule[, attributes])", "int"),
    ("rail_device", lambda: FAMILY.rail(5, "VCCINT_PM"), "Family.rail", "device or supply_tree",
     "a str or a pdev.Tree", "int"),
    ("rail_path", lambda: FAMILY.rail("hx4510", "VCCAUX_PM", path=5), "Family.rail", "path",
     'a str "A/B/C" or a list of str', "int"),
    ("vid_table_temperature", lambda: FAMILY.vid_table("hx4510", "SG_2", "PM_PRODUCTION", "hot"),
     "Family.vid_table", "temperature_c", "a number", "str"),
    ("mos_factors_voltage", lambda: FAMILY.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", "850"),
     "Family.mos_factors", "vid_voltage_mv", "an int or None", "str"),
    ("key_out_of_range", lambda: FAMILY.name_of(2**40), "Family.name_of", "key",
     "an int (from -2147483648 to 2147483647)", str(2**40)),
    ("savings_figures", lambda: FAMILY.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0, {}), "Family.savings",
     "figures", "a pdev.PowerFigures", "dict"),
    ("database_root", lambda: pdev.Database(5), "Database", "root", "a path (str, bytes or os.PathLike)", "int"),
    ("tree_text", lambda: pdev.Tree.from_json(b"{}"[0]), "Tree.from_json", "text", "a str", "int"),
    ("closest_match_choices", lambda: pdev.closest_match("a", "abc"), "closest_match", "choices",
     "a list of str", "str"),
]


@pytest.mark.parametrize("call, function, parameter, expected, got", [c[1:] for c in WRONG_CALLS],
                         ids=[c[0] for c in WRONG_CALLS])
def test_a_wrong_type_names_the_parameter_and_what_it_takes(call, function, parameter, expected, got):
    with pytest.raises(pdev.ArgumentTypeError) as raised:
        call()
    error = raised.value
    assert (error.function, error.parameter, error.expected, error.got) == (function, parameter, expected, got)
    assert str(error) == f"{function}(): {parameter} takes {expected}, not {got}"
    assert isinstance(error, TypeError) and isinstance(error, pdev.Error)
    assert "incompatible function arguments" not in str(error)


# (id, call, message)
WRONG_SHAPES = [
    ("missing", lambda: FAMILY.category("Z1801", "TOP_FABRIC"), "Family.category() missing the argument 'molecule'"),
    ("too_many", lambda: FAMILY.category("Z1801", "TOP_FABRIC", "LUT6", {}, "", 6),
     "Family.category() takes at most 5 positional arguments (6 given)"),
    ("unknown_keyword", lambda: FAMILY.category("Z1801", "TOP_FABRIC", "LUT6", mode=1),
     "Family.category() got an unexpected keyword argument 'mode'"),
    ("twice", lambda: FAMILY.category("Z1801", "TOP_FABRIC", "LUT6", die="Z1802"),
     "Family.category() got multiple values for argument 'die'"),
    ("pybind11_missing", lambda: FAMILY.vid_table("hx4510"), "Family.vid_table() missing the argument 'speed_grade'"),
    ("flag_by_place", lambda: FAMILY.mos_available("hx4510", True),
     "Family.mos_available() takes at most 1 positional arguments (2 given)"),
]


@pytest.mark.parametrize("call, message", [c[1:] for c in WRONG_SHAPES], ids=[c[0] for c in WRONG_SHAPES])
def test_a_call_of_the_wrong_shape_says_what_is_wrong(call, message):
    with pytest.raises(pdev.ArgumentTypeError) as raised:
        call()
    assert str(raised.value) == message
    assert raised.value.parameter == ""


def test_the_error_pickles_whole():
    with pytest.raises(pdev.ArgumentTypeError) as raised:
        FAMILY.category("Z1801", 5, "LUT6")
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (type(copy), str(copy), copy.parameter, copy.got) == (pdev.ArgumentTypeError, str(raised.value),
                                                                 "topcell", "int")


def every_signature():
    """Every signature line the extension's docstrings show."""
    found = []
    for value in vars(extension).values():
        members = vars(value).values() if isinstance(value, type) else [value]
        for member in members:
            function = getattr(member, "__func__", member)
            doc = getattr(function, "__doc__", None) or ""
            if not callable(function) or isinstance(member, property) or "(" not in doc:
                continue
            lines = doc.splitlines()
            if lines[1:2] == ["Overloaded function."]:
                found += [line.split(". ", 1)[1] for line in lines if line[:1].isdigit() and ". " in line]
            elif "->" in lines[0]:
                found.append(lines[0])
    return found


def test_every_annotation_of_the_extension_has_its_check():
    # A parameter of a type the table lacks would be reported as taking its
    # annotation's text, and never found wrong.
    annotations = {p.annotation for line in every_signature() for p in arguments.parameters(line[line.index("("):])}
    assert annotations and annotations <= set(arguments.TAKES), annotations - set(arguments.TAKES)
