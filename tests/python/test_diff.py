"""pdev.diff from Python: two versions of the sample database in one
process, the changes as records, and the reverse diff their inverses."""

import dataclasses

import pytest

import pdev
from conftest import SAMPLE_DATABASE, copy_sample

SOM = "helix/ddb_helix_som_pwr.json"


def edited(path, edits):
    text = path.read_text()
    for before, after in edits:
        assert before in text, before
        text = text.replace(before, after)
    path.write_text(text)


@pytest.fixture(scope="module")
def next_version(tmp_path_factory):
    """A next version of the sample: Z1801's ES scaler raised, the category
    PE_DIST_RAM renamed PE_LUT_MEMORY, and a device hx3311 added (as the C++
    tests' tests/support/next_version.h makes it)."""
    root = copy_sample(tmp_path_factory.mktemp("next") / "devdb", {})
    helix = root / "helix"
    edited(helix / "ddb_helix_som_pwr.json",
           [('"SOM_CORRELATED_MAX_ES": 1.1,', '"SOM_CORRELATED_MAX_ES": 1.12,')])
    edited(root / "hier_categories.json", [('"PE_DIST_RAM"', '"PE_LUT_MEMORY"')])
    edited(helix / "micro" / "Z1801" / "cat_r1.category.json", [('"PE_DIST_RAM"', '"PE_LUT_MEMORY"')])
    edited(helix / "ddb_helix_vid_pwr.json", [
        ('"VID_SCALERS": {', '"VID_SCALERS": {"hx3311": {"SG_1": {"PM_PRODUCTION": '
                             '{"825MV": 0.94, "875MV": 1.0, "925MV": 1.07}}},'),
        ('"ITD": {', '"ITD": {"hx3311": {"ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": 2.0},')])
    edited(helix / "ddb_helix_mos_pwr.json", [
        ('"MOS_DEVICES": {', '"MOS_DEVICES": {"hx3311": 1,'),
        ('"MOS_SIGMA_FACTOR": {', '"MOS_SIGMA_FACTOR": {"hx3311": {"VCCINT": 0.11, "VCC_IO": 0.05, "VCCAUX": 0.06},'),
        ('"MOS_CORRELATION_FACTOR": {', '"MOS_CORRELATION_FACTOR": {"hx3311": {"SG_1": {"PM_PRODUCTION": '
                                        '{"825MV": 0.72, "875MV": 0.78, "925MV": 0.84, "DEFAULT": 0.76}}},')])
    (helix / "supply" / "hx3311_supply.json").write_text((helix / "supply" / "hx3310_supply.json").read_text())
    return root


def test_a_family_against_itself_has_no_changes():
    helix = pdev.Database(SAMPLE_DATABASE).family("helix")
    diff = pdev.diff(helix, helix)
    assert diff.changes == ()
    assert diff.questions > 0
    assert (diff.old_family, diff.new_family) == ("helix", "helix")


def test_the_diff_names_exactly_the_edits_and_the_reverse_their_inverses(next_version):
    old = pdev.Database(SAMPLE_DATABASE).family("helix")
    new = pdev.Database(next_version).family("helix")
    diff = pdev.diff(old, new)
    kinds = sorted({(c.kind, c.subject) for c in diff.changes})
    assert kinds == [("added", "device"), ("changed", "category_path"), ("changed", "som_scalers")]
    assert [c.key for c in diff.changes if c.subject == "device"] == [("hx3311",)]
    paths = [c for c in diff.changes if c.subject == "category_path"]
    assert {c.key[:4] for c in paths} == {("helix_production", "Z1801", "TOP_FABRIC", "LUTRAM")}
    assert all("PE_DIST_RAM" in c.before and "PE_LUT_MEMORY" in c.after for c in paths)
    scalers = [c for c in diff.changes if c.subject == "som_scalers"]
    assert scalers and all(c.key[0] == "Z1801" for c in scalers)
    assert all(c.largest_relative_change is not None and c.largest_relative_change > 0 for c in scalers)
    with pytest.raises(dataclasses.FrozenInstanceError):
        scalers[0].kind = "added"  # type: ignore[misc]

    inverse = {"added": "removed", "removed": "added", "changed": "changed"}
    reverse = pdev.diff(new, old)
    assert sorted((c.subject, c.key, c.kind, c.before, c.after) for c in reverse.changes) == sorted(
        (c.subject, c.key, inverse[c.kind], c.after, c.before) for c in diff.changes)
    # Within the tolerance the scalers count as equal; the rest stays.
    assert {c.subject for c in pdev.diff(old, new, tolerance=0.05).changes} == {"device", "category_path"}


def test_options_out_of_range_are_input_errors():
    helix = pdev.Database(SAMPLE_DATABASE).family("helix")
    for options in ({"tolerance": -1.0}, {"temperature_c": 5000.0}):
        with pytest.raises(pdev.InputError):
            pdev.diff(helix, helix, **options)
    with pytest.raises(TypeError):
        pdev.diff(helix, "helix")  # type: ignore[arg-type]
