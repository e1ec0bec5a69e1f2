// pdev vid: the VID voltages of a device after ITD boost with their scalers.
#include <memory>
#include <optional>

#include "tools/pdev/commands.h"
#include "tools/pdev/vid_output.h"

namespace {

// Registers the command's options and, once parsing has selected it, computes one VID table and
// prints it as JSON or text. Parsing fills a VID_OPTIONS shared with the returned runner, so
// run_vid must not run before parsing is done.
struct VID_OPTIONS {
  std::string device;
  std::string speed_grade;
  std::string power_model;
  float temperature_c = 25.0f;
  // Empty when the option is not given, which keeps an explicit 0 distinct from no check at all.
  std::optional<int> default_voltage_mv;
};

int run_vid(const GLOBAL_OPTIONS& global, const VID_OPTIONS& options) {
  const pdev::VidTable table = tool_family(global).vid_table(options.device, options.speed_grade,
                                                             options.power_model, options.temperature_c);
  // The expected voltage is compared only after the table is computed and does not influence it.
  // With 800 given and a table default of 750, this throws before anything is printed.
  if (options.default_voltage_mv && *options.default_voltage_mv != table.default_voltage_mv) {
    throw pdev::InputError(pdev::InputKind::voltage, std::to_string(*options.default_voltage_mv),
                           "the VID data of device " + options.device + ", speed grade " +
                               options.speed_grade + ", power model " + options.power_model,
                           {std::to_string(table.default_voltage_mv)}, std::nullopt,
                           "have the default voltage " + std::to_string(table.default_voltage_mv) +
                               " mV (its static scaler is 1.0), not " +
                               std::to_string(*options.default_voltage_mv) + " mV");
  }
  if (global.json) {
    print_json(json_vid_table(table));
  } else {
    print_vid_table(table);
  }
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_vid_command(CLI::App& app, const COMMAND_BUILD& build) {
  // The runner's copy of this pointer keeps the variables bound by add_option alive after this
  // function returns.
  auto options = std::make_shared<VID_OPTIONS>();
  CLI::App* command = build.add(app, "vid", "VID voltages of a device after ITD boost with their scalers");
  if (!build.full(command)) return {};
  add_device_option(command, options->device);
  add_grade_options(command, options->speed_grade, options->power_model);
  command->add_option("--temperature", options->temperature_c, "Junction temperature in C")
      ->check(number_value("a temperature in degrees C"))
      ->capture_default_str();
  command
      ->add_option("--default-voltage", options->default_voltage_mv,
                   "Check that the default VID voltage (the one whose scaler is 1.0) is this one, in mV")
      ->check(whole_number_value("a voltage in whole millivolts"));
  return [command, options](const GLOBAL_OPTIONS& global) {
    // -1 means another command was chosen; it cannot be confused with the exit codes 0 to 2.
    if (!*command) return -1;
    return run_vid(global, *options);
  };
}
