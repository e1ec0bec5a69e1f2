"""The type stubs check real code: `mypy --strict` passes on the example
scripts of docs/python.md and on examples/python, against the build tree's
package (its _pdev.pyi and py.typed)."""

import os
import pathlib
import subprocess
import sys

from conftest import SOURCE_DIR
from test_docs import examples


def mypy(paths, cwd):
    package_root = pathlib.Path(os.environ.get("PDEV_PYTHON_PACKAGE", "")).parent
    env = dict(os.environ, MYPYPATH=str(package_root))
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                           *map(str, paths)], capture_output=True, text=True, cwd=cwd, env=env, timeout=120)


def test_the_examples_pass_mypy_strict(tmp_path):
    scripts = []
    for number, (script, _) in enumerate(examples(), start=1):
        scripts.append(tmp_path / f"guide_example_{number}.py")
        scripts[-1].write_text(script + "\n")
    scripts += sorted((SOURCE_DIR / "examples" / "python").glob("*.py"))
    run = mypy(scripts, tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr


def test_mypy_sees_a_wrong_call_through_the_stubs(tmp_path):
    # Proves that the check above read pdev's stubs, not nothing.
    wrong = tmp_path / "wrong.py"
    wrong.write_text('import pdev\n\nwith pdev.Database("db") as database:\n'
                     '    database.family("helix").category("Z1801", 5, "LUT6")\n')
    run = mypy([wrong], tmp_path)
    assert run.returncode == 1 and 'Argument 2 to "category" of "Family" has incompatible type "int"' in run.stdout
