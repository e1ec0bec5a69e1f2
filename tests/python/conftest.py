"""Fixtures of the Python module's tests: the sample database, and copies of
it to break.

ctest runs each test file in a process of its own, with PYTHONPATH on the
build tree's package and PDEV_PYTHON_PACKAGE naming that package's folder,
so that the tests never import another installed pdev by mistake.
"""

import os
import pathlib
import shutil

import pytest

import pdev

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
SAMPLE_DATABASE = SOURCE_DIR / "data" / "devdb"


def pytest_configure(config):
    expected = os.environ.get("PDEV_PYTHON_PACKAGE")
    found = pathlib.Path(pdev.__file__).resolve().parent
    if expected and found != pathlib.Path(expected).resolve():
        raise pytest.UsageError(f"imported pdev from {found}, not from the build tree's {expected}")


@pytest.fixture(scope="module")
def helix():
    """The family helix of the sample database."""
    return pdev.Database(SAMPLE_DATABASE).family("helix")


def copy_sample(root: pathlib.Path, changes: dict[str, str]) -> pathlib.Path:
    """A copy of the sample database under `root`, with the files of
    `changes` (path from the root -> text) written over it."""
    shutil.copytree(SAMPLE_DATABASE, root)
    for relative_path, text in changes.items():
        path = root / relative_path
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return root
