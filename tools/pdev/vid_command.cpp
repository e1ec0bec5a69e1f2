// pdev vid: the VID voltages of a device after ITD boost with their scalers,
// and, from a power file, VIDsolved and the VID and MOS savings.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "tools/pdev/commands.h"
#include "tools/pdev/tool_manager.h"

namespace {

struct VID_OPTIONS {
  std::string device;
  std::string speed_grade;
  std::string power_model;
  float temperature_c = 25.0f;
  int default_voltage_mv = POWER_OPEN;
  std::string power_file;
  bool restricted = false;
};

using POWER_BY_RAILS = std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>>;

// The power figures of a design, from a JSON file (docs/pdev.md).
struct POWER_FILE {
  double unrealistic_total_thermal_power_w = 0.0;
  bool vid_enabled = true;
  int fixed_vid_voltage_mv = POWER_OPEN;
  POWER_BY_RAILS static_power_w;
  POWER_BY_RAILS dynamic_power_w;
};

POWER_BY_RAILS read_power_by_rails(const nlohmann::json& table, const std::string& what) {
  POWER_BY_RAILS power;
  if (!table.is_object()) throw USAGE_ERROR(what + " must be an object of voltages (mV) to rails to watts");
  for (const auto& [voltage, rails] : table.items()) {
    std::size_t used = 0;
    int voltage_mv = 0;
    try {
      voltage_mv = std::stoi(voltage, &used);
    } catch (const std::logic_error&) {
    }
    if (used == 0 || used != voltage.size())
      throw USAGE_ERROR(what + ": '" + voltage + "' is not a voltage in mV");
    if (!rails.is_object()) throw USAGE_ERROR(what + "." + voltage + " must be an object of rails to watts");
    for (const auto& [rail, watts] : rails.items()) {
      if (!watts.is_number()) throw USAGE_ERROR(what + "." + voltage + "." + rail + " must be a number (W)");
      power[voltage_mv][require_key(rail, "package rail")] = watts.get<double>();
    }
  }
  return power;
}

POWER_FILE read_power_file(const std::string& path) {
  const std::string text = read_text_file(path, "power file");
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    throw USAGE_ERROR(path + ": not JSON: " + error.what());
  }
  try {
    POWER_FILE power;
    power.unrealistic_total_thermal_power_w = json.at("unrealistic_total_thermal_power_w").get<double>();
    power.vid_enabled = json.value("vid_enabled", true);
    power.fixed_vid_voltage_mv = json.value("fixed_vid_voltage_mv", POWER_OPEN);
    power.static_power_w = read_power_by_rails(json.at("static_power_w"), "static_power_w");
    power.dynamic_power_w =
        read_power_by_rails(json.value("dynamic_power_w", nlohmann::json::object()), "dynamic_power_w");
    return power;
  } catch (const nlohmann::json::exception& error) {
    throw USAGE_ERROR(path + ": " + error.what());
  } catch (const USAGE_ERROR& error) {
    throw USAGE_ERROR(path + ": " + error.what());
  }
}

int run_vid(const GLOBAL_OPTIONS& global, const VID_OPTIONS& options) {
  if (!std::filesystem::exists(database_path(global, "ddb_" + global.family + "_vid_pwr.json"))) {
    throw USAGE_ERROR("family " + global.family + " has no VID data set");
  }
  TOOL_MANAGER manager(global.family);
  manager.load_vid_dag(global.family);
  const UTN_MICRO_TNODES_ENUM speed_grade = require_key(options.speed_grade, "speed grade");
  const UTN_MICRO_TNODES_ENUM power_model = require_key(options.power_model, "power model");
  UTN_DAG_NODE vid_tnode, itd_tnode;
  if (!manager.get_vid_and_itd_tnodes(options.device, power_model, speed_grade, options.restricted, vid_tnode,
                                      itd_tnode)) {
    throw USAGE_ERROR("device " + options.device +
                      (options.restricted ? " is restricted: no VID" : " has no VID data"));
  }
  const int default_mv = options.default_voltage_mv != POWER_OPEN
                             ? options.default_voltage_mv
                             : TOOL_MANAGER::default_vid_voltage_mv(vid_tnode);
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  manager.get_vid_utn_data(vid_tnode, itd_tnode, default_mv, data);
  std::unordered_map<int, std::tuple<float, bool>> static_scalers, dynamic_scalers;
  manager.get_vid_scalers_for_utn_data(options.temperature_c, data, static_scalers, dynamic_scalers);

  std::vector<std::pair<int, int>> voltages(manager.get_vid_voltages_mv().begin(),
                                            manager.get_vid_voltages_mv().end());
  std::sort(voltages.begin(), voltages.end());
  nlohmann::ordered_json out;
  out["device"] = options.device;
  out["speed_grade"] = options.speed_grade;
  out["power_model"] = options.power_model;
  out["temperature_c"] = options.temperature_c;
  out["default_vid_voltage_mv"] = data.default_voltage_mv;
  out["default_vid_voltage_after_itd_mv"] = manager.get_vid_voltages_mv().at(data.default_voltage_mv);
  out["voltages"] = nlohmann::ordered_json::array();
  if (!global.json) {
    std::printf("%s %s %s at %.1f C (ITD cutoff %.0f mV, %.1f C, slope %g)\n\n", options.device.c_str(),
                options.speed_grade.c_str(), options.power_model.c_str(), options.temperature_c,
                data.itd_voltage_cutoff_mv, data.itd_temp_cutoff_c, data.itd_slope);
    std::printf("  %8s  %14s  %9s  %13s  %16s  %17s\n", "VID (mV)", "after ITD (mV)", "boost",
                "static scaler", "static after ITD", "dynamic after ITD");
  }
  for (const auto& [voltage_mv, after_mv] : voltages) {
    const float read_scaler = data.static_scalers.at(voltage_mv);
    const float static_after = std::get<0>(static_scalers.at(after_mv));
    const float dynamic_after = std::get<0>(dynamic_scalers.at(after_mv));
    out["voltages"].push_back({{"vid_voltage_mv", voltage_mv},
                               {"vid_voltage_after_itd_mv", after_mv},
                               {"static_scaler", read_scaler},
                               {"static_scaler_after_itd", static_after},
                               {"dynamic_scaler_after_itd", dynamic_after}});
    if (!global.json) {
      std::printf("  %8d  %14d  %9d  %13.4f  %16.4f  %17.4f%s\n", voltage_mv, after_mv, after_mv - voltage_mv,
                  read_scaler, static_after, dynamic_after,
                  voltage_mv == data.default_voltage_mv ? "  default" : "");
    }
  }

  if (!options.power_file.empty()) {
    const POWER_FILE power = read_power_file(options.power_file);
    std::unordered_set<UTN_MICRO_TNODES_ENUM> rails;
    for (const auto& voltage : power.static_power_w) {
      for (const auto& rail : voltage.second) rails.insert(rail.first);
    }
    THERMAL_CALC_MOS calculator;
    // A device without MOS has no MOS factors to give the calculator.
    if (manager.mos_is_available(options.device, options.restricted)) {
      manager.populate_mos_calculator(require_key(options.device, "device"), power_model, speed_grade, rails,
                                      calculator, POWER_OPEN);
    }
    double vid_savings_w = 0.0, mos_savings_w = 0.0;
    int solved_mv = POWER_OPEN;
    manager.compute_vid_and_mos_power_savings(
        options.device, power_model, speed_grade, options.restricted, calculator,
        power.unrealistic_total_thermal_power_w, power.static_power_w, power.dynamic_power_w,
        power.vid_enabled, power.fixed_vid_voltage_mv, vid_savings_w, mos_savings_w, solved_mv);
    out["vid_voltage_solved_mv"] = solved_mv;
    out["vid_power_savings_w"] = vid_savings_w;
    out["mos_power_savings_w"] = mos_savings_w;
    if (!global.json) {
      std::printf("\n  %-22s %d mV\n  %-22s %.6f W\n  %-22s %.6f W\n", "VIDsolved", solved_mv,
                  "VID power savings", vid_savings_w, "MOS power savings", mos_savings_w);
    }
  }
  if (global.json) print_json(out);
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_vid_command(CLI::App& app) {
  auto options = std::make_shared<VID_OPTIONS>();
  CLI::App* command =
      app.add_subcommand("vid", "VID voltages after ITD boost with their scalers; savings from --power");
  command->add_option("--device", options->device, "Product zNumber of the device")->required();
  command->add_option("--speed-grade", options->speed_grade, "Speed grade")->required();
  command->add_option("--power-model", options->power_model, "Power model")->required();
  command->add_option("--temperature", options->temperature_c, "Junction temperature in C")
      ->capture_default_str();
  command->add_option("--default-voltage", options->default_voltage_mv,
                      "Expected default VID voltage in mV (default: the voltage whose scaler is 1.0)");
  command->add_option("--power", options->power_file, "Power figures of the design (JSON, see docs/pdev.md)");
  command->add_flag("--restricted", options->restricted, "Treat the device as restricted");
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_vid(global, *options);
  };
}
