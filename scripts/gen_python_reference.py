#!/usr/bin/env python3
"""Writes the reference page of the Python module pdev (docs/python-reference.md)
from the module's own docstrings and signatures, so that the API reference
says what help() says.

    PYTHONPATH=build/default/python python3 scripts/gen_python_reference.py docs/python-reference.md

With --check, compares instead of writing, and fails when the page is not
what the module makes of it (the test suite runs it so).
"""

import argparse
import dataclasses
import enum
import inspect
import pathlib
import sys

import pdev

HANDLES = ["Database", "Family", "DieModel", "Tree"]
FUNCTIONS = ["read_power_figures", "parse_power_figures", "closest_match", "diff", "sample_database"]
ERRORS = ["Error", "InputError", "DataError", "UsageError", "ArgumentTypeError", "InputKind", "Location"]


def text_block(text: str) -> list[str]:
    """`text` as it is written, in a block Doxygen shows as it is."""
    return ["```text", *inspect.cleandoc(text).splitlines(), "```", ""]


def split_extension_doc(function) -> list[tuple[str, str]]:
    """(signature, text) of each overload of an extension function."""
    doc = function.__doc__
    lines = doc.splitlines()
    if lines[1:2] != ["Overloaded function."]:
        return [(lines[0], "\n".join(lines[1:]))]
    overloads, current = [], None
    for line in lines[2:]:
        number, _, rest = line.partition(". ")
        if number.isdigit() and rest.startswith(function.__name__ + "("):
            current = [rest, []]
            overloads.append(current)
        elif current is not None:
            current[1].append(line)
    return [(signature, "\n".join(text)) for signature, text in overloads]


def signature_text(signature: str, owner: str) -> str:
    """A pybind11 signature without `self` and without the module's name."""
    signature = signature.replace(f"self: pdev.{owner}, ", "").replace(f"self: pdev.{owner}", "")
    return signature.replace("pdev.", "")


def handle_section(name: str) -> list[str]:
    cls = getattr(pdev, name)
    lines = [f"## {name}", "", *text_block(cls.__doc__)]
    for member_name, member in vars(cls).items():
        if member_name.startswith("_") and member_name != "__init__":
            continue
        if isinstance(member, property):
            returned = member.fget.__doc__.splitlines()[0].rsplit(" -> ", 1)[1].replace("pdev.", "")
            lines += [f"### {name}.{member_name}: {returned} (read-only)", "", *text_block(member.__doc__)]
            continue
        function = getattr(member, "__func__", member)
        # pybind11's functions, and the module's own CPython ones (method_descriptor).
        if type(function).__name__ not in ("instancemethod", "builtin_function_or_method", "method_descriptor"):
            continue
        prefix = "static " if isinstance(member, staticmethod) else ""
        for signature, text in split_extension_doc(function):
            shown = signature_text(signature, name)
            if member_name == "__init__":
                shown = name + shown[len("__init__"):].replace(" -> None", "")
            lines += [f"### {prefix}{name}.{shown}" if member_name != "__init__" else f"### {shown}", "",
                      *text_block(text)]
    return lines


def function_section(name: str) -> list[str]:
    function = getattr(pdev, name)
    if inspect.isfunction(function):  # written in Python: its signature is not in its docstring
        return [f"### {name}{inspect.signature(function)}", "", *text_block(function.__doc__)]
    lines = []
    for signature, text in split_extension_doc(getattr(pdev, name)):
        lines += [f"### {signature_text(signature, '')}", "", *text_block(text)]
    return lines


def field_lines(cls) -> list[str]:
    fields = []
    for field in dataclasses.fields(cls):
        default = ""
        if field.default is not dataclasses.MISSING:
            default = f" = {field.default!r}"
        elif field.default_factory is not dataclasses.MISSING:
            default = f" = {field.default_factory()!r}"
        fields.append(f"{field.name}: {field.type}{default}")
    return fields


def class_section(name: str) -> list[str]:
    cls = getattr(pdev, name)
    lines = [f"### {name}", ""]
    if isinstance(cls, type) and issubclass(cls, enum.Enum):
        lines += text_block(cls.__doc__)
        lines += ["```text", *[f"{member.name} = {member.value!r}" for member in cls], "```", ""]
    elif dataclasses.is_dataclass(cls):
        lines += ["```text", f"@dataclass(frozen=True)", f"class {name}:",
                  *[f"    {line}" for line in field_lines(cls)], "```", "", *text_block(cls.__doc__)]
    else:
        bases = ", ".join(base.__name__ for base in cls.__bases__)
        lines += ["```text", f"class {name}({bases})", "```", "", *text_block(cls.__doc__)]
    return lines


def page() -> str:
    results = [name for name in pdev.__all__
               if dataclasses.is_dataclass(getattr(pdev, name)) and name not in ERRORS]
    lines = [
        "# pdev for Python: reference",
        "",
        "Every class and function of the Python module `pdev`, with its docstring;",
        "generated from the module by `scripts/gen_python_reference.py` (the tests",
        "check that it is up to date). How to use the module, with examples:",
        "[python.md](python.md). Each signature is also in the type stubs",
        "(`pdev/_pdev.pyi`), and `help(pdev.Family)` shows the same text.",
        "",
    ]
    for name in HANDLES:
        lines += handle_section(name)
    lines += ["## Functions", ""]
    for name in FUNCTIONS:
        lines += function_section(name)
    lines += ["## Results", "", *text_block(sys.modules["pdev._results"].__doc__),
              "### Attributes", "", "```text", "Attributes = dict[str, str]", "```", "",
              "Attribute values of a power-estimator instance: attribute name -> value name.", "",
              "### Instance", "", "```text",
              "Instance = Union[tuple[str, str, str], tuple[str, str, str, Optional[Attributes]]]", "```", "",
              "One instance of a batch of category questions (Family.categories): (die, topcell, molecule), or",
              "(die, topcell, molecule, attributes).", ""]
    for name in results:
        lines += class_section(name)
    lines += ["## Errors", "", *text_block(sys.modules["pdev._errors"].__doc__)]
    for name in ERRORS:
        lines += class_section(name)
    covered = set(HANDLES + FUNCTIONS + ERRORS + results + ["Attributes", "Instance", "__version__"])
    missing = sorted(set(pdev.__all__) - covered)
    if missing:
        raise SystemExit(f"gen_python_reference: no section for {', '.join(missing)}")
    return "\n".join(lines).rstrip() + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("page", type=pathlib.Path)
    parser.add_argument("--check", action="store_true", help="compare with the page instead of writing it")
    args = parser.parse_args()
    text = page()
    if args.check:
        if not args.page.exists() or args.page.read_text() != text:
            print(f"{args.page} is not what the module's docstrings make of it; rewrite it with\n"
                  f"  PYTHONPATH=<build>/python python3 scripts/gen_python_reference.py {args.page}",
                  file=sys.stderr)
            return 1
        return 0
    args.page.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
