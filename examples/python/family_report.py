#!/usr/bin/env python3
"""A small report on a device family: one question of each kind, asked of
the Python module pdev.

    family_report.py [DATABASE [FAMILY]]

DATABASE is a device database folder (default: the sample database that
comes with the package, pdev.sample_database()); FAMILY is one of its
families (default: the first). Every name asked about is taken from the family's own lists: its
first die, topcell and molecule, its first device with its first speed grade
and power model, and so on.
"""

import argparse
import sys

import pdev


def shown(attributes: pdev.Attributes) -> str:
    return "".join(f" {name}={value}" for name, value in attributes.items())


def report(family: pdev.Family) -> None:
    print(f"family {family.name} of {family.database_root}")

    # Categories: the first molecule of the die's first topcell that lists
    # any, with the first value of each attribute its category depends on.
    die = family.dies()[0]
    topcell = next(topcell for topcell in family.topcells(die) if family.molecules(die, topcell))
    molecule = family.molecules(die, topcell)[0]
    attributes = {name: values[0] for name, values in family.attributes(die, topcell, molecule).items()}
    path = family.category(die, topcell, molecule, attributes)
    print(f"category  {die} {topcell} {molecule}{shown(attributes)}: "
          f"{' > '.join(category.name for category in path.path)} ({path.category.user_name})")

    # Model names.
    names = family.model_names(die, topcell)
    print(f"models    {die} {topcell}: model ID {family.model_id(die)}, static {names.static_model}, "
          f"dynamic {names.dynamic_model}, supply map {names.supply_map}")

    # VID: the voltages after the ITD boost at 0 C.
    device = family.devices()[0]
    speed_grade = family.speed_grades(device)[0]
    power_model = family.power_models(device, speed_grade)[0]
    table = family.vid_table(device, speed_grade, power_model, temperature_c=0.0)
    print(f"vid       {device} {speed_grade} {power_model} at 0 C: " + ", ".join(
        f"{v.voltage_mv}->{v.voltage_after_itd_mv} mV x{v.static_scaler_after_itd:.4f}"
        + (" (default)" if v.is_default else "") for v in table.voltages))

    # Savings, for a design that draws 10 W static and 20 W dynamic power
    # per package rail at the default voltage, scaled to every other one.
    rails = family.package_rails(device) or ["VCCINT"]
    static = {v.voltage_after_itd_mv: {rail: 10.0 * v.static_scaler_after_itd for rail in rails}
              for v in table.voltages}
    dynamic = {v.voltage_after_itd_mv: {rail: 20.0 * v.dynamic_scaler_after_itd for rail in rails}
               for v in table.voltages}
    worst = max(sum(static[mv].values()) + sum(dynamic[mv].values()) for mv in static)
    figures = pdev.PowerFigures(unrealistic_total_thermal_power_w=1.25 * worst, static_power_w=static,
                                dynamic_power_w=dynamic)
    savings = family.savings(device, speed_grade, power_model, 0.0, figures)
    print(f"savings   VIDsolved {savings.vid_voltage_solved_mv} mV: VID {savings.vid_power_savings_w:.3f} W, "
          f"MOS {savings.mos_power_savings_w:.3f} W")

    # SOM scalers of the die's first bump, and the device's MOS factors.
    bump = family.bumps(die)[0]
    som = family.som_scalers(die, bump, speed_grade, power_model, device)
    print(f"som       {die} {bump}: typical to maximum {som.typical_to_maximum:g}, "
          f"leakage maximum {som.leakage_maximum:g}, leakage typical {som.leakage_typical:g}")
    mos = family.mos_factors(device, speed_grade, power_model)
    if mos.available:
        print(f"mos       {device}: correlation {mos.correlation_factor:g}, sigma "
              + ", ".join(f"{rail} {factor:g}" for rail, factor in mos.sigma_factors.items()))
    else:
        print(f"mos       {device}: not available")

    # Rails: every power-management rail of the device's supply tree (an
    # instance-based one through its first branch).
    for rail in family.supply_rails(device):
        answer = family.rail(device, rail, first_branch=True)
        print(f"rail      {device} {rail}: die rail {answer.die_rail}"
              + (", regulator" if answer.regulator else "") + (", instance based" if answer.instance_based else ""))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("database", nargs="?", help="the device database folder (default: pdev's sample)")
    parser.add_argument("family", nargs="?", help="the family (default: the database's first)")
    args = parser.parse_args()
    try:
        database = pdev.Database(args.database or pdev.sample_database())
        report(database.family(args.family or database.families()[0]))
    except pdev.Error as error:
        print(f"family_report: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
