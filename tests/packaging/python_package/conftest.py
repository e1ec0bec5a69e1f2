"""Helpers of the tests of the Python package as pip installs it: a clean
copy of the source tree, virtual environments, and commands run offline.

ctest runs each test file in a process of its own with
  PDEV_SOURCE_DIR   the project's source tree (a git checkout)
  PDEV_WORK_DIR     a folder of the test's own, emptied first
  PDEV_CMAKE_ARGS   configure arguments for the package's CMake build (the
                    build tree's compiler and warning flags)
and the interpreter that runs pytest is the one the project was built for.
Nothing is fetched: pip runs with no index, and the builds with
--no-build-isolation on the setuptools and wheel of the system.
"""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("PDEV_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3]))
VERSION = (SOURCE_DIR / "VERSION").read_text().strip()

#: Every question kind the example report prints a line for.
REPORT_KINDS = ["family", "category", "models", "vid", "savings", "som", "mos", "rail"]


def offline_environment() -> dict:
    """The environment of every command: no index, no pip cache or
    configuration of the user's, no package path or virtual environment of
    the caller's, a bounded build."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("PIP_", "PYTHON", "VIRTUAL_ENV", "CMAKE_ARGS"))}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1",
               PIP_CONFIG_FILE=os.devnull, PYTHONDONTWRITEBYTECODE="1",
               CMAKE_ARGS=os.environ.get("PDEV_CMAKE_ARGS", ""))
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    return env


def run(*command, cwd: pathlib.Path) -> str:
    """Runs a command; fails the test with its output when it fails, else
    returns its standard output."""
    done = subprocess.run([str(part) for part in command], cwd=cwd, env=offline_environment(),
                          capture_output=True, text=True)
    if done.returncode != 0:
        pytest.fail(f"{' '.join(map(str, command))} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}",
                    pytrace=False)
    return done.stdout


@pytest.fixture(scope="module")
def work_dir() -> pathlib.Path:
    path = pathlib.Path(os.environ["PDEV_WORK_DIR"])
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def copy_source_tree(target: pathlib.Path) -> pathlib.Path:
    """The files git would commit from the source tree (tracked and new ones,
    as they are now, without ignored ones: no build trees, no editable
    install's leftovers), copied to `target`."""
    listed = subprocess.run(["git", "-C", str(SOURCE_DIR), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for name in listed.decode().split("\0"):
        source = SOURCE_DIR / name
        if name and source.is_file():  # a tracked file deleted in the work tree is gone
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target / name)
    return target


class Venv:
    """A virtual environment of the interpreter that runs the tests."""

    def __init__(self, path: pathlib.Path, system_site_packages: bool) -> None:
        options = ["--system-site-packages"] if system_site_packages else []
        run(sys.executable, "-m", "venv", *options, path, cwd=path.parent)
        self.path = path
        self.python = path / "bin" / "python"

    def pip(self, *arguments, cwd: pathlib.Path) -> str:
        return run(self.python, "-m", "pip", *arguments, cwd=cwd)

    def python_output(self, code: str, cwd: pathlib.Path) -> str:
        return run(self.python, "-c", code, cwd=cwd).strip()

    def site_packages(self) -> pathlib.Path:
        return pathlib.Path(self.python_output("import sysconfig; print(sysconfig.get_path('platlib'))",
                                               cwd=self.path))


def check_installed(venv: Venv, cwd: pathlib.Path, package_dir: pathlib.Path,
                    sample_database: pathlib.Path) -> None:
    """The package imports in `venv` from `package_dir`, its metadata has the
    project's version, pdev.sample_database() is `sample_database`, and the
    example report runs on it."""
    shown = venv.python_output(
        "import importlib.metadata, pdev\n"
        "print(pdev.__file__); print(pdev.__version__); print(importlib.metadata.version('pdev'))\n"
        "print(pdev.sample_database()); print(pdev.Database(pdev.sample_database()).families())", cwd=cwd)
    module, version, metadata_version, database, families = shown.splitlines()
    assert pathlib.Path(module).parent == package_dir
    assert (version, metadata_version) == (VERSION, VERSION)
    assert pathlib.Path(database) == sample_database.resolve()
    assert families == "['helix']"

    # The example, with no database named, reports on the package's sample.
    report = run(venv.python, SOURCE_DIR / "examples" / "python" / "family_report.py", cwd=cwd)
    kinds = [line.split(" ", 1)[0] for line in report.splitlines()]
    assert set(REPORT_KINDS) <= set(kinds), report
    assert report.startswith(f"family helix of {sample_database.resolve()}\n")
