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
library's text) and :class:`UsageError` (a second database root, a closed
handle); an argument of the wrong type is an :class:`ArgumentTypeError`
(a ``TypeError``) naming the parameter and what it takes.

One database root per process: opening another root while a
:class:`Database` or :class:`Family` of the first is open raises
:class:`UsageError`; opening the same root again shares the open database.
Handles are context managers: ``with pdev.Database(root) as database:``
closes it, and every family opened from it, at the end of the block.

Threads: every method may be called from any number of threads at once.
Calls that read files, parse or wait for the library's lock release the GIL
while the library works; a category question about a parsed die model keeps
it (it takes less time than handing the GIL over), and
:meth:`Family.categories` asks a whole batch of instances with the GIL
released once, so that threads asking batches run in parallel.
"""

from ._errors import ArgumentTypeError, DataError, Error, InputError, InputKind, Location, UsageError
from ._results import (
    Attributes,
    Category,
    CategoryDefinition,
    CategoryNode,
    CategoryPath,
    CategoryTree,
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
    "Error",
    "Family",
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
    "parse_power_figures",
    "read_power_figures",
]

# Shown as pdev.<name> (in tracebacks and reprs, and by pickle), not as the
# submodule that defines it: pdev is where callers find them.
for _name in __all__:
    if isinstance(globals()[_name], type):
        globals()[_name].__module__ = __name__
del _name
