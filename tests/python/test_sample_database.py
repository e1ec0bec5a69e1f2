"""pdev.sample_database(): the build tree's package names the source tree's
sample; a package elsewhere finds the folder its sample-database file names,
relative to the package's folder or absolute, and says so when it is gone."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import pdev
from conftest import SAMPLE_DATABASE


def test_the_build_trees_package_names_the_source_trees_sample():
    assert pdev.sample_database() == SAMPLE_DATABASE
    assert pdev.Database(pdev.sample_database()).families() == ["helix"]


@pytest.fixture
def moved_package(tmp_path):
    """A copy of the build tree's package under tmp_path/site."""
    shutil.copytree(pathlib.Path(pdev.__file__).parent, tmp_path / "site" / "pdev",
                    ignore=shutil.ignore_patterns("__pycache__"))
    return tmp_path / "site" / "pdev"


def sample_database_of(package: pathlib.Path) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=str(package.parent))
    return subprocess.run([sys.executable, "-c", "import pdev; print(pdev.sample_database())"], env=env,
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("recorded, found", [
    ("devdb", "site/pdev/devdb"),                 # a wheel's own copy
    ("../../share/pdev/devdb", "share/pdev/devdb"),  # make install's, beside the package
    ("ABSOLUTE", "elsewhere/devdb"),              # an absolute folder
])
def test_the_recorded_folder_is_found_from_the_package(moved_package, recorded, found):
    root = moved_package.parents[1]
    (root / found).mkdir(parents=True)
    if recorded == "ABSOLUTE":
        recorded = str(root / found)
    (moved_package / "_sample_database.txt").write_text(recorded + "\n")
    run = sample_database_of(moved_package)
    assert run.returncode == 0, run.stderr
    assert run.stdout == f"{(root / found).resolve()}\n"


def test_a_missing_folder_is_an_error_naming_it(moved_package):
    (moved_package / "_sample_database.txt").write_text("devdb\n")
    run = sample_database_of(moved_package)
    assert run.returncode != 0
    assert f"FileNotFoundError: pdev's sample database is not at {moved_package.resolve() / 'devdb'}," in run.stderr
