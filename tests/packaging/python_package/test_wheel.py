"""python3 -m build from a clean copy of the source tree, offline: a source
distribution, and the wheel built from it (so the sdist holds all that the
build needs); what the wheel holds; and the wheel installed into a virtual
environment that sees nothing of the system's packages, with the source copy
gone."""

import email.parser
import pathlib
import shutil
import subprocess
import sys
import zipfile

from conftest import VERSION, Venv, check_installed, copy_source_tree, run


def dynamic_entries(path: pathlib.Path, tag: str) -> list[str]:
    """The values of the entries `tag` (NEEDED, RUNPATH, RPATH) of the
    dynamic section of an ELF file, as readelf shows them."""
    shown = subprocess.run(["readelf", "--dynamic", "--wide", str(path)], capture_output=True, text=True,
                           check=True).stdout
    return [line[line.index("[") + 1:line.rindex("]")] for line in shown.splitlines() if f"({tag})" in line]


def test_the_wheel_holds_a_self_contained_package(work_dir):
    source = copy_source_tree(work_dir / "source")
    dist = work_dir / "dist"
    run(sys.executable, "-m", "build", "--no-isolation", "--outdir", dist, source, cwd=work_dir)
    assert [path.name for path in dist.glob("*.tar.gz")] == [f"pdev-{VERSION}.tar.gz"]
    (wheel,) = dist.glob("*.whl")
    assert wheel.name.startswith(f"pdev-{VERSION}-cp{sys.version_info.major}{sys.version_info.minor}-")

    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        # No symbolic links: a zip member with the link bit would unpack as a file holding a path.
        links = [info.filename for info in archive.infolist() if (info.external_attr >> 16) & 0o170000 == 0o120000]
        metadata = email.parser.Parser().parsestr(archive.read(f"pdev-{VERSION}.dist-info/METADATA").decode())
        recorded_database = archive.read("pdev/_sample_database.txt").decode()
        unpacked = work_dir / "unpacked"
        archive.extractall(unpacked)
    assert links == []
    assert (metadata["Name"], metadata["Version"]) == ("pdev", VERSION)
    assert metadata["Requires-Python"]

    package = {name.removeprefix("pdev/") for name in names if name.startswith("pdev/")}
    sources = {path.name for path in (source / "python" / "pdev").iterdir()}
    assert sources <= package, "the package's Python files, stubs and py.typed"
    extensions = [name for name in package if name.startswith("_pdev.") and name.endswith(".so")]
    assert len(extensions) == 1
    # The libraries once each, under their sonames: no unversioned or fully versioned copies.
    libraries = sorted(name for name in package if name.startswith("lib"))
    assert libraries == ["libpdev.so.0", "libpdev_api.so.0", "libpdev_platform.so.0"]
    sample = source / "data" / "devdb"
    assert {name.removeprefix("devdb/") for name in package if name.startswith("devdb/")} == {
        str(path.relative_to(sample)) for path in sample.rglob("*") if path.is_file()}
    assert recorded_database == "devdb\n"

    # Every ELF file finds the others beside it through $ORIGIN alone: no
    # path of the build machine, no RPATH (which LD_LIBRARY_PATH cannot override).
    for name in extensions + libraries:
        assert dynamic_entries(unpacked / "pdev" / name, "RUNPATH") == ["$ORIGIN"], name
        assert dynamic_entries(unpacked / "pdev" / name, "RPATH") == [], name
    assert "libpdev_api.so.0" in dynamic_entries(unpacked / "pdev" / extensions[0], "NEEDED")

    # Installed where nothing else is, with the source copy and its builds gone.
    shutil.rmtree(source)
    outside = work_dir / "elsewhere"
    outside.mkdir()
    venv = Venv(work_dir / "venv", system_site_packages=False)
    venv.pip("install", wheel, cwd=outside)
    package_dir = venv.site_packages() / "pdev"
    check_installed(venv, outside, package_dir, package_dir / "devdb")
