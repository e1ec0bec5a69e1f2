// pdev som: the SOM leakage scalers of a die bump.
#include <cstdio>
#include <memory>

#include "tools/pdev/commands.h"

namespace {

// CLI11 writes the parsed values here, and run_som passes them on unchanged.
struct SOM_OPTIONS {
  std::string die;
  std::string bump;
  std::string speed_grade;
  std::string power_model;
  // Optional: it stays empty when --device is not given.
  std::string device;
  bool es = false;
};

// The scalers are computed before anything is printed, so an exception from the lookup leaves
// standard output empty.
int run_som(const GLOBAL_OPTIONS& global, const SOM_OPTIONS& options) {
  const pdev::SomScalers scalers = tool_family(global).som_scalers(
      options.die, options.bump, options.speed_grade, options.power_model, options.device, options.es);
  // The names come from the result rather than from the options, so the output shows what the
  // scalers were worked out for. An empty device becomes null, and json_float keeps a scaler such
  // as 0.1 from printing with the extra digits of its double.
  if (global.json) {
    print_json({{"die", scalers.die},
                {"bump", scalers.bump},
                {"speed_grade", scalers.speed_grade},
                {"power_model", scalers.power_model},
                {"device",
                 scalers.device.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(scalers.device)},
                {"es", scalers.es},
                {"typical_to_maximum_scaler", json_float(scalers.typical_to_maximum)},
                {"leakage_scaler_maximum", json_float(scalers.leakage_maximum)},
                {"leakage_scaler_typical", json_float(scalers.leakage_typical)}});
    return k_exit_ok;
  }
  // The device and ES parts bring their own leading comma, so leaving either out leaves no stray
  // separator.
  std::printf("die %s, bump %s, %s, %s%s%s\n", scalers.die.c_str(), scalers.bump.c_str(),
              scalers.speed_grade.c_str(), scalers.power_model.c_str(),
              scalers.device.empty() ? "" : (", device " + scalers.device).c_str(), scalers.es ? ", ES" : "");
  // Labels are padded to 34 characters so that the three figures line up.
  std::printf("  %-34s %s\n  %-34s %s\n  %-34s %s\n", "typical-to-maximum scaler",
              float_text(scalers.typical_to_maximum).c_str(), "leakage scaler, maximum device",
              float_text(scalers.leakage_maximum).c_str(), "leakage scaler, typical device",
              float_text(scalers.leakage_typical).c_str());
  return k_exit_ok;
}

}  // namespace

// The die and the bump are required; whether the device is given is up to the user.
COMMAND_RUNNER add_som_command(CLI::App& app, const COMMAND_BUILD& build) {
  // Held by the runner below, so the fields CLI11 writes to are still there when parsing takes
  // place.
  auto options = std::make_shared<SOM_OPTIONS>();
  CLI::App* command = build.add(app, "som", "SOM leakage scalers of a die bump");
  if (!build.full(command)) return {};
  complete_as(command->add_option("--die", options->die, "Die (zNumber)")->required(), ValueKind::die);
  complete_as(command->add_option("--bump", options->bump, "Die bump")->required(), ValueKind::bump);
  add_grade_options(command, options->speed_grade, options->power_model);
  // ValueKind tells complete_as which sort of value the option takes; here it is a device.
  complete_as(
      command->add_option("--device", options->device, "Device (product zNumber), for its product factor"),
      ValueKind::device);
  command->add_flag("--es", options->es, "Apply the correlated MAX ES scaler");
  // Returns -1 without touching the database when another command was given.
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_som(global, *options);
  };
}
