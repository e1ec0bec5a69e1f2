"""pdev from Python: the power-device manager's questions, asked by name.

Open a device database and a family, list what the family holds, and ask
every question the power-device manager answers::

    import dataclasses, json
    import pdev

    helix = pdev.Database("/opt/pdev/share/pdev/devdb").family("helix")
    path = helix.category("Z1801", "TOP_FABRIC", "RAMB36", {"RAM_MODE": "TDP"})
    print(" > ".join(c.name for c in path.path))
    table = helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION", temperature_c=0.0)
    print(json.dumps(dataclasses.asdict(table), indent=2))

Answers are frozen dataclasses (:mod:`dataclasses`); failures are
:class:`Error` and its subclasses :class:`InputError` (a name the family
lacks, with the valid choices and the closest one; a bad file or figures),
:class:`DataError` (a broken database, with the file, the key path and the
library's text) and :class:`UsageError` (a closed handle, or a
``keys.json`` that disagrees with the process's key numbers); an argument of the wrong type is an :class:`ArgumentTypeError`
(a ``TypeError``) naming the parameter and what it takes.

Several databases per process: each :class:`Database` reads its own files,
so two versions of a database, or a root opened again after an edit, answer
side by side.
Handles are context managers: ``with pdev.Database(root) as database:``
closes it, and every family opened from it, at the end of the block.

Threads: every method may be called from any number of threads at once.
Calls that read files, parse or wait for the library's lock release the GIL
while the library works; a category question about a parsed die model keeps
it (it takes less time than handing the GIL over), and
:meth:`Family.categories` asks a whole batch of instances with the GIL
released once, so that threads asking batches run in parallel.
"""

import pathlib as _pathlib

from ._errors import ArgumentTypeError, DataError, Error, InputError, InputKind, Location, UsageError
from ._results import (
    Attributes,
    Category,
    CategoryDefinition,
    CategoryNode,
    CategoryPath,
    CategoryTree,
    DiffChange,
    FamilyDiff,
    Instance,
    ItdParameters,
    Lifespan,
    ModelNames,
    MoleculeCategories,
    MosFactors,
    PowerFigures,
    RailAnswer,
    Savings,
    SomScalers,
    TjmaxChoice,
    TreeMolecule,
    VidTable,
    VidVoltage,
)
from ._pdev import (
    Database,
    DieModel,
    Family,
    Tree,
    __version__,
    closest_match,
    diff,
    parse_power_figures,
    read_power_figures,
)

__all__ = [
    "ArgumentTypeError",
    "Attributes",
    "Category",
    "CategoryDefinition",
    "CategoryNode",
    "CategoryPath",
    "CategoryTree",
    "DataError",
    "Database",
    "DieModel",
    "DiffChange",
    "Error",
    "Family",
    "FamilyDiff",
    "InputError",
    "InputKind",
    "Instance",
    "ItdParameters",
    "Lifespan",
    "Location",
    "ModelNames",
    "MoleculeCategories",
    "MosFactors",
    "PowerFigures",
    "RailAnswer",
    "Savings",
    "SomScalers",
    "TjmaxChoice",
    "Tree",
    "TreeMolecule",
    "UsageError",
    "VidTable",
    "VidVoltage",
    "__version__",
    "closest_match",
    "diff",
    "parse_power_figures",
    "read_power_figures",
    "sample_database",
]


def sample_database() -> _pathlib.Path:
    """The folder of the sample device database that comes with the package.

    An installed package (a wheel or ``make install``) has its own copy; the
    build tree's package and an editable install name the source tree's
    ``data/devdb``. Open it with ``pdev.Database(pdev.sample_database())``.
    Raises FileNotFoundError when the folder is not there (a package whose
    files were moved apart after it was installed).
    """
    package = _pathlib.Path(__file__).resolve().parent
    # One line written when the package was laid out: the folder, relative
    # to the package's own (or absolute).
    recorded = (package / "_sample_database.txt").read_text(encoding="utf-8").rstrip("\n")
    folder = (package / recorded).resolve()
    if not folder.is_dir():
        raise FileNotFoundError(
            f"pdev's sample database is not at {folder}, where the package was laid out to find it")
    return folder


# Shown as pdev.<name> (in tracebacks and reprs, and by pickle), not as the
# submodule that defines it: pdev is where callers find them.
for _name in __all__:
    if isinstance(globals()[_name], type):
        globals()[_name].__module__ = __name__
del _name
