// pdev savings: VIDsolved and the VID and MOS power savings for a design's
// power figures.
#include <cstdio>
#include <memory>

#include "tools/pdev/commands.h"
#include "tools/pdev/vid_output.h"

namespace {

// Filled in by CLI11 while it parses the command line and read afterwards by run_savings.
struct SAVINGS_OPTIONS {
  std::string device;
  std::string speed_grade;
  std::string power_model;
  // This initial value is also what the help shows as the default, through capture_default_str.
  float temperature_c = 25.0f;
  std::string power_file;
  bool restricted = false;
};

// Errors leave as exceptions; each path that returns gives k_exit_ok.
int run_savings(const GLOBAL_OPTIONS& global, const SAVINGS_OPTIONS& options) {
  // Everything is worked out, the power file checked against the VID table
  // included, before anything is printed.
  const pdev::PowerFigures figures = power_figures_option(options.power_file);
  // The power figures are read before tool_family is called, so an error in reading them is
  // reported before this command asks for the family.
  const pdev::Savings savings =
      tool_family(global).savings(options.device, options.speed_grade, options.power_model,
                                  options.temperature_c, figures, options.restricted);
  // The JSON branch returns before the text output, so standard output holds one JSON document. A
  // solved voltage that is absent is written as null, which keeps the key in place.
  if (global.json) {
    print_json({{"vid", json_vid_table(savings.table)},
                {"power_file", options.power_file},
                {"vid_enabled", figures.vid_enabled},
                {"mos_available", savings.mos_available},
                {"vid_voltage_solved_mv", savings.vid_voltage_solved_mv
                                              ? nlohmann::ordered_json(*savings.vid_voltage_solved_mv)
                                              : nlohmann::ordered_json()},
                {"vid_power_savings_w", savings.vid_power_savings_w},
                {"mos_power_savings_w", savings.mos_power_savings_w}});
    return k_exit_ok;
  }
  print_vid_table(savings.table);
  // The string made here lives until printf returns, so passing its c_str is valid.
  std::printf("\n  %-22s %s\n", "VIDsolved",
              savings.vid_voltage_solved_mv ? (std::to_string(*savings.vid_voltage_solved_mv) + " mV").c_str()
                                            : "none (VID is off)");
  // The MOS figure is printed even when MOS is not available, with a note after it that says so.
  std::printf("  %-22s %s W\n  %-22s %s W%s\n", "VID power savings",
              double_text(savings.vid_power_savings_w).c_str(), "MOS power savings",
              double_text(savings.mos_power_savings_w).c_str(),
              savings.mos_available ? "" : " (MOS not available)");
  return k_exit_ok;
}

}  // namespace

// Declares the options now and returns a runner to be called after parsing.
COMMAND_RUNNER add_savings_command(CLI::App& app, const COMMAND_BUILD& build) {
  // Shared because CLI11 keeps references to the fields and the runner reads them later, both
  // after this function has returned.
  auto options = std::make_shared<SAVINGS_OPTIONS>();
  CLI::App* command = build.add(
      app, "savings", "VIDsolved and the VID and MOS power savings for a design's power figures (--power)");
  if (!build.full(command)) return {};
  add_device_option(command, options->device);
  add_grade_options(command, options->speed_grade, options->power_model);
  // The check looks at the raw text, so a value such as 25C is refused with a message that names
  // what is expected.
  command->add_option("--temperature", options->temperature_c, "Junction temperature in C")
      ->check(number_value("a temperature in degrees C"))
      ->capture_default_str();
  complete_as(command
                  ->add_option("--power", options->power_file,
                               "Power figures of the design per VID voltage after ITD boost (JSON, see "
                               "docs/pdev.md; - for standard input)")
                  ->required(),
              ValueKind::file);
  command->add_flag("--restricted", options->restricted, "Treat the device as restricted (for MOS)");
  // The command converts to true once it was given on the command line. Otherwise -1 tells the
  // caller that this runner did nothing.
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_savings(global, *options);
  };
}
