"""The exceptions of pdev and the facts they carry."""

from __future__ import annotations

import enum
import functools
from dataclasses import dataclass
from typing import Any, ClassVar, Optional


class InputKind(enum.Enum):
    """What kind of name or input an :class:`InputError` is about.

    The value is the library's identifier of the kind (the member's name in
    lower case), stable for scripts and JSON; the error's message says it in
    words.
    """

    DATABASE = "database"  #: the database root folder
    FAMILY = "family"  #: a device family of the database
    CONFIGURATION = "configuration"  #: a model configuration of the family
    DIE = "die"  #: a die (zNumber) of a model configuration
    MODEL_TYPE = "model_type"  #: a model type of a die in a model configuration
    TOPCELL = "topcell"  #: a topcell of a die
    MOLECULE = "molecule"  #: a molecule of a topcell of a die
    ATTRIBUTE = "attribute"  #: an attribute of an attribute-dependent molecule
    ATTRIBUTE_VALUE = "attribute_value"  #: a value of such an attribute
    DEVICE = "device"  #: a device (product zNumber)
    SPEED_GRADE = "speed_grade"  #: a speed grade
    POWER_MODEL = "power_model"  #: a power model
    VOLTAGE = "voltage"  #: a VID voltage, in mV
    BUMP = "bump"  #: a die bump of the SOM data
    RAIL = "rail"  #: a power-management rail of a supply tree
    PACKAGE_RAIL = "package_rail"  #: a package rail (MOS sigma factors, power figures)
    INSTANCE = "instance"  #: a step of an instance path in a supply tree
    TJMAX = "tjmax"  #: a Tj max key of a molecule node
    MEMBER = "member"  #: a member of an input file (power figures)
    VALUE = "value"  #: a value of an input file or of the figures handed in, or a number asked with
    FILE = "file"  #: an input file that cannot be read or is not valid JSON


@dataclass(frozen=True)
class Location:
    """Where something was found or looked for.

    Attributes:
        file: the file concerned; empty when no file is.
        line: 1-based line; 0 when unknown.
        column: 1-based column, in bytes; 0 when unknown.
        key_path: the member names from the top of the file, joined with
            ``/`` (``"SOM/Z1801/SOM_SIMULATED_MAX"``); empty for the whole
            file.
    """

    file: str = ""
    line: int = 0
    column: int = 0
    key_path: str = ""


class Error(Exception):
    """Every failure of pdev: catch this for all of them.

    ``str(error)`` (and :attr:`message`) is the whole sentence, for people;
    the subclasses carry the facts as attributes, so that scripts never
    parse the sentence.
    """

    _fields: ClassVar[tuple[str, ...]] = ("index",)

    def __init__(self, message: str, *, index: Optional[int] = None) -> None:
        super().__init__(message)
        #: The whole sentence.
        self.message: str = message
        #: For a batch question (:meth:`Family.categories`), the position of
        #: the instance it is about (the message starts with it); else None.
        self.index: Optional[int] = index

    def __reduce__(self) -> tuple[Any, ...]:
        # Rebuilt from the message and the fields, so that an error raised in
        # a worker process (multiprocessing, concurrent.futures) arrives whole.
        fields = {name: getattr(self, name) for name in self._fields}
        return (functools.partial(type(self), **fields), (self.message,))


class InputError(Error):
    """The caller asked for something the family does not hold, or handed in
    a file or figures that are not valid.

    Attributes:
        kind: what kind of name or input it is about.
        name: the name asked for, as given; empty when none was given.
        scope: where it was looked for, in words
            (``"molecule LUTRAM of topcell TOP_FABRIC on die Z1801"``).
        choices: the valid names, sorted (voltages in ascending order);
            empty when the scope holds none or the input is not a name.
        closest: the choice closest to :attr:`name`, when one is close
            enough to suggest; else None.
        problem: what is wrong, when it is more than a missing name; empty
            otherwise.
        location: the input file and member concerned, for errors in files
            and figures.
    """

    _fields = ("kind", "name", "scope", "choices", "closest", "problem", "location", "index")

    def __init__(
        self,
        message: str,
        *,
        kind: InputKind,
        name: str = "",
        scope: str = "",
        choices: Optional[list[str]] = None,
        closest: Optional[str] = None,
        problem: str = "",
        location: Optional[Location] = None,
        index: Optional[int] = None,
    ) -> None:
        super().__init__(message, index=index)
        self.kind: InputKind = kind
        self.name: str = name
        self.scope: str = scope
        self.choices: list[str] = list(choices or [])
        self.closest: Optional[str] = closest
        self.problem: str = problem
        self.location: Location = location or Location()


class DataError(Error):
    """The device database itself is broken.

    Attributes:
        location: the data file, the member concerned, and its line and
            column when known.
        reason: what is wrong, in the reader's words (or what was being read
            when the library stopped).
        library_text: exactly what the library or the tree-node store
            reported; empty when the library was not asked. It may be a
            condition of the library's code: show it to developers, not to
            data authors.
        library_text_is_sentence: whether :attr:`library_text` is a sentence
            in words (then the message includes it), not a condition of the
            library's code.
    """

    _fields = ("location", "reason", "library_text", "library_text_is_sentence", "index")

    def __init__(
        self,
        message: str,
        *,
        location: Optional[Location] = None,
        reason: str = "",
        library_text: str = "",
        library_text_is_sentence: bool = False,
        index: Optional[int] = None,
    ) -> None:
        super().__init__(message, index=index)
        self.location: Location = location or Location()
        self.reason: str = reason
        self.library_text: str = library_text
        self.library_text_is_sentence: bool = library_text_is_sentence


class UsageError(Error):
    """pdev was used against its contract: a question asked of a closed
    handle, or a database whose keys.json pins a key name to another number
    than the process already holds."""


class ArgumentTypeError(Error, TypeError):
    """An argument of a pdev call is not of a type the call takes (a
    ``TypeError`` too, as Python's own are).

    Attributes:
        function: the call, as ``"Family.category"``.
        parameter: the parameter, as the call names it (``"topcell"``); for
            a part of a batch, with its place (``"instances[3][1]"``);
            empty when the call itself was wrong (an unknown keyword, a
            missing argument, too many).
        expected: what the parameter takes, in words (``"a str"``).
        got: the type of what was given (``"int"``); empty when the call
            itself was wrong.
    """

    _fields = ("function", "parameter", "expected", "got", "index")

    def __init__(
        self,
        message: str,
        *,
        function: str = "",
        parameter: str = "",
        expected: str = "",
        got: str = "",
        index: Optional[int] = None,
    ) -> None:
        super().__init__(message, index=index)
        self.function: str = function
        self.parameter: str = parameter
        self.expected: str = expected
        self.got: str = got
