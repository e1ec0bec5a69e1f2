// A small report on a device family: one question of each kind, asked of
// the question-level library.
//
//   family_report DATABASE [FAMILY]
//
// DATABASE is a device database folder (pdev's sample is installed as
// <prefix>/share/pdev/devdb); FAMILY is one of its families (default: the
// first). Every name asked about is taken from the family's own lists: its
// first die, topcell and molecule, its first device with its first speed
// grade and power model, and so on.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "pdev/pdev.h"

namespace {

// `value` with `digits` digits after the point.
std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

std::string joined(const std::vector<pdev::Category>& path) {
  std::string text;
  for (const pdev::Category& category : path) text += (text.empty() ? "" : " > ") + category.name;
  return text;
}

void report(const pdev::Family& family) {
  std::cout << "family " << family.name() << " of " << family.database_root() << "\n";

  // Categories: the first molecule of the die's first topcell that lists
  // any, with the first value of each attribute its category depends on.
  const std::string die = family.dies().at(0);
  const std::vector<std::string> topcells = family.topcells(die);
  const std::string topcell = *std::find_if(topcells.begin(), topcells.end(), [&](const std::string& name) {
    return !family.molecules(die, name).empty();
  });
  const std::string molecule = family.molecules(die, topcell).at(0);
  pdev::Attributes attributes;
  std::string shown;
  for (const auto& [name, values] : family.attributes(die, topcell, molecule)) {
    attributes[name] = values.at(0);
    shown += " " + name + "=" + values.at(0);
  }
  const pdev::CategoryPath& path = family.category(die, topcell, molecule, attributes);
  std::cout << "category  " << die << " " << topcell << " " << molecule << shown << ": " << joined(path.path)
            << " (" << path.category.user_name << ")\n";

  // Model names.
  const pdev::ModelNames names = family.model_names(die, topcell);
  std::cout << "models    " << die << " " << topcell << ": model ID " << family.model_id(die) << ", static "
            << names.static_model << ", dynamic " << names.dynamic_model << ", supply map "
            << names.supply_map << "\n";

  // VID: the voltages after the ITD boost at 0 C.
  const std::string device = family.devices().at(0);
  const std::string speed_grade = family.speed_grades(device).at(0);
  const std::string power_model = family.power_models(device, speed_grade).at(0);
  const pdev::VidTable table = family.vid_table(device, speed_grade, power_model, 0.0f);
  std::cout << "vid       " << device << " " << speed_grade << " " << power_model << " at 0 C:";
  const char* separator = " ";
  for (const pdev::VidVoltage& voltage : table.voltages) {
    std::cout << separator << voltage.voltage_mv << "->" << voltage.voltage_after_itd_mv << " mV x"
              << fixed(voltage.static_scaler_after_itd, 4) << (voltage.is_default ? " (default)" : "");
    separator = ", ";
  }
  std::cout << "\n";

  // Savings, for a design that draws 10 W static and 20 W dynamic power per
  // package rail at the default voltage, scaled to every other one.
  std::vector<std::string> rails = family.package_rails(device);
  if (rails.empty()) rails = {"VCCINT"};
  pdev::PowerFigures figures;
  double worst_w = 0.0;
  for (const pdev::VidVoltage& voltage : table.voltages) {
    double total_w = 0.0;
    for (const std::string& rail : rails) {
      total_w += figures.static_power_w[voltage.voltage_after_itd_mv][rail] =
          10.0 * voltage.static_scaler_after_itd;
      total_w += figures.dynamic_power_w[voltage.voltage_after_itd_mv][rail] =
          20.0 * voltage.dynamic_scaler_after_itd;
    }
    worst_w = std::max(worst_w, total_w);
  }
  figures.unrealistic_total_thermal_power_w = 1.25 * worst_w;
  const pdev::Savings savings = family.savings(device, speed_grade, power_model, 0.0f, figures);
  std::cout << "savings   VIDsolved " << savings.vid_voltage_solved_mv.value_or(0) << " mV: VID "
            << fixed(savings.vid_power_savings_w, 3) << " W, MOS " << fixed(savings.mos_power_savings_w, 3)
            << " W\n";

  // SOM scalers of the die's first bump, and the device's MOS factors.
  const std::string bump = family.bumps(die).at(0);
  const pdev::SomScalers som = family.som_scalers(die, bump, speed_grade, power_model, device);
  std::cout << "som       " << die << " " << bump << ": typical to maximum " << som.typical_to_maximum
            << ", leakage maximum " << som.leakage_maximum << ", leakage typical " << som.leakage_typical
            << "\n";
  const pdev::MosFactors mos = family.mos_factors(device, speed_grade, power_model);
  if (mos.available) {
    std::cout << "mos       " << device << ": correlation " << mos.correlation_factor.value_or(0.0f)
              << ", sigma";
    separator = " ";
    for (const auto& [rail, factor] : mos.sigma_factors) {
      std::cout << separator << rail << " " << factor;
      separator = ", ";
    }
    std::cout << "\n";
  } else {
    std::cout << "mos       " << device << ": not available\n";
  }

  // Rails: every power-management rail of the device's supply tree (an
  // instance-based one through its first branch).
  pdev::InstanceRoute first_branch;
  first_branch.first_branch = true;
  for (const std::string& rail : family.supply_rails(device)) {
    const pdev::RailAnswer answer = family.rail(device, rail, first_branch);
    std::cout << "rail      " << device << " " << rail << ": die rail " << answer.die_rail
              << (answer.regulator ? ", regulator" : "") << (answer.instance_based ? ", instance based" : "")
              << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: family_report DATABASE [FAMILY]\n";
    return 2;
  }
  try {
    const pdev::Database database(argv[1]);
    report(database.family(argc == 3 ? argv[2] : database.families().at(0)));
  } catch (const pdev::Error& error) {
    std::cerr << "family_report: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
