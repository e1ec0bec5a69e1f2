// pdev scalers: SOM leakage scalers of a die bump, MOS availability and
// factors of a device.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/pdev/commands.h"
#include "tools/pdev/tool_manager.h"

namespace {

// Either die or device may be empty, but not both: die asks for the SOM part and device for the
// MOS part. With a die, device also goes into the leakage scaler lookup. POWER_OPEN in
// vid_voltage_mv means that no voltage was given.
struct SCALERS_OPTIONS {
  std::string device;
  std::string die;
  std::string bump;
  std::string speed_grade;
  std::string power_model;
  bool use_es = false;
  bool restricted = false;
  std::vector<std::string> rails;
  int vid_voltage_mv = POWER_OPEN;
};

// A calculator that keeps what it is given, to show the MOS factors.
class RECORDING_CALCULATOR : public THERMAL_CALC_MOS {
 public:
  // Records the factor under the rail's debug name, then passes it on so that the base class still
  // does its own work. A second factor for the same rail replaces the first, and the map keeps the
  // rails sorted by name for output.
  void set_rail_sigma_factor(UTN_MICRO_TNODES_ENUM rail, double sigma_factor) override {
    sigma_factors[utn_get_debug_string(rail)] = sigma_factor;
    THERMAL_CALC_MOS::set_rail_sigma_factor(rail, sigma_factor);
  }
  std::map<std::string, double> sigma_factors;
};

// The two parts are independent and either may be skipped. Text is printed as each part is
// finished, while JSON is gathered in out and printed once at the end, so an error in the MOS part
// can follow SOM text that is already written but never a partial JSON document.
int run_scalers(const GLOBAL_OPTIONS& global, const SCALERS_OPTIONS& options) {
  if (options.die.empty() && options.device.empty())
    throw USAGE_ERROR("name a --die (SOM scalers), a --device (MOS) or both");
  TOOL_MANAGER manager(global.family);
  const UTN_MICRO_TNODES_ENUM speed_grade = require_key(options.speed_grade, "speed grade");
  const UTN_MICRO_TNODES_ENUM power_model = require_key(options.power_model, "power model");
  nlohmann::ordered_json out;

  if (!options.die.empty()) {
    // The bump is checked here and not by the parser because it is needed only along with a die.
    if (options.bump.empty()) throw USAGE_ERROR("--die needs --bump");
    const UTN_MICRO_TNODES_ENUM die = require_key(options.die, "die");
    const UTN_MICRO_TNODES_ENUM bump = require_key(options.bump, "die bump");
    // The two scalers differ only in the power characteristic, so the lambda fixes all the other
    // arguments. It captures by reference and must not outlive this block.
    const auto leakage = [&](UTN_MICRO_TNODES_ENUM power_char) {
      return manager.get_leakage_scaler(options.device, die, power_char, bump, power_model, speed_grade,
                                        options.use_es);
    };
    // For a maximum device the leakage scaler is the typical-to-maximum one.
    const float tt_to_max = leakage(UTN_MICRO_TNODES_MAXIMUM);
    const float typical = leakage(UTN_MICRO_TNODES_TYPICAL);
    // One value goes out under two keys, typical_to_maximum_scaler and leakage_scaler_maximum,
    // since it answers both questions.
    out["som"] = {{"die", options.die},
                  {"bump", options.bump},
                  {"es", options.use_es},
                  {"typical_to_maximum_scaler", tt_to_max},
                  {"leakage_scaler_maximum", tt_to_max},
                  {"leakage_scaler_typical", typical}};
    if (!global.json) {
      std::printf("die %s, bump %s, %s, %s%s\n", options.die.c_str(), options.bump.c_str(),
                  options.speed_grade.c_str(), options.power_model.c_str(), options.use_es ? ", ES" : "");
      std::printf("  %-34s %.6g\n  %-34s %.6g\n  %-34s %.6g\n", "typical-to-maximum scaler", tt_to_max,
                  "leakage scaler, maximum device", tt_to_max, "leakage scaler, typical device", typical);
    }
  }

  if (!options.device.empty()) {
    // Availability is asked with the device's name; the name is turned into a key only once MOS is
    // known to be available. An unavailable device is thus reported as such without the key
    // lookup.
    const bool available = manager.mos_is_available(options.device, options.restricted);
    nlohmann::ordered_json mos = {{"device", options.device}, {"available", available}};
    if (available) {
      const UTN_MICRO_TNODES_ENUM device = require_key(options.device, "device");
      // A set makes a rail that is given twice count once.
      std::unordered_set<UTN_MICRO_TNODES_ENUM> rails;
      for (const std::string& rail : options.rails) rails.insert(require_key(rail, "package rail"));
      // The test is on the options, not on the set. With no rail named, the children of the
      // device's branch under the MOS sigma factors supply the list.
      if (options.rails.empty()) {
        // Every rail the data give a sigma factor for.
        for (UTN_DAG_NODE rail :
             manager.mos_root()
                 .move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_SIGMA_FACTOR, device})
                 .get_children()) {
          rails.insert(rail.key());
        }
      }
      RECORDING_CALCULATOR calculator;
      // The calculator is passed in to collect results: its overridden setter fills sigma_factors,
      // so the map must be read after this call.
      manager.populate_mos_calculator(device, power_model, speed_grade, rails, calculator,
                                      options.vid_voltage_mv);
      // The correlation factor is asked for separately, with the same device, model, grade and
      // voltage, so that it matches the sigma factors above.
      const double correlation =
          manager.get_combined_correlation_factor(device, power_model, speed_grade, options.vid_voltage_mv);
      mos["sigma_factors"] = calculator.sigma_factors;
      mos["correlation_factor"] = correlation;
      mos["vid_voltage_mv"] = options.vid_voltage_mv;
    }
    if (!global.json) {
      std::printf("device %s\n  %-34s %s\n", options.device.c_str(), "MOS",
                  available ? "available" : "not available");
      if (available) {
        // The loop runs over a map copied out of the JSON, because the calculator has gone out of
        // scope by now. The range-for keeps that temporary map alive until the loop ends.
        for (const auto& [rail, sigma] : mos["sigma_factors"].get<std::map<std::string, double>>()) {
          std::printf("  %-34s %.6g\n", ("sigma factor " + rail).c_str(), sigma);
        }
        // POWER_OPEN prints as DEFAULT, and a real voltage such as 850 as "850 mV".
        const std::string voltage =
            options.vid_voltage_mv == POWER_OPEN ? "DEFAULT" : std::to_string(options.vid_voltage_mv) + " mV";
        std::printf("  %-34s %.6g\n", ("correlation factor " + voltage).c_str(),
                    mos["correlation_factor"].get<double>());
      }
    }
    out["mos"] = mos;
  }
  // The document holds som, mos or both, depending on which of die and device were given.
  if (global.json) print_json(out);
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_scalers_command(CLI::App& app) {
  // Neither --die nor --device is marked as required, since either one is enough; run_scalers
  // makes that check.
  auto options = std::make_shared<SCALERS_OPTIONS>();
  CLI::App* command = app.add_subcommand(
      "scalers", "SOM leakage scalers of a die bump; MOS availability and factors of a device");
  command->add_option("--device", options->device,
                      "Product zNumber of the device (MOS; and the SOM product factor)");
  command->add_option("--die", options->die, "Die (zNumber) name, for the SOM scalers");
  command->add_option("--bump", options->bump, "Die bump, for the SOM scalers");
  command->add_option("--speed-grade", options->speed_grade, "Speed grade")->required();
  command->add_option("--power-model", options->power_model, "Power model")->required();
  command->add_flag("--es", options->use_es, "Apply the correlated MAX ES scaler");
  command->add_flag("--restricted", options->restricted,
                    "Treat the device as restricted (MOS needs its enable value)");
  command->add_option("--rail", options->rails,
                      "Package rail for the sigma factors (repeatable; default: all)");
  command->add_option("--vid-voltage", options->vid_voltage_mv,
                      "VID voltage (mV) of the correlation factor (default: DEFAULT)");
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_scalers(global, *options);
  };
}
