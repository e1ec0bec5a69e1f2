"""Builds the Python package pdev for pip: setuptools takes the metadata from
pyproject.toml, and the extension _pdev is built by the project's own CMake.

The build configures the project with the running interpreter, builds the
target pdev_python alone (the extension and the three shared libraries it
needs), and installs the layout of a wheel (PDEV_PYTHON_WHEEL, component
python_wheel: see cmake/PdevInstall.cmake) into a staging folder, from which
the package goes into the wheel. The CMake build tree is build/pip-<python>
(build/pip-cpython-311), the same for pip install, pip install -e and
python3 -m build, so that building again only builds what changed.

Environment: CMAKE_ARGS adds configure arguments (split as a shell would);
CMAKE_BUILD_PARALLEL_LEVEL is the number of build jobs (default: the
processor count); ccache is used when it is on PATH and CMAKE_ARGS names no
compiler launcher.
"""

import os
import pathlib
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.errors import ExecError

SOURCE_DIR = pathlib.Path(__file__).resolve().parent
SAMPLE_DATABASE = SOURCE_DIR / "data" / "devdb"
# The package's file that names the folder of its sample database (one line,
# relative to the package's folder); the same name as PdevPython.cmake's.
SAMPLE_DATABASE_FILE = "_sample_database.txt"


def run(command: list) -> None:
    shown = " ".join(shlex.quote(str(part)) for part in command)
    print(f"setup.py: {shown}", flush=True)
    try:
        done = subprocess.run([str(part) for part in command])
    except FileNotFoundError:
        raise ExecError(f"{command[0]} is not installed; the package is built with CMake "
                        "(Debian: scripts/install-deps installs what the build needs)") from None
    if done.returncode != 0:
        raise ExecError(f"{shown} failed with exit status {done.returncode} (its output is above)")


def configured_source(cmake_build: pathlib.Path):
    """The source tree that the CMake build tree was configured for, or
    None when it is not configured."""
    try:
        cache = (cmake_build / "CMakeCache.txt").read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        return None
    for line in cache.splitlines():
        if line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
            return pathlib.Path(line.split("=", 1)[1]).resolve()
    return None


def shared_libraries(folder: pathlib.Path) -> list:
    """The shared libraries among the files of `folder`."""
    return sorted(path.name for path in folder.iterdir() if path.name.startswith("lib") and ".so" in path.name)


def copy_package(staged: pathlib.Path, target: pathlib.Path) -> None:
    """Makes `target` a copy of the staged package. The install rules say
    what the package holds, so whatever `target` held before goes (what
    build_py copied, and what an earlier build left: a file since removed
    from the sample database must not stay in the wheel). A wheel holds no
    symbolic links, so each shared library goes in once, under the name the
    loader looks for (its soname, which the install made a link to the
    versioned file); the versioned file itself is left out."""
    shutil.rmtree(target, ignore_errors=True)
    linked = {path.resolve() for path in staged.rglob("*") if path.is_symlink()}
    for path in sorted(staged.rglob("*")):
        destination = target / path.relative_to(staged)
        if path.is_dir() and not path.is_symlink():
            destination.mkdir(parents=True, exist_ok=True)
        elif path.is_symlink() or path.resolve() not in linked:
            destination.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, destination, follow_symlinks=True)


class CMakeExtension(Extension):
    """An extension that CMake builds: setuptools compiles no sources of it."""

    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    """build_ext through the project's CMake."""

    def build_extension(self, ext: Extension) -> None:
        cmake_build = SOURCE_DIR / "build" / f"pip-{sys.implementation.cache_tag}"
        stage = cmake_build / "wheel-stage"
        configured_for = configured_source(cmake_build)
        if configured_for is not None and configured_for != SOURCE_DIR:
            # A tree copied or moved with its build folder: CMake would refuse it.
            print(f"setup.py: {cmake_build} was configured for {configured_for}; building it afresh", flush=True)
            shutil.rmtree(cmake_build)
        extra = shlex.split(os.environ.get("CMAKE_ARGS", ""))
        configure = [
            "cmake", "-S", SOURCE_DIR, "-B", cmake_build,
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DPDEV_BUILD_PYTHON=ON", "-DPDEV_PYTHON_WHEEL=ON",
            "-DPDEV_BUILD_TESTS=OFF", "-DPDEV_BUILD_TOOLS=OFF", "-DPDEV_BUILD_TOOL_DOCS=OFF",
        ]
        try:
            # pybind11 from pip (as build isolation installs it) has its CMake
            # files inside the Python package; Debian's are found either way.
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        if shutil.which("ccache") and not any(arg.startswith("-DCMAKE_CXX_COMPILER_LAUNCHER") for arg in extra):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        run(configure + extra)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        run(["cmake", "--build", cmake_build, "--target", "pdev_python", "--parallel", jobs])
        shutil.rmtree(stage, ignore_errors=True)
        run(["cmake", "--install", cmake_build, "--prefix", stage, "--component", "python_wheel"])

        # The package goes into setuptools' build folder, which the wheel is
        # made of; for an editable install, copy_extensions_to_source then
        # takes from there what the source tree's package lacks.
        extension = pathlib.Path(self.get_ext_fullpath(ext.name))
        self.built_package = extension.parent
        if self.built_package.resolve() == (SOURCE_DIR / "python" / "pdev").resolve():
            # copy_package empties its target: never the sources.
            raise ExecError("setup.py builds the package in setuptools' build folder, not in python/pdev")
        copy_package(stage / "pdev", self.built_package)
        if not extension.is_file():
            built = sorted(path.name for path in (stage / "pdev").glob("_pdev*.so"))
            raise ExecError(f"CMake built the extension as {', '.join(built)}, but {sys.executable} "
                            f"imports it as {extension.name}")

    def copy_extensions_to_source(self) -> None:
        """An editable install (or build_ext --inplace) runs the source tree's
        python/pdev: the extension and the libraries it needs go beside its
        Python files, and its sample database is the source tree's."""
        super().copy_extensions_to_source()
        package_dir = pathlib.Path(self.get_finalized_command("build_py").get_package_dir("pdev")).resolve()
        for name in shared_libraries(self.built_package):
            self.copy_file(str(self.built_package / name), str(package_dir / name), level=self.verbose)
        (package_dir / SAMPLE_DATABASE_FILE).write_text(os.path.relpath(SAMPLE_DATABASE, package_dir) + "\n")


setup(ext_modules=[CMakeExtension("pdev._pdev")], cmdclass={"build_ext": BuildWithCMake})
