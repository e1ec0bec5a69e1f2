"""pip install . and pip install -e . from a clean copy of the source tree,
offline, into fresh virtual environments, in the two ways docs/python.md
gives for a machine with no index: one that sees the system's setuptools and
wheel, and one kept apart with wheel installed from Debian's copy of it."""

import pathlib
import shutil

import pytest

from conftest import VERSION, Venv, check_installed, copy_source_tree, run


def test_pip_installs_the_package_and_an_editable_one(work_dir):
    source = copy_source_tree(work_dir / "source")
    outside = work_dir / "elsewhere"
    outside.mkdir()

    venv = Venv(work_dir / "venv", system_site_packages=True)
    venv.pip("install", "--no-build-isolation", source, cwd=outside)
    package_dir = venv.site_packages() / "pdev"
    assert f"Version: {VERSION}" in venv.pip("show", "pdev", cwd=outside).splitlines()

    # Editable, from the same copy: the source tree's files are the package,
    # and its sample database is the source tree's.
    wheels = sorted(pathlib.Path("/usr/share/python-wheels").glob("wheel-*.whl"))
    if not wheels:
        pytest.fail("no /usr/share/python-wheels/wheel-*.whl: install python3-wheel-whl (scripts/install-deps)")
    editable = Venv(work_dir / "editable", system_site_packages=False)
    editable.pip("install", wheels[-1], cwd=outside)
    editable.pip("install", "--no-build-isolation", "-e", source, cwd=outside)

    # Built again after a file of the sample database is removed: the
    # package loses it too (the build folder of the first build held it).
    removed = pathlib.Path("helix", "examples", "hx4510_power_0c.json")
    (source / "data" / "devdb" / removed).unlink()
    venv.pip("install", "--no-build-isolation", "--force-reinstall", source, cwd=outside)
    assert not (package_dir / "devdb" / removed).exists()
    assert (package_dir / "devdb" / "keys.json").is_file()

    # Neither needs the build trees the builds left in the copy.
    shutil.rmtree(source / "build")
    check_installed(venv, outside, package_dir, package_dir / "devdb")
    check_installed(editable, outside, source / "python" / "pdev", source / "data" / "devdb")

    # Everything the install put in the package folder is in its record, so
    # that uninstalling leaves nothing behind.
    venv.pip("uninstall", "--yes", "pdev", cwd=outside)
    assert not package_dir.exists(), sorted(str(path) for path in package_dir.rglob("*"))
    assert "pdev" not in run(venv.python, "-m", "pip", "list", "--format=freeze", cwd=outside).lower()
