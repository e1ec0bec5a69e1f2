"""The Python pages of the docs keep up with the module: every example script
of docs/python.md prints what the page shows under it, and
docs/python-reference.md is what the module's docstrings make of it."""

import pathlib
import re
import subprocess
import sys

import pytest

from conftest import SAMPLE_DATABASE, SOURCE_DIR

GUIDE = SOURCE_DIR / "docs" / "python.md"


def examples() -> list[tuple[str, str]]:
    """(script, output) of every ```python block followed by a ```text block."""
    found = re.findall(r"\n```python\n(.*?)\n```\n\n```text\n(.*?)```\n", GUIDE.read_text(), re.S)
    assert found, f"{GUIDE} has no example"
    return found


@pytest.mark.parametrize("script, output", examples(), ids=[f"example_{n}" for n in range(1, len(examples()) + 1)])
def test_the_guides_examples_print_what_it_shows(script, output):
    run = subprocess.run([sys.executable, "-c", script, str(SAMPLE_DATABASE)], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == output


def test_the_reference_page_is_up_to_date():
    run = subprocess.run([sys.executable, str(SOURCE_DIR / "scripts" / "gen_python_reference.py"), "--check",
                          str(SOURCE_DIR / "docs" / "python-reference.md")], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
