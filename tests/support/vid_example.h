// Test support: the VID record of the worked example.
#pragma once

#include "power/pdev/pdev_manager.h"

// Cutoff 900 mV, 25 C, slope 2.0; 800, 850 (default) and 950 mV with
// scalers 0.9, 1.0 and 1.1.
inline PDEV_MANAGER::PDEV_VID_UTN_DATA vid_worked_example() {
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  data.min_voltage_mv = 800;
  data.max_voltage_mv = 950;
  data.default_voltage_mv = 850;
  data.static_scalers = {{800, 0.9f}, {850, 1.0f}, {950, 1.1f}};
  data.itd_voltage_cutoff_mv = 900.0f;
  data.itd_temp_cutoff_c = 25.0f;
  data.itd_slope = 2.0f;
  return data;
}
