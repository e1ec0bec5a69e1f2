/*
 * Turns a finished VidTable into either a JSON document or aligned text on stdout. Both forms walk
 * the voltages in the order the table holds them and compute nothing new: boosts, scalers and the
 * default flag are taken as given. The JSON function returns its result for the caller to print,
 * whereas the text function writes directly.
 */
#include "tools/pdev/vid_output.h"

#include <cstdio>

nlohmann::ordered_json json_vid_table(const pdev::VidTable& table) {
  // The explicit array makes a table without voltages give [] rather than null.
  nlohmann::ordered_json voltages = nlohmann::ordered_json::array();
  for (const pdev::VidVoltage& voltage : table.voltages) {
    // A braced list whose items are all pairs starting with a string becomes an object, and
    // ordered_json keeps the keys in the order written here.
    voltages.push_back({{"voltage_mv", voltage.voltage_mv},
                        {"voltage_after_itd_mv", voltage.voltage_after_itd_mv},
                        {"boost_mv", voltage.boost_mv},
                        {"static_scaler", json_float(voltage.static_scaler)},
                        {"static_scaler_after_itd", json_float(voltage.static_scaler_after_itd)},
                        {"dynamic_scaler_after_itd", json_float(voltage.dynamic_scaler_after_itd)},
                        {"default", voltage.is_default}});
  }
  return {{"device", table.device},
          {"speed_grade", table.speed_grade},
          {"power_model", table.power_model},
          {"temperature_c", json_float(table.temperature_c)},
          {"itd",
           {{"voltage_cutoff_mv", json_float(table.itd.voltage_cutoff_mv)},
            {"temperature_cutoff_c", json_float(table.itd.temperature_cutoff_c)},
            {"slope", json_float(table.itd.slope)}}},
          {"default_voltage_mv", table.default_voltage_mv},
          {"default_voltage_after_itd_mv", table.default_voltage_after_itd_mv},
          {"voltages", voltages}};
}

void print_vid_table(const pdev::VidTable& table) {
  std::printf("%s %s %s at %s C (ITD cutoff %s mV, %s C, slope %s)\n\n", table.device.c_str(),
              table.speed_grade.c_str(), table.power_model.c_str(), float_text(table.temperature_c).c_str(),
              float_text(table.itd.voltage_cutoff_mv).c_str(),
              float_text(table.itd.temperature_cutoff_c).c_str(), float_text(table.itd.slope).c_str());
  // These widths repeat in the row format below, and each equals the length of its heading, so
  // change both together.
  std::printf("  %8s  %14s  %5s  %13s  %16s  %17s\n", "VID (mV)", "after ITD (mV)", "boost", "static scaler",
              "static after ITD", "dynamic after ITD");
  for (const pdev::VidVoltage& voltage : table.voltages) {
    // Scalers are rounded to four decimals here, so 0.98768 shows as 0.9877. The trailing %s has
    // no width and is empty except on default rows, which leaves the columns aligned.
    std::printf("  %8d  %14d  %5d  %13.4f  %16.4f  %17.4f%s\n", voltage.voltage_mv,
                voltage.voltage_after_itd_mv, voltage.boost_mv, voltage.static_scaler,
                voltage.static_scaler_after_itd, voltage.dynamic_scaler_after_itd,
                voltage.is_default ? "  default" : "");
  }
}
