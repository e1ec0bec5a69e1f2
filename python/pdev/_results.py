"""The answers of pdev: plain, immutable values.

Every result is a frozen dataclass, so ``dataclasses.asdict(result)`` turns
it (and every result inside it) into dicts, lists and tuples for JSON, ``==``
compares by value and ``repr`` shows every field (a category by its two
names, a category path by the names of its categories, which is what a
path's many categories are read for).

Voltages are whole millivolts (``_mv``), temperatures degrees C (``_c``),
power watts (``_w``). Scalers and factors are held in the database as
single-precision numbers; they arrive here as the float of their shortest
decimal form (``1.05``, not ``1.0499999523162537``), which is the number
written in the database.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Optional, Union

#: Attribute values of a power-estimator instance: attribute name -> value name.
Attributes = dict[str, str]

#: One instance of a batch of category questions (:meth:`Family.categories`):
#: (die, topcell, molecule), or (die, topcell, molecule, attributes).
Instance = Union[tuple[str, str, str], tuple[str, str, str, Optional[Attributes]]]


@dataclass(frozen=True, repr=False)
class Category:
    """A power-element hierarchy category (or a molecule, which is a category too).

    Attributes:
        name: its member name (``"PE_BLOCK_RAM"``).
        user_name: its name for people (``"Block RAM"``).
    """

    name: str
    user_name: str

    def __repr__(self) -> str:
        # Shown many times over in a path or a tree: its fields by place.
        return f"Category({self.name!r}, {self.user_name!r})"


@dataclass(frozen=True, repr=False)
class CategoryPath:
    """The categories of a molecule.

    The category questions hand out the same object for the same answer, so
    it is immutable through and through: :attr:`path` is a tuple.

    Attributes:
        path: the root category first, then each category down to the
            innermost one, then the molecule itself.
        category: the innermost category: the element before the molecule.
    """

    path: tuple[Category, ...]
    category: Category

    def __repr__(self) -> str:
        # The names from the root to the molecule, as the tool prints them.
        return f"CategoryPath({' > '.join(c.name for c in self.path)})"


@dataclass(frozen=True)
class CategoryDefinition:
    """One definition of a molecule.

    Attributes:
        attributes: the attribute values under which it applies; empty for
            a molecule that is not attribute dependent.
        path: its category path.
    """

    attributes: Attributes
    path: CategoryPath


@dataclass(frozen=True)
class MoleculeCategories:
    """Everything a die model says about one molecule of a topcell.

    Attributes:
        die, topcell, molecule: what was asked about.
        attribute_dependent: whether its category depends on attribute values.
        definitions: every definition, attribute-dependent ones ordered by
            their values.
        innermost_categories: the innermost categories over every
            definition, without repeats, sorted by name.
    """

    die: str
    topcell: str
    molecule: str
    attribute_dependent: bool
    definitions: list[CategoryDefinition]
    innermost_categories: list[Category]


@dataclass(frozen=True)
class TreeMolecule:
    """A molecule listed directly under a category of a die model.

    Attributes:
        name, user_name: the molecule.
        topcells: the topcells it is listed for, in the die model's order.
        combinations: for an attribute-dependent molecule, the attribute
            values under which this category applies (ordered by their
            values); empty otherwise.
    """

    name: str
    user_name: str
    topcells: list[str]
    combinations: list[Attributes]


@dataclass(frozen=True)
class CategoryNode:
    """One category of a die model's hierarchy.

    Attributes:
        category: the category.
        is_default: whether it is one of the die model's default categories.
        molecules: the molecules listed directly under it, in the data's order.
        children: its child categories, in the data's order.
    """

    category: Category
    is_default: bool
    molecules: list[TreeMolecule]
    children: list[CategoryNode]


@dataclass(frozen=True)
class CategoryTree:
    """The category hierarchy of one die model.

    Attributes:
        die: the die.
        model_id: the model ID of its category data.
        configuration: the model configuration it was read from.
        roots: the root categories, with everything below them.
    """

    die: str
    model_id: str
    configuration: str
    roots: list[CategoryNode]


@dataclass(frozen=True)
class ModelNames:
    """The three model names of a topcell of a die."""

    static_model: str
    dynamic_model: str
    supply_map: str


@dataclass(frozen=True)
class ItdParameters:
    """The ITD parameters of a device.

    Attributes:
        voltage_cutoff_mv: the ITD voltage cutoff.
        temperature_cutoff_c: the ITD temperature cutoff.
        slope: the ITD slope.
    """

    voltage_cutoff_mv: float
    temperature_cutoff_c: float
    slope: float


@dataclass(frozen=True)
class VidVoltage:
    """One VID voltage of a device and its scalers.

    Attributes:
        voltage_mv: the voltage as read.
        voltage_after_itd_mv: the voltage after the ITD boost.
        boost_mv: the boost.
        static_scaler: the static scaler as read.
        static_scaler_after_itd: the static scaler at the voltage after ITD.
        dynamic_scaler_after_itd: the dynamic scaler at the voltage after
            ITD, relative to the default voltage.
        is_default: whether this is the default voltage (static scaler
            exactly 1.0).
    """

    voltage_mv: int
    voltage_after_itd_mv: int
    boost_mv: int
    static_scaler: float
    static_scaler_after_itd: float
    dynamic_scaler_after_itd: float
    is_default: bool


@dataclass(frozen=True)
class VidTable:
    """The VID voltages of a device, speed grade and power model at a
    temperature, after the ITD boost.

    Attributes:
        device, speed_grade, power_model, temperature_c: what was asked about.
        itd: the device's ITD parameters.
        default_voltage_mv: the voltage whose static scaler is exactly 1.0.
        default_voltage_after_itd_mv: the same after the ITD boost.
        voltages: every voltage, ascending by ``voltage_mv``.
    """

    device: str
    speed_grade: str
    power_model: str
    temperature_c: float
    itd: ItdParameters
    default_voltage_mv: int
    default_voltage_after_itd_mv: int
    voltages: list[VidVoltage]


@dataclass(frozen=True)
class PowerFigures:
    """Power figures of a design, worked out per VID voltage after the ITD
    boost (mV) and package rail; the input of :meth:`Family.savings`.

    Make them in code, or read them with :func:`read_power_figures`.

    Attributes:
        unrealistic_total_thermal_power_w: the total power without VID.
        static_power_w: voltage after ITD (mV) -> package rail -> watts.
        dynamic_power_w: the same for dynamic power, where there is any.
        vid_enabled: whether VID is on.
        fixed_vid_voltage_mv: a voltage after ITD to take as VIDsolved;
            None to let it be solved.
        source: the file the figures were read from; empty for figures made
            in code.
        positions: where each member was read, as (line, column) by key
            path (``"static_power_w/805/VCCINT"``), so that an error in the
            figures names its place in the file; empty for figures made in
            code.
    """

    unrealistic_total_thermal_power_w: float
    static_power_w: dict[int, dict[str, float]]
    dynamic_power_w: dict[int, dict[str, float]] = field(default_factory=dict)
    vid_enabled: bool = True
    fixed_vid_voltage_mv: Optional[int] = None
    source: str = ""
    positions: dict[str, tuple[int, int]] = field(default_factory=dict)


@dataclass(frozen=True)
class Savings:
    """VIDsolved and the savings for a design's power figures.

    Attributes:
        table: the VID table the figures were matched with.
        vid_voltage_solved_mv: VIDsolved; None when VID is off, or no static
            power was given with VID off.
        vid_power_savings_w: the power VID saves.
        mos_power_savings_w: the power MOS saves.
        mos_available: whether MOS applies to the device.
    """

    table: VidTable
    vid_voltage_solved_mv: Optional[int]
    vid_power_savings_w: float
    mos_power_savings_w: float
    mos_available: bool


@dataclass(frozen=True)
class SomScalers:
    """The SOM leakage scalers of a die bump.

    Attributes:
        die, bump, speed_grade, power_model: what was asked about.
        device: the product, for its product factor; may be empty.
        es: whether the correlated MAX ES scaler is applied.
        typical_to_maximum: the typical-to-maximum scaler.
        leakage_maximum: the leakage scaler for a device characterised as
            maximum.
        leakage_typical: the leakage scaler for a device characterised as
            typical.
    """

    die: str
    bump: str
    speed_grade: str
    power_model: str
    device: str
    es: bool
    typical_to_maximum: float
    leakage_maximum: float
    leakage_typical: float


@dataclass(frozen=True)
class MosFactors:
    """The MOS availability and factors of a device.

    Attributes:
        device, speed_grade, power_model, restricted: what was asked about.
        available: whether MOS applies to the device.
        sigma_factors: when available, the sigma factor of each package
            rail asked for; empty otherwise.
        vid_voltage_mv: the VID voltage the correlation factor is for; None
            for the DEFAULT factor.
        correlation_factor: the correlation factor, when available.
    """

    device: str
    speed_grade: str
    power_model: str
    restricted: bool
    available: bool
    sigma_factors: dict[str, float]
    vid_voltage_mv: Optional[int]
    correlation_factor: Optional[float]


@dataclass(frozen=True)
class RailAnswer:
    """The die rail behind a power-management rail of a supply tree.

    Attributes:
        rail: the power-management rail asked about.
        die_rail: the die rail behind it.
        regulator: whether the data mark a regulator for it.
        instance_based: whether the rail is instance based.
        instance_path_followed: whether an instance path was followed to
            reach its micro tree.
    """

    rail: str
    die_rail: str
    regulator: bool
    instance_based: bool
    instance_path_followed: bool


@dataclass(frozen=True)
class Lifespan:
    """The reliability lifespan the power estimate assumes.

    Attributes:
        key: its key (``"LIFESPAN_11_4_YEARS"``).
        years: the years it stands for.
    """

    key: str
    years: float


@dataclass(frozen=True)
class DiffChange:
    """One difference between the answers of two versions of a family.

    Attributes:
        kind: ``"added"`` (only the new family has it), ``"removed"`` (only
            the old one has it) or ``"changed"`` (both, with other answers).
        subject: what it is about: ``"configuration"``, ``"die"``,
            ``"category_path"``, ``"vid_table"``, ``"som_scalers"``, ... (the
            library's ``DiffSubject`` identifiers).
        key: the names that place it (configuration, die, topcell, molecule;
            or device, speed grade, power model; ...).
        attributes: the attribute combination of a category path, or the
            attribute and value of an attribute value; empty otherwise.
        before: the old answer in words; empty when added, or for an item.
        after: the new answer in words; empty when removed, or for an item.
        before_values: the numbers of ``before``, in its order.
        after_values: the numbers of ``after``, in its order.
        largest_relative_change: for an answer whose numbers alone changed,
            the largest relative change (after - before) / before, signed;
            else None.
    """

    kind: str
    subject: str
    key: tuple[str, ...]
    attributes: dict[str, str]
    before: str
    after: str
    before_values: tuple[float, ...]
    after_values: tuple[float, ...]
    largest_relative_change: Optional[float]


@dataclass(frozen=True)
class FamilyDiff:
    """What differs between the answers of two versions of a family
    (:func:`pdev.diff`).

    Attributes:
        old_root, new_root: the two databases' roots.
        old_family, new_family: the two families' names.
        tolerance: the relative difference under which numbers count as equal.
        temperature_c: the junction temperature of the VID tables compared.
        changes: every difference, by subject, then key.
        questions: the questions asked of each side.
    """

    old_root: str
    new_root: str
    old_family: str
    new_family: str
    tolerance: float
    temperature_c: float
    changes: tuple[DiffChange, ...]
    questions: int


@dataclass(frozen=True)
class TjmaxChoice:
    """The child of a molecule node chosen for a Tj max key.

    Attributes:
        child: the Tj max key, or ``"DEFAULT"`` when the molecule lacks it.
        fallback: whether the DEFAULT child was taken.
        value: its number, when the child is a number; else None.
    """

    child: str
    fallback: bool
    value: Optional[float]
