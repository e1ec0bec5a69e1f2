"""Failures from Python: the exceptions of each kind, with the facts of the
library's exceptions as attributes, asked of a copy of the sample database
with two broken files."""

import json
import pickle
import resource

import pytest

import pdev
from conftest import SAMPLE_DATABASE, copy_sample

BROKEN_DIE_MODEL = "helix/micro/Z1802/cat_r2.category.json"
BROKEN_SOM = "helix/ddb_helix_som_pwr.json"


def broken_som_text() -> str:
    som = json.loads((SAMPLE_DATABASE / BROKEN_SOM).read_text())
    som["SOM"]["Z1801"]["SOM_SIMULATED_MAX"]["VCCINT_BUMP"]["SG_2"]["PM_PRODUCTION"] = {"X": 1}
    return json.dumps(som)


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    return copy_sample(tmp_path_factory.mktemp("broken") / "devdb", {
        # A category without subcategories or molecules: the die model does not parse.
        BROKEN_DIE_MODEL: '{"CATEGORY_DEFAULTS": {"PE_FABRIC": ""}, "CATEGORY_HIERARCHY": {'
                          '"ROOT_CATEGORY": {"PE_FABRIC": ""}, "PE_FABRIC": {"PE_LOGIC": ""}, "PE_LOGIC": {}}}',
        # A SOM scaler that is a branch, not a number.
        BROKEN_SOM: broken_som_text(),
    })


@pytest.fixture(scope="module")
def family(root):
    return pdev.Database(root).family("helix")


FIGURES = (SAMPLE_DATABASE / "helix" / "examples" / "hx4510_power_0c.json").read_text()

# (id, question, kind, name, closest, choices); choices None: not checked.
INPUT_ERRORS = [
    ("family", lambda f: pdev.Database(f.database_root).family("helx"),
     pdev.InputKind.FAMILY, "helx", "helix", ["helix"]),
    ("configuration", lambda f: f.dies("prod"), pdev.InputKind.CONFIGURATION, "prod", None,
     ["helix_production", "helix_prototype"]),
    ("molecule", lambda f: f.category("Z1801", "TOP_FABRIC", "LUT7"), pdev.InputKind.MOLECULE, "LUT7", "LUT6", None),
    ("attribute_value", lambda f: f.category("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "RAMM"}),
     pdev.InputKind.ATTRIBUTE_VALUE, "RAMM", "RAM", ["RAM", "ROM", "SHIFT"]),
    ("attribute_value_missing", lambda f: f.category("Z1801", "TOP_FABRIC", "LUTRAM"),
     pdev.InputKind.ATTRIBUTE_VALUE, "", None, ["RAM", "ROM", "SHIFT"]),
    ("speed_grade", lambda f: f.vid_table("hx4510", "SG_3", "PM_PRODUCTION"),
     pdev.InputKind.SPEED_GRADE, "SG_3", "SG_1", ["SG_1", "SG_2"]),
    ("voltage", lambda f: f.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 853),
     pdev.InputKind.VOLTAGE, "853", "850", ["800", "850", "950"]),
    ("package_rail", lambda f: f.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 850, ["VCCINTT"]),
     pdev.InputKind.PACKAGE_RAIL, "VCCINTT", "VCCINT", ["VCCAUX", "VCCINT", "VCC_IO"]),
    ("bump", lambda f: f.som_scalers("Z1801", "VCCINT_BUMPP", "SG_2", "PM_PRODUCTION"),
     pdev.InputKind.BUMP, "VCCINT_BUMPP", "VCCINT_BUMP", ["VCCAUX_BUMP", "VCCINT_BUMP"]),
    ("instance_route_missing", lambda f: f.rail("hx4510", "VCCAUX_PM"),
     pdev.InputKind.INSTANCE, "", None, ["BANK_0", "BANK_1"]),
    ("tjmax", lambda f: pdev.Tree.from_json('{"LUT": {"T100": 1}}').tjmax_child(["LUT"], "T125"),
     pdev.InputKind.TJMAX, "T125", None, ["T100"]),
    ("database", lambda f: pdev.Database(f.database_root + "/no/such/folder"),
     pdev.InputKind.DATABASE, None, None, []),
]


@pytest.mark.parametrize("ask, kind, name, closest, choices", [c[1:] for c in INPUT_ERRORS],
                         ids=[c[0] for c in INPUT_ERRORS])
def test_input_errors_carry_the_name_and_the_choices(family, ask, kind, name, closest, choices):
    with pytest.raises(pdev.InputError) as raised:
        ask(family)
    error = raised.value
    assert error.kind is kind
    if name is not None:
        assert error.name == name
    assert error.closest == closest
    if choices is not None:
        assert error.choices == choices
    assert str(error) == error.message and error.message


def test_a_route_with_both_a_path_and_first_branch_is_a_problem(family):
    with pytest.raises(pdev.InputError) as raised:
        family.rail("hx4510", "VCCAUX_PM", path=["BANK_1"], first_branch=True)
    assert (raised.value.kind, raised.value.scope) == (pdev.InputKind.INSTANCE, "rail VCCAUX_PM")
    assert raised.value.problem


FILE_ERRORS = [
    ("figures_value", lambda f: pdev.parse_power_figures(FIGURES.replace('"VCCINT": 11.0', '"VCCINT": "x"'), "fig.json"),
     pdev.InputKind.VALUE, pdev.Location("fig.json", 6, 23, "static_power_w/853/VCCINT")),
    ("figures_voltage_missing",
     lambda f: f.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0,
                         pdev.parse_power_figures(FIGURES.replace('"853": {"VCCINT": 11.0', '"854": {"VCCINT": 11.0'),
                                                  "fig.json")),
     pdev.InputKind.VOLTAGE, pdev.Location("fig.json", 4, 3, "static_power_w")),
    ("figures_package_rail",
     lambda f: f.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0,
                         pdev.parse_power_figures(FIGURES.replace('"VCCAUX": 1.8', '"VCCAUXX": 1.8'), "fig.json")),
     pdev.InputKind.PACKAGE_RAIL, pdev.Location("fig.json", 7, 44, "static_power_w/950/VCCAUXX")),
    ("tree_not_valid", lambda f: pdev.Tree.from_json('{"SUPPLY_MAP": [1]}', "supply.json"),
     pdev.InputKind.FILE, pdev.Location("supply.json", 1, 16, "")),
    ("tree_not_found", lambda f: pdev.Tree.from_file("/no/such/supply.json"),
     pdev.InputKind.FILE, pdev.Location("/no/such/supply.json", 0, 0, "")),
]


@pytest.mark.parametrize("ask, kind, location", [c[1:] for c in FILE_ERRORS], ids=[c[0] for c in FILE_ERRORS])
def test_errors_in_files_and_figures_carry_their_place(family, ask, kind, location):
    with pytest.raises(pdev.InputError) as raised:
        ask(family)
    assert raised.value.kind is kind
    assert raised.value.location == location


def test_data_errors_name_the_file_the_member_and_the_librarys_text(family, root):
    with pytest.raises(pdev.DataError) as raised:
        family.category("Z1802", "TOP_FABRIC", "LUT6")
    error = raised.value
    assert error.location.file == str((root / BROKEN_DIE_MODEL).resolve())
    assert error.reason == "the category data of die model Z1802/cat_r2 do not parse"
    assert error.library_text_is_sentence and error.library_text in error.message
    with pytest.raises(pdev.DataError) as raised:
        family.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION")
    location = raised.value.location
    assert (location.file, location.key_path) == (
        str((root / BROKEN_SOM).resolve()), "SOM/Z1801/SOM_SIMULATED_MAX/VCCINT_BUMP/SG_2/PM_PRODUCTION")
    assert location.line == 1 and location.column > 1  # the file is one line
    # The rest of the family answers.
    assert family.category("Z1801", "TOP_FABRIC", "LUT6").category.name == "PE_LOGIC"


def test_another_root_answers_beside_the_first(family, root):
    sample = pdev.Database(SAMPLE_DATABASE).family("helix")
    assert sample.category("Z1802", "TOP_FABRIC", "LUT6").category.name == "PE_LOGIC"
    with pytest.raises(pdev.DataError):
        family.category("Z1802", "TOP_FABRIC", "LUT6")
    assert pdev.Database(root).root == family.database_root


@pytest.fixture(scope="module")
def clashing_root(tmp_path_factory):
    """A copy whose keys.json pins the sample's pinned die to another number."""
    return copy_sample(tmp_path_factory.mktemp("clash") / "devdb", {"keys.json": '{"Z1801": 8810}'})


def test_keys_that_disagree_are_a_usage_error_naming_both_files(family, clashing_root):
    with pytest.raises(pdev.UsageError) as raised:
        pdev.Database(clashing_root)
    assert "Z1801" in raised.value.message
    assert str(clashing_root / "keys.json") in raised.value.message


def test_every_error_is_a_pdev_error_and_arrives_whole_through_pickle(family, clashing_root):
    for ask in (lambda: family.dies("prod"),
                lambda: family.category("Z1802", "TOP_FABRIC", "LUT6"),
                lambda: pdev.Database(clashing_root)):
        with pytest.raises(pdev.Error) as raised:
            ask()
        error = raised.value
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error)
        assert copy.message == error.message
        assert {name: getattr(copy, name) for name in error._fields} == {
            name: getattr(error, name) for name in error._fields}


TYPE_ERRORS = [
    ("not_power_figures", {"unrealistic_total_thermal_power_w": 60.0}, "figures"),
    ("voltages_as_text", pdev.PowerFigures(60.0, {"805": {"VCCINT": 1.0}}), "PowerFigures.static_power_w"),
    ("fixed_voltage_as_text", pdev.PowerFigures(60.0, {805: {"VCCINT": 1.0}}, fixed_vid_voltage_mv="853"),
     "PowerFigures.fixed_vid_voltage_mv"),
]


@pytest.mark.parametrize("figures, named", [c[1:] for c in TYPE_ERRORS], ids=[c[0] for c in TYPE_ERRORS])
def test_figures_of_the_wrong_type_are_type_errors_naming_the_field(family, figures, named):
    with pytest.raises(TypeError, match=named):
        family.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0, figures)


@pytest.mark.parametrize("temperature", [1e300, float("nan"), 1000.5, -273.5])
def test_a_temperature_outside_the_junction_range_is_an_input_error(family, temperature):
    with pytest.raises(pdev.InputError) as raised:
        family.vid_table("hx4510", "SG_2", "PM_PRODUCTION", temperature)
    assert "one lies between absolute zero (-273.15 C) and 1000 C" in str(raised.value)


def test_out_of_memory_in_the_library_is_a_memory_error_and_changes_nothing(family, tmp_path):
    # A supply tree whose text alone needs more room than the address space
    # left under the limit: the library's read of the file runs out of memory.
    big = tmp_path / "big_supply.json"
    big.write_text('{"SUPPLY_MAP": {}, "PAD": "' + "x" * (32 << 20) + '"}')
    with open("/proc/self/statm") as statm:
        in_use = int(statm.read().split()[0]) * resource.getpagesize()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (in_use + (8 << 20), hard))
    try:
        with pytest.raises(MemoryError):
            pdev.Tree.from_file(str(big))
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    # With room again, the same file reads and the family answers as before.
    assert pdev.Tree.from_file(str(big)).supply_rails() == []
    assert family.dies() == ["Z1801", "Z1802"]
