"""pdev.diff from Python: two versions of the sample database in one
process, the changes as records, and the reverse diff their inverses."""

import dataclasses

import pytest

import pdev
from conftest import SAMPLE_DATABASE, copy_sample

SOM = "helix/ddb_helix_som_pwr.json"


@pytest.fixture(scope="module")
def next_version(tmp_path_factory):
    """The sample with one SOM scaler changed and a device's MOS factor gone."""
    som = (SAMPLE_DATABASE / SOM).read_text()
    assert som.count('"SOM_CORRELATED_MAX_ES": 1.1') == 1
    return copy_sample(tmp_path_factory.mktemp("next") / "devdb",
                       {SOM: som.replace('"SOM_CORRELATED_MAX_ES": 1.1', '"SOM_CORRELATED_MAX_ES": 1.2')})


def test_a_family_against_itself_has_no_changes():
    helix = pdev.Database(SAMPLE_DATABASE).family("helix")
    diff = pdev.diff(helix, helix)
    assert diff.changes == ()
    assert diff.questions > 0
    assert (diff.old_family, diff.new_family) == ("helix", "helix")


def test_a_changed_scaler_is_one_change_and_the_reverse_its_inverse(next_version):
    old = pdev.Database(SAMPLE_DATABASE).family("helix")
    new = pdev.Database(next_version).family("helix")
    diff = pdev.diff(old, new)
    assert {change.subject for change in diff.changes} == {"som_scalers"}
    change = diff.changes[0]
    assert change.kind == "changed"
    assert change.key[0] == "Z1801"
    assert change.before != change.after
    assert change.largest_relative_change is not None and change.largest_relative_change > 0
    with pytest.raises(dataclasses.FrozenInstanceError):
        change.kind = "added"  # type: ignore[misc]

    reverse = pdev.diff(new, old)
    assert [(c.subject, c.key, c.before, c.after) for c in reverse.changes] == [
        (c.subject, c.key, c.after, c.before) for c in diff.changes]
    # Within the tolerance the scalers count as equal.
    assert pdev.diff(old, new, tolerance=0.2).changes == ()


def test_options_out_of_range_are_input_errors():
    helix = pdev.Database(SAMPLE_DATABASE).family("helix")
    for options in ({"tolerance": -1.0}, {"temperature_c": 5000.0}):
        with pytest.raises(pdev.InputError):
            pdev.diff(helix, helix, **options)
    with pytest.raises(TypeError):
        pdev.diff(helix, "helix")  # type: ignore[arg-type]
