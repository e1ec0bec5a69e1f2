"""Every kind of question, and the lists, asked from Python of the sample
database's family helix: the answers arrive whole, as dataclasses with the
right values in the right fields."""

import dataclasses
import json
import pathlib

import pytest

import pdev
from conftest import SAMPLE_DATABASE

FIGURES_FILE = SAMPLE_DATABASE / "helix" / "examples" / "hx4510_power_0c.json"


def names(path: pdev.CategoryPath) -> str:
    return " > ".join(category.name for category in path.path)


def test_the_database_lists_its_families_and_opens_one():
    # A pathlib.Path is taken as well as a str.
    database = pdev.Database(pathlib.Path(SAMPLE_DATABASE))
    assert database.root == str(SAMPLE_DATABASE.resolve())
    assert database.families() == ["helix"]
    helix = database.family("helix")
    assert (helix.name, helix.database_root) == ("helix", database.root)


LISTS = [
    ("configurations", lambda f: f.configurations(), ["helix_production", "helix_prototype"]),
    ("default_configuration", lambda f: f.default_configuration(), "helix_production"),
    ("dies", lambda f: f.dies(), ["Z1801", "Z1802"]),
    ("dies_of_a_configuration", lambda f: f.dies("helix_production"), ["Z1801", "Z1802"]),
    ("dies_of_another_configuration", lambda f: f.dies("helix_prototype"), ["Z1801"]),
    ("model_ids_of_another_configuration", lambda f: f.model_ids("Z1801", "helix_prototype"),
     {"CATEGORY_MODEL_TYPE": "cat_p1"}),
    ("model_types", lambda f: f.model_types("Z1801"), ["CATEGORY_MODEL_TYPE"]),
    ("topcells", lambda f: f.topcells("Z1801"), ["TOP_EDGE", "TOP_FABRIC"]),
    (
        "molecules",
        lambda f: f.molecules("Z1801", "TOP_FABRIC"),
        ["BUFGCE", "CARRY8", "DSP58", "FDRE", "LUT6", "LUTRAM", "MMCM", "RAMB36", "URAM288"],
    ),
    ("attributes", lambda f: f.attributes("Z1801", "TOP_FABRIC", "LUTRAM"), {"LUT_MODE": ["RAM", "ROM", "SHIFT"]}),
    ("attributes_of_a_plain_molecule", lambda f: f.attributes("Z1801", "TOP_FABRIC", "LUT6"), {}),
    ("devices", lambda f: f.devices(), ["hx2205", "hx3310", "hx4510"]),
    ("speed_grades", lambda f: f.speed_grades(), ["SG_1", "SG_2"]),
    ("power_models_of_a_grade", lambda f: f.power_models("hx4510", "SG_2"), ["PM_PRELIMINARY", "PM_PRODUCTION"]),
    ("vid_voltages", lambda f: f.vid_voltages("hx4510", "SG_2", "PM_PRODUCTION"), [800, 850, 950]),
    ("bumps", lambda f: f.bumps("Z1801"), ["VCCAUX_BUMP", "VCCINT_BUMP"]),
    ("supply_rails", lambda f: f.supply_rails("hx4510"), ["VCCAUX_PM", "VCCINT_PM"]),
    ("package_rails", lambda f: f.package_rails(), ["VCCAUX", "VCCINT", "VCC_IO"]),
]


@pytest.mark.parametrize("ask, expected", [case[1:] for case in LISTS], ids=[case[0] for case in LISTS])
def test_lists(helix, ask, expected):
    assert ask(helix) == expected


CATEGORIES = [
    ("plain", "Z1801", "TOP_FABRIC", "LUT6", {}, "PE_FABRIC > PE_LOGIC > LUT6", "Logic"),
    ("root_category", "Z1801", "TOP_EDGE", "HPIO", {}, "PE_IO > HPIO", "I/O"),
    ("value_picks_the_category", "Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "SHIFT"},
     "PE_FABRIC > PE_LOGIC > LUTRAM", "Logic"),
    ("other_value_other_category", "Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "ROM"},
     "PE_FABRIC > PE_MEMORY > PE_DIST_RAM > LUTRAM", "Distributed RAM"),
    ("two_attributes_and_an_unused_one", "Z1801", "TOP_FABRIC", "DSP58",
     {"DSP_MODE": "INT8", "CASCADE": "ON", "WIDTH": "W36"}, "PE_FABRIC > PE_DSP > DSP58", "DSP"),
]


@pytest.mark.parametrize(
    "die, topcell, molecule, attributes, path, user_name",
    [case[1:] for case in CATEGORIES],
    ids=[case[0] for case in CATEGORIES],
)
def test_category_is_the_one_the_attributes_choose(helix, die, topcell, molecule, attributes, path, user_name):
    answer = helix.category(die, topcell, molecule, attributes)
    assert names(answer) == path
    assert answer.category == answer.path[-2]
    assert answer.category.user_name == user_name
    assert helix.category(die, topcell, molecule, attributes=attributes, configuration="helix_production") == answer


def test_a_die_model_answers_as_its_family_does(helix):
    model = helix.die_model("Z1801")
    assert (model.die, model.model_id, model.topcells()) == ("Z1801", "cat_r1", ["TOP_EDGE", "TOP_FABRIC"])
    assert model.molecules("TOP_FABRIC") == helix.molecules("Z1801", "TOP_FABRIC")
    assert model.molecules("TOP_NOWHERE") == []
    for topcell, molecule, attributes in [("TOP_FABRIC", "LUTRAM", {"LUT_MODE": "ROM"}), ("TOP_EDGE", "HPIO", {})]:
        assert model.category(topcell, molecule, attributes) == helix.category("Z1801", topcell, molecule, attributes)
        assert model.molecule_categories(topcell, molecule) == helix.molecule_categories("Z1801", topcell, molecule)
    # By keys, as the suite's instances ask: the same answers.
    key = helix.key
    assert helix.name_of(key("LUTRAM")) == "LUTRAM"
    assert model.category(key("TOP_FABRIC"), key("LUTRAM"), [(key("LUT_MODE"), key("ROM"))]) == helix.category(
        "Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "ROM"})
    assert model.category(key("TOP_EDGE"), key("HPIO")) == helix.category("Z1801", "TOP_EDGE", "HPIO")
    with pytest.raises(pdev.InputError):
        model.category(key("TOP_FABRIC"), key("LUTRAM"))  # LUT_MODE is needed
    with pytest.raises(pdev.InputError):
        key("NO_SUCH_NAME_ANYWHERE")


def test_molecule_categories_list_every_definition(helix):
    answer = helix.molecule_categories("Z1801", "TOP_FABRIC", "LUTRAM")
    assert (answer.die, answer.topcell, answer.molecule, answer.attribute_dependent) == (
        "Z1801", "TOP_FABRIC", "LUTRAM", True)
    assert [(d.attributes, names(d.path)) for d in answer.definitions] == [
        ({"LUT_MODE": "RAM"}, "PE_FABRIC > PE_MEMORY > PE_DIST_RAM > LUTRAM"),
        ({"LUT_MODE": "ROM"}, "PE_FABRIC > PE_MEMORY > PE_DIST_RAM > LUTRAM"),
        ({"LUT_MODE": "SHIFT"}, "PE_FABRIC > PE_LOGIC > LUTRAM"),
    ]
    assert [c.name for c in answer.innermost_categories] == ["PE_DIST_RAM", "PE_LOGIC"]


def test_the_category_tree_nests_categories_and_molecules(helix):
    tree = helix.category_tree("Z1802")
    assert (tree.die, tree.model_id, tree.configuration) == ("Z1802", "cat_r2", "helix_production")
    [fabric] = tree.roots
    assert (fabric.category.name, fabric.is_default, fabric.molecules) == ("PE_FABRIC", True, [])
    logic, clocking = fabric.children
    assert [m.name for m in logic.molecules] == ["LUT6", "FDRE", "CARRY8"]
    mmcm = clocking.molecules[1]
    assert (mmcm.name, mmcm.user_name, mmcm.topcells) == ("MMCM", "Mixed-mode clock manager", ["TOP_FABRIC"])
    assert mmcm.combinations == [{"CLKOUT_MODE": "FRACTIONAL"}, {"CLKOUT_MODE": "INTEGER"}]
    # Results are dataclasses through and through: one call makes JSON of them.
    assert json.loads(json.dumps(dataclasses.asdict(tree)))["roots"][0]["children"][1]["molecules"][1][
        "combinations"] == [{"CLKOUT_MODE": "FRACTIONAL"}, {"CLKOUT_MODE": "INTEGER"}]


def test_model_ids_and_names(helix):
    assert helix.model_id("Z1801") == "cat_r1"
    assert helix.model_id("Z1801", "CATEGORY_MODEL_TYPE", "helix_production") == "cat_r1"
    assert helix.model_ids("Z1801") == {"CATEGORY_MODEL_TYPE": "cat_r1"}
    assert helix.model_names("Z1801", "TOP_FABRIC") == pdev.ModelNames(
        static_model="fabric_static_r1", dynamic_model="fabric_dynamic_r1", supply_map="fabric_supply_r1")


def test_vid_table_after_the_itd_boost(helix):
    table = helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION", temperature_c=0.0)
    assert (table.device, table.speed_grade, table.power_model, table.temperature_c) == (
        "hx4510", "SG_2", "PM_PRODUCTION", 0.0)
    assert table.itd == pdev.ItdParameters(voltage_cutoff_mv=900.0, temperature_cutoff_c=25.0, slope=2.0)
    assert (table.default_voltage_mv, table.default_voltage_after_itd_mv) == (850, 853)
    assert [(v.voltage_mv, v.voltage_after_itd_mv, v.boost_mv, v.is_default) for v in table.voltages] == [
        (800, 805, 5, False), (850, 853, 3, True), (950, 950, 0, False)]
    # The scalers are the numbers written in the database, not their
    # single-precision neighbours (0.9, not 0.8999999761581421).
    assert [v.static_scaler for v in table.voltages] == [0.9, 1.0, 1.1]
    assert table.voltages[1].static_scaler_after_itd == table.voltages[1].dynamic_scaler_after_itd
    # The default temperature is 25 C, the ITD cutoff: no boost.
    assert [v.boost_mv for v in helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION").voltages] == [0, 0, 0]


def test_savings_of_figures_read_from_a_file_or_made_in_code(helix):
    read = pdev.read_power_figures(FIGURES_FILE)
    assert (read.source, read.positions["static_power_w/805/VCCINT"]) == (str(FIGURES_FILE), (5, 13))
    assert read.static_power_w[853] == {"VCCINT": 11.0, "VCC_IO": 2.5, "VCCAUX": 1.6}
    made = pdev.PowerFigures(
        unrealistic_total_thermal_power_w=read.unrealistic_total_thermal_power_w,
        static_power_w=read.static_power_w,
        dynamic_power_w=read.dynamic_power_w,
    )
    assert pdev.parse_power_figures(FIGURES_FILE.read_text()) == dataclasses.replace(
        read, source="<json text>")
    for figures in (read, made):
        savings = helix.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0, figures)
        assert savings.table == helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION", 0.0)
        assert (savings.vid_voltage_solved_mv, savings.vid_power_savings_w, savings.mos_available) == (
            950, 16.0, True)
        assert savings.mos_power_savings_w == pytest.approx(0.252183, rel=1e-5)
    # A fixed VIDsolved is taken as given.
    fixed = dataclasses.replace(made, fixed_vid_voltage_mv=853)
    assert helix.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0, fixed).vid_voltage_solved_mv == 853


def test_som_scalers(helix):
    plain = helix.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION")
    assert plain == pdev.SomScalers(die="Z1801", bump="VCCINT_BUMP", speed_grade="SG_2", power_model="PM_PRODUCTION",
                                    device="", es=False, typical_to_maximum=1.08, leakage_maximum=1.08,
                                    leakage_typical=0.54)
    es = helix.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION", "hx4510", es=True)
    assert (es.device, es.es) == ("hx4510", True)
    assert es.typical_to_maximum == pytest.approx(1.188, rel=1e-6)


def test_mos_factors_and_availability(helix):
    assert helix.mos_available("hx4510") is True
    every_rail = helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION")
    assert (every_rail.available, every_rail.restricted, every_rail.vid_voltage_mv) == (True, False, None)
    assert every_rail.sigma_factors == {"VCCAUX": 0.08, "VCCINT": 0.12, "VCC_IO": 0.05}
    assert every_rail.correlation_factor == 0.75
    one_rail = helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 850, ["VCCINT"], restricted=True)
    assert (one_rail.vid_voltage_mv, one_rail.restricted, one_rail.sigma_factors) == (850, True, {"VCCINT": 0.12})
    assert isinstance(one_rail.correlation_factor, float)


RAILS = [
    ("plain_rail", "VCCINT_PM", {}, ("VCCINT_BUMP", True, False, False)),
    ("instance_path", "VCCAUX_PM", {"path": ["BANK_1", "AUX_LDO_1"]}, ("VCCAUX_BUMP", True, True, True)),
    ("first_branch", "VCCAUX_PM", {"first_branch": True}, ("VCCAUX_BUMP", False, True, False)),
]


@pytest.mark.parametrize("rail, route, expected", [c[1:] for c in RAILS], ids=[c[0] for c in RAILS])
def test_rail_of_a_device_or_of_a_tree_handed_in(helix, rail, route, expected):
    of_device = helix.rail("hx4510", rail, **route)
    of_tree = helix.rail(pdev.Tree.from_file(SAMPLE_DATABASE / "helix" / "supply" / "hx4510_supply.json"), rail,
                         **route)
    assert of_device == of_tree
    assert of_device.rail == rail
    assert (of_device.die_rail, of_device.regulator, of_device.instance_based,
            of_device.instance_path_followed) == expected


def test_trees_and_the_tjmax_choice():
    tree = pdev.Tree.from_json('{"CORE": {"LUT": {"TJMAX_100": 1.25, "DEFAULT": {"X": 1}}}}', "molecules.json")
    assert (tree.source, tree.supply_rails()) == ("molecules.json", [])
    assert tree.tjmax_child(["CORE", "LUT"], "TJMAX_100") == pdev.TjmaxChoice("TJMAX_100", False, 1.25)
    assert tree.tjmax_child(["CORE", "LUT"], "TJMAX_125") == pdev.TjmaxChoice("DEFAULT", True, None)


def test_reliability_lifespan_and_closest_match():
    assert pdev.Family.reliability_lifespan() == pdev.Lifespan("LIFESPAN_11_4_YEARS", 11.4)
    assert pdev.closest_match("lut7", ["LUT6", "FDRE"]) == "LUT6"
    assert pdev.closest_match("XYZ", ["LUT6", "FDRE"]) is None
