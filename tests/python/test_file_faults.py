"""Files of the database that are there but cannot be read, through the
Python module: a folder, a FIFO or a link loop in a data set's place is a
DataError naming the file and the cause, never taken for a missing file,
and never a hang; a file the caller names (power figures, a supply tree)
is an InputError the same way."""

import os
import pathlib
import shutil

import pytest

import pdev
from conftest import SAMPLE_DATABASE

VID = "helix/ddb_helix_vid_pwr.json"
SUPPLY = "helix/supply/hx4510_supply.json"


def broken(root: pathlib.Path, relative: str, fault: str) -> pathlib.Path:
    path = root / relative
    path.unlink()
    if fault == "folder":
        path.mkdir()
    elif fault == "fifo":
        os.mkfifo(path)
    elif fault == "loop":
        path.symlink_to(path.name)
    return path


FAULTS = {"folder": "Is a directory", "fifo": "not a regular file", "loop": "Too many levels of symbolic links"}


def data_error_of(root: pathlib.Path, ask):
    """The text and file of the DataError that `ask` raises on the family
    at `root`; its handles are gone on return, so that the next root may
    be opened (one database per process)."""
    family = pdev.Database(str(root)).family("helix")
    try:
        ask(family)
    except pdev.DataError as error:
        return str(error), error.location.file
    return None


@pytest.mark.parametrize("fault", sorted(FAULTS))
@pytest.mark.parametrize("relative, ask", [
    (VID, lambda f: f.vid_table("hx4510", "SG_2", "PM_PRODUCTION", 0.0)),
    (SUPPLY, lambda f: f.rail("hx4510", "VCCINT_PM")),
], ids=["vid_data_set", "supply_tree"])
def test_a_database_file_that_cannot_be_read_is_a_data_error(tmp_path, fault, relative, ask):
    root = tmp_path / "devdb"
    shutil.copytree(SAMPLE_DATABASE, root)
    broken(root, relative, fault)
    error = data_error_of(root, ask)
    assert error is not None, "answered from a file that cannot be read"
    text, file = error
    assert FAULTS[fault] in text
    assert file.endswith(relative)


@pytest.mark.parametrize("fault", sorted(FAULTS))
def test_a_file_the_caller_names_that_cannot_be_read_is_an_input_error(tmp_path, fault):
    source = SAMPLE_DATABASE / "helix/examples/hx4510_power_0c.json"
    path = tmp_path / "power.json"
    shutil.copy(source, path)
    broken(tmp_path, "power.json", fault)
    with pytest.raises(pdev.InputError) as raised:
        pdev.read_power_figures(str(path))
    assert FAULTS[fault] in str(raised.value)


DEFAULT = "helix/micro/default_configuration.json"


def test_without_a_default_file_questions_name_their_configuration(tmp_path):
    root = tmp_path / "devdb"
    shutil.copytree(SAMPLE_DATABASE, root)
    (root / DEFAULT).unlink()
    family = pdev.Database(str(root)).family("helix")
    assert family.default_configuration() is None
    with pytest.raises(pdev.InputError) as raised:
        family.dies()
    assert raised.value.kind is pdev.InputKind.CONFIGURATION
    assert raised.value.choices == ["helix_production", "helix_prototype"]
    assert family.dies("helix_prototype") == ["Z1801"]
    del family  # one database per process: the next test opens another root


def test_a_default_that_names_no_configuration_is_a_data_error_at_its_place(tmp_path):
    root = tmp_path / "devdb"
    shutil.copytree(SAMPLE_DATABASE, root)
    (root / DEFAULT).write_text('{"DEFAULT_CONFIGURATION": "helix_prod"}')
    family = pdev.Database(str(root)).family("helix")
    with pytest.raises(pdev.DataError) as raised:
        family.default_configuration()
    location = raised.value.location
    assert (location.file.endswith(DEFAULT), location.line, location.column, location.key_path) == (
        True, 1, 27, "DEFAULT_CONFIGURATION")
    assert "'helix_prod' is not a model configuration" in str(raised.value)
    assert family.dies("helix_production") == ["Z1801", "Z1802"]
    del family
