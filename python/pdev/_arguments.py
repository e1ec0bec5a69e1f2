"""The TypeError of a call whose arguments do not fit it: which parameter is
wrong and what it takes, in place of the binding library's list of every
signature.

The extension calls :func:`argument_error` when no signature of a function
takes the arguments given; it reads the function's signatures, as its
docstring shows them, to find the first argument that does not fit. Each
annotation the extension's signatures use is in :data:`TAKES`; the tests
check that none is missing.
"""

from __future__ import annotations

import os
from typing import Any, Callable, NamedTuple, Optional, Sequence

from ._errors import ArgumentTypeError

_INT32 = (-(2**31), 2**31 - 1)


def _is_str(value: Any) -> bool:
    return isinstance(value, (str, bytes))


def _is_int(value: Any) -> bool:
    if isinstance(value, float) or not hasattr(type(value), "__index__"):
        return False
    return _INT32[0] <= value.__index__() <= _INT32[1]


def _is_number(value: Any) -> bool:
    return isinstance(value, (int, float)) or hasattr(type(value), "__float__")


def _is_flag(value: Any) -> bool:
    return value is None or isinstance(value, (bool, int, float))


def _is_str_list(value: Any) -> bool:
    return isinstance(value, Sequence) and not _is_str(value) and all(_is_str(item) for item in value)


def _is_str_dict(value: Any) -> bool:
    return isinstance(value, dict) and all(_is_str(k) and _is_str(v) for k, v in value.items())


def _is_key_pairs(value: Any) -> bool:
    return (isinstance(value, Sequence) and not _is_str(value)
            and all(isinstance(pair, Sequence) and len(pair) == 2 and all(_is_int(k) for k in pair)
                    for pair in value))


def _is_instances(value: Any) -> bool:
    # The batch checks each instance itself, naming its place.
    return isinstance(value, Sequence) and not _is_str(value)


def _is_class(name: str) -> Callable[[Any], bool]:
    def check(value: Any) -> bool:
        import pdev

        return isinstance(value, getattr(pdev, name))

    return check


#: What each annotation of the extension's signatures takes: a check of a
#: value, and the words for what it takes.
TAKES: dict[str, tuple[Callable[[Any], bool], str]] = {
    "str": (_is_str, "a str"),
    "int": (_is_int, "an int (from -2147483648 to 2147483647)"),
    "float": (_is_number, "a number"),
    "bool": (_is_flag, "True or False"),
    "object": (lambda value: True, "anything"),
    "Optional[int]": (lambda value: value is None or _is_int(value), "an int or None"),
    "List[str]": (_is_str_list, "a list of str"),
    "Dict[str, str]": (_is_str_dict, "a dict of str to str"),
    "List[Tuple[int, int]]": (_is_key_pairs, "a list of (int, int) pairs"),
    "Union[str, Sequence[str]]": (lambda value: _is_str(value) or _is_str_list(value),
                                  'a str "A/B/C" or a list of str'),
    "Union[str, bytes, os.PathLike]": (lambda value: _is_str(value) or isinstance(value, os.PathLike),
                                       "a path (str, bytes or os.PathLike)"),
    "Sequence[Tuple[str, str, str, Dict[str, str]]]": (_is_instances,
                                                       "a list of (die, topcell, molecule[, attributes])"),
    "Sequence[Tuple[str, str, Dict[str, str]]]": (_is_instances, "a list of (topcell, molecule[, attributes])"),
    "pdev.PowerFigures": (_is_class("PowerFigures"), "a pdev.PowerFigures"),
    "pdev.Tree": (_is_class("Tree"), "a pdev.Tree"),
    "pdev.Family": (_is_class("Family"), "a pdev.Family"),
}


class _Parameter(NamedTuple):
    name: str
    annotation: str
    required: bool
    keyword_only: bool


def _split(text: str) -> list[str]:
    """`text` split at the commas outside brackets and quotes."""
    parts, depth, quote, current = [], 0, "", ""
    for char in text:
        if quote:
            quote = "" if char == quote else quote
        elif char in "'\"":
            quote = char
        elif char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def parameters(signature: str) -> list[_Parameter]:
    """The parameters of a signature as the extension's docstrings write it,
    ``(self: pdev.Family, die: str, *, es: bool = False) -> R``, without
    ``self``."""
    inside = signature[signature.index("(") + 1:signature.rindex(") ->")]
    found, keyword_only = [], False
    for part in _split(inside):
        if part == "*":
            keyword_only = True
            continue
        declared, _, default = part.partition(" = ")
        name, _, annotation = declared.partition(": ")
        found.append(_Parameter(name.strip(), annotation.strip(), not default, keyword_only))
    return found[1:] if found and found[0].name == "self" else found


class _Fault(NamedTuple):
    place: int  # how far into the parameters the call got before the fault
    parameter: str
    expected: str
    got: str
    message: str  # for a call that is wrong as a whole


def _fault(params: list[_Parameter], args: tuple[Any, ...], kwargs: dict[str, Any]) -> Optional[_Fault]:
    """What is wrong with the call of one signature; None when nothing is
    seen to be."""
    positional = [p for p in params if not p.keyword_only]
    if len(args) > len(positional):
        return _Fault(-1, "", "", "", f"takes at most {len(positional)} positional arguments ({len(args)} given)")
    bound = {p.name: value for p, value in zip(positional, args)}
    names = {p.name for p in params}
    for name, value in kwargs.items():
        if name not in names:
            return _Fault(-1, "", "", "", f"got an unexpected keyword argument '{name}'")
        if name in bound:
            return _Fault(-1, "", "", "", f"got multiple values for argument '{name}'")
        bound[name] = value
    for place, p in enumerate(params):
        if p.name not in bound:
            if p.required:
                return _Fault(place, "", "", "", f"missing the argument '{p.name}'")
            continue
        check, words = TAKES.get(p.annotation, (lambda value: True, p.annotation))
        value = bound[p.name]
        if not check(value):
            # An int out of range is shown, not its type.
            got = str(value) if isinstance(value, int) and check(0) else type(value).__name__
            return _Fault(place, p.name, words, got, "")
    return None


def argument_error(function: str, signatures: Sequence[str], args: tuple[Any, ...],
                   kwargs: Optional[dict[str, Any]]) -> ArgumentTypeError:
    """The error of a call of `function` (``"Family.category"``) with `args`
    and `kwargs` that none of its `signatures` takes. `args` holds the
    handle first when the signatures do (``self``)."""
    overloads = [parameters(signature) for signature in signatures]
    if signatures and signatures[0].startswith("(self"):
        args = args[1:]
    faults = [fault for fault in (_fault(params, args, kwargs or {}) for params in overloads) if fault]
    if len(faults) < len(overloads) or not faults:
        # Each argument is of a type the call takes: a value beyond what the
        # type holds, say.
        return ArgumentTypeError(f"{function}(): the arguments do not fit its parameters: "
                                 + " or ".join(f"({', '.join(f'{p.name}: {p.annotation}' for p in params)})"
                                               for params in overloads), function=function)
    furthest = max(fault.place for fault in faults)
    chosen = [fault for fault in faults if fault.place == furthest]
    if not chosen[0].parameter:
        return ArgumentTypeError(f"{function}() {chosen[0].message}", function=function)
    parameter = " or ".join(dict.fromkeys(fault.parameter for fault in chosen))
    expected = " or ".join(dict.fromkeys(fault.expected for fault in chosen))
    got = chosen[0].got
    return ArgumentTypeError(f"{function}(): {parameter} takes {expected}, not {got}", function=function,
                             parameter=parameter, expected=expected, got=got)
