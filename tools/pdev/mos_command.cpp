// pdev mos: the MOS availability and factors of a device.
#include <cstdio>
#include <memory>
#include <optional>

#include "tools/pdev/commands.h"

namespace {

// Filled in by the parser. No rails stands for all package rails.
struct MOS_OPTIONS {
  std::string device;
  std::string speed_grade;
  std::string power_model;
  std::vector<std::string> rails;
  // Unset asks for the DEFAULT factor, which no number could stand for without being mistaken for
  // a voltage.
  std::optional<int> vid_voltage_mv;
  bool restricted = false;
};

// Prints what the returned factors hold, not the options, so the device, grade and model shown are
// those of the answer.
int run_mos(const GLOBAL_OPTIONS& global, const MOS_OPTIONS& options) {
  const pdev::MosFactors factors =
      tool_family(global).mos_factors(options.device, options.speed_grade, options.power_model,
                                      options.vid_voltage_mv, options.rails, options.restricted);
  if (global.json) {
    // Made an object from the start, so that no sigma factors gives {} and not null.
    nlohmann::ordered_json sigma = nlohmann::ordered_json::object();
    for (const auto& [rail, value] : factors.sigma_factors) sigma[rail] = json_float(value);
    // Written in full even when MOS is not available, unlike the text. vid_voltage_mv is a number
    // or the string "DEFAULT", and a correlation factor that is not there becomes null, so a
    // reader must expect both types in each.
    print_json({{"device", factors.device},
                {"speed_grade", factors.speed_grade},
                {"power_model", factors.power_model},
                {"restricted", factors.restricted},
                {"available", factors.available},
                {"sigma_factors", sigma},
                {"vid_voltage_mv", factors.vid_voltage_mv ? nlohmann::ordered_json(*factors.vid_voltage_mv)
                                                          : nlohmann::ordered_json("DEFAULT")},
                {"correlation_factor", factors.correlation_factor ? json_float(*factors.correlation_factor)
                                                                  : nlohmann::ordered_json()}});
    return k_exit_ok;
  }
  std::printf("device %s, %s, %s%s\n  %-34s %s\n", factors.device.c_str(), factors.speed_grade.c_str(),
              factors.power_model.c_str(), factors.restricted ? ", restricted" : "", "MOS",
              factors.available ? "available" : "not available");
  // Not available is an answer and not an error, so the exit code is still 0 and the factor lines
  // are left out.
  if (!factors.available) return k_exit_ok;
  for (const auto& [rail, value] : factors.sigma_factors) {
    // The label is put together before it is padded, so that the whole of it counts towards the 34
    // columns: "sigma factor " takes 13 and leaves 21 for the rail name before the value is pushed
    // to the right.
    std::printf("  %-34s %s\n", ("sigma factor " + rail).c_str(), float_text(value).c_str());
  }
  const std::string voltage =
      factors.vid_voltage_mv ? std::to_string(*factors.vid_voltage_mv) + " mV" : "DEFAULT";
  std::printf("  %-34s %s\n", ("correlation factor " + voltage).c_str(),
              float_text(factors.correlation_factor.value_or(0.0f)).c_str());
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_mos_command(CLI::App& app, const COMMAND_BUILD& build) {
  auto options = std::make_shared<MOS_OPTIONS>();
  CLI::App* command = build.add(app, "mos", "MOS availability, sigma and correlation factors of a device");
  if (!build.full(command)) return {};
  add_device_option(command, options->device);
  add_grade_options(command, options->speed_grade, options->power_model);
  complete_as(command->add_option("--rail", options->rails,
                                  "Package rail for the sigma factors (repeatable; default: all)"),
              ValueKind::package_rail);
  // CLI11 runs the check on the text of the value before converting it to int, so a wrong value is
  // reported in the words given here.
  command
      ->add_option("--vid-voltage", options->vid_voltage_mv,
                   "VID voltage (mV) of the correlation factor (default: the DEFAULT factor)")
      ->check(whole_number_value("a voltage in whole millivolts"));
  command->add_flag("--restricted", options->restricted, "Treat the device as restricted");
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_mos(global, *options);
  };
}
