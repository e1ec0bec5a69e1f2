"""The package's names, type stubs and docstrings keep up with the code:
_pdev.pyi lists exactly the extension's classes, members and functions with
their parameters and defaults; __all__ is everything public; everything
public says what it is."""

import ast
import dataclasses
import enum
import inspect
import pathlib

import pytest

import pdev
import pdev._pdev as extension
from pdev._arguments import _split  # the split of signatures, one rule for both

STUB = pathlib.Path(extension.__file__).with_name("_pdev.pyi")


class _Required:
    def __repr__(self) -> str:
        return "REQUIRED"


#: The default of a parameter that has none.
REQUIRED = _Required()


def signature_of_line(line: str):
    """(positional, keyword-only) parameters of one pybind11 signature line
    `name(self: T, a: str, *, b: bool = False) -> R`, each as (name,
    default), the default a Python value or the marker `REQUIRED`."""
    inside = line[line.index("(") + 1:line.rindex(") ->")]
    positional, keyword_only = [], []
    target = positional
    for part in _split(inside):
        if part == "*":
            target = keyword_only
            continue
        name = part.split(":")[0].strip()
        default = ast.literal_eval(part.split(" = ", 1)[1]) if " = " in part else REQUIRED
        target.append((name, default))
    if positional and positional[0][0] == "self":
        positional = positional[1:]
    return positional, keyword_only




def extension_signatures(function) -> list:
    """Every signature pybind11 wrote into the docstring of `function`."""
    lines = function.__doc__.splitlines()
    if lines[1:2] == ["Overloaded function."]:
        lines = [line.split(". ", 1)[1] for line in lines if line[:1].isdigit() and ". " in line]
    else:
        lines = lines[:1]
    return [signature_of_line(line) for line in lines]


def stub_signature(node: ast.FunctionDef):
    args = node.args
    positional = [a.arg for a in args.posonlyargs + args.args]
    defaults = [REQUIRED] * (len(positional) - len(args.defaults)) + [ast.literal_eval(d) for d in args.defaults]
    pairs = list(zip(positional, defaults))
    if pairs and pairs[0][0] == "self":
        pairs = pairs[1:]
    keyword_only = [(a.arg, REQUIRED if d is None else ast.literal_eval(d))
                    for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return pairs, keyword_only


def kind_of_stub(node: ast.FunctionDef) -> str:
    decorators = {d.id for d in node.decorator_list if isinstance(d, ast.Name)}
    return "property" if "property" in decorators else "static" if "staticmethod" in decorators else "method"


def kind_of_member(member) -> str:
    return "property" if isinstance(member, property) else "static" if isinstance(member, staticmethod) else "method"


def read_stub():
    """{name: ("class", {member: (kind, [signature...])}) or ("function", [signature...]) or ("variable",)}"""
    entries = {}
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    kind, signatures = members.get(item.name, (kind_of_stub(item), []))
                    members[item.name] = (kind, signatures + [stub_signature(item)])
            entries[node.name] = ("class", members)
        elif isinstance(node, ast.FunctionDef):
            entries[node.name] = ("function", entries.get(node.name, ("function", []))[1] + [stub_signature(node)])
        elif isinstance(node, ast.AnnAssign) and (node.target.id == "__version__"
                                                  or not node.target.id.startswith("_")):
            entries[node.target.id] = ("variable",)
    return entries


def read_extension():
    entries = {}
    for name, value in vars(extension).items():
        if name.startswith("__") and name != "__version__":
            continue
        if isinstance(value, type):
            members = {}
            for member_name, member in vars(value).items():
                if member_name in ("__repr__", "__doc__", "__module__") or not callable(
                        getattr(member, "__func__", member)) and not isinstance(member, property):
                    continue
                if member_name == "__init__" and type(member).__name__ == "wrapper_descriptor":
                    continue  # no constructor: made by other calls
                kind = kind_of_member(member)
                signatures = [] if kind == "property" else extension_signatures(getattr(member, "__func__", member))
                members[member_name] = (kind, signatures)
            entries[name] = ("class", members)
        elif callable(value):
            entries[name] = ("function", extension_signatures(value))
        else:
            entries[name] = ("variable",)
    return entries


def test_the_stub_lists_the_extension_exactly():
    stub, actual = read_stub(), read_extension()
    assert sorted(stub) == sorted(actual)
    for name, entry in actual.items():
        if entry[0] == "class":
            stub_members, members = stub[name][1], entry[1]
            assert sorted(stub_members) == sorted(members), name
            for member, (kind, signatures) in members.items():
                stub_kind, stub_signatures = stub_members[member]
                assert stub_kind == kind, f"{name}.{member}"
                if kind != "property":
                    assert stub_signatures == signatures, f"{name}.{member}"
        else:
            assert stub[name] == entry, name


def test_all_is_every_public_name():
    public = {name for name in vars(pdev) if not name.startswith("_")} - {
        name for name, value in vars(pdev).items() if inspect.ismodule(value)}
    assert sorted(pdev.__all__) == sorted(public | {"__version__"})
    assert pdev.__version__.count(".") == 2


def own_doc(value) -> str:
    """What `value` says about itself, without what Python or pybind11 make
    up: a dataclass without a docstring gets its signature as one, and
    pybind11 puts the signature before the text."""
    doc = inspect.getdoc(value) or ""
    if isinstance(value, type) and dataclasses.is_dataclass(value) and doc.startswith(value.__name__ + "("):
        return ""
    if type(value).__name__ in ("builtin_function_or_method", "instancemethod"):
        return "\n".join(doc.splitlines()[1:]).strip()
    return doc.strip()


def undocumented(name: str, value) -> list[str]:
    """The public things at or under `value` (a class's own members too)
    that say nothing about themselves."""
    missing = [] if own_doc(value) else [name]
    if isinstance(value, type) and not issubclass(value, enum.Enum):
        for member_name, member in vars(value).items():
            if member_name.startswith("_") and member_name != "__init__":
                continue
            if member_name == "__init__" and type(member).__name__ != "instancemethod":
                continue  # Python's own, or none: a class made by other calls
            if isinstance(member, property):
                missing += [] if (member.__doc__ or "").strip() else [f"{name}.{member_name}"]
            elif callable(getattr(member, "__func__", member)):
                missing += undocumented(f"{name}.{member_name}", getattr(member, "__func__", member))
    return missing


def test_everything_public_has_a_docstring():
    missing = []
    for name in pdev.__all__:
        value = getattr(pdev, name)
        # A type alias (pdev.Instance) has no docstring of its own to give;
        # the reference page writes its words.
        if type(value).__module__ == "typing":
            continue
        if isinstance(value, type) or callable(value):
            missing += undocumented(name, value)
    assert missing == []
