"""Closing pdev's handles: `with` and close() let go of the database, its
families and their die models, questions after that are UsageErrors, and
once nothing of the first root is left another root opens. In a process of
its own (ctest runs each file so), as it opens a second root."""

import gc
import shutil

import pytest

import pdev
from conftest import SAMPLE_DATABASE


def questions_of(family, die_model):
    """One question of each way in: by name, by batch, by die model, one
    that releases the GIL, and a list."""
    return {
        "category": lambda: family.category("Z1801", "TOP_FABRIC", "LUT6"),
        "categories": lambda: family.categories([("Z1801", "TOP_FABRIC", "LUT6")]),
        "die model category": lambda: die_model.category("TOP_FABRIC", "LUT6"),
        "vid_table": lambda: family.vid_table("hx4510", "SG_2", "PM_PRODUCTION"),
        "topcells": lambda: die_model.topcells(),
    }


def test_closing_the_database_closes_what_it_opened(tmp_path):
    other_root = tmp_path / "devdb"
    shutil.copytree(SAMPLE_DATABASE, other_root)
    with pdev.Database(SAMPLE_DATABASE) as database:
        family = database.family("helix")
        die_model = family.die_model("Z1801")
        asked = questions_of(family, die_model)
        for ask in asked.values():
            ask()
        # Another root opens beside it.
        with pdev.Database(other_root) as beside:
            assert beside.family("helix").category("Z1801", "TOP_FABRIC", "LUT6") == \
                family.category("Z1801", "TOP_FABRIC", "LUT6")
        answer = family.category("Z1801", "TOP_FABRIC", "LUT6")

    for what, ask in asked.items():
        with pytest.raises(pdev.UsageError, match="is closed") as raised:
            ask()
        assert "closed" in str(raised.value), what
    with pytest.raises(pdev.UsageError, match="the database .* is closed"):
        database.families()
    # What was handed out before stays whole.
    assert answer.category.name == "PE_LOGIC"
    # Every handle still exists, closed, and the other root still opens.
    with pdev.Database(other_root) as other:
        assert other.family("helix").category("Z1801", "TOP_FABRIC", "LUT6") == answer
    assert (family.name, die_model.die, database.root) == ("helix", "Z1801", str(SAMPLE_DATABASE.resolve()))


def test_closing_twice_and_closing_a_part_first_are_fine():
    database = pdev.Database(SAMPLE_DATABASE)
    family = database.family("helix")
    die_model = family.die_model("Z1802")
    die_model.close()
    die_model.close()
    with pytest.raises(pdev.UsageError):
        die_model.category("TOP_FABRIC", "LUT6")
    # The family goes on, and gives a new die model.
    assert family.die_model("Z1802").category("TOP_FABRIC", "LUT6").category.name == "PE_LOGIC"
    with family:
        pass
    with pytest.raises(pdev.UsageError):
        family.category("Z1802", "TOP_FABRIC", "LUT6")
    family.close()
    # A family closed on its own leaves its database open.
    assert database.family("helix").category("Z1802", "TOP_FABRIC", "LUT6").category.name == "PE_LOGIC"
    database.close()
    database.close()
    gc.collect()


def test_with_closes_when_the_block_raises():
    with pytest.raises(pdev.InputError):
        with pdev.Database(SAMPLE_DATABASE).family("helix") as family:
            family.category("Z1801", "TOP_FABRIC", "NO_SUCH_MOLECULE")
    with pytest.raises(pdev.UsageError):
        family.category("Z1801", "TOP_FABRIC", "LUT6")


def test_handles_show_what_they_are_and_whether_they_are_closed():
    database = pdev.Database(SAMPLE_DATABASE)
    family = database.family("helix")
    die_model = family.die_model("Z1801")
    root = str(SAMPLE_DATABASE.resolve())
    assert [repr(database), repr(family), repr(die_model)] == [
        f"<pdev.Database {root}>", f"<pdev.Family helix of {root}>", "<pdev.DieModel Z1801/cat_r1>"]
    database.close()
    assert [repr(database), repr(family), repr(die_model)] == [
        f"<pdev.Database {root} (closed)>", f"<pdev.Family helix of {root} (closed)>",
        "<pdev.DieModel Z1801/cat_r1 (closed)>"]
