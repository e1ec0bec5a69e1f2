// A device database for the VID, MOS and SOM tests, and a manager that opens
// the protected operations to them.
//
// Family "fam", device "dev1" (die Z_DEV, pinned to 8809 like the device with
// the extra SOM factor) with speed grade SG1 and power model PM1:
// - VID voltages 800, 850 (default, scaler 1.0) and 950 with scalers 0.9,
//   1.0 and 1.1; ITD cutoff 900 mV, 25 C, slope 2.0.
// - MOS: supported; dev1 enabled, dev0 present but 0; sigma factors of rails
//   RAIL_A and RAIL_B; correlation factors per VID voltage and DEFAULT.
// - SOM: simulated MAX 1.2, correlated MAX 0.9, ES 1.1, Max to Typical 0.5.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "power/pdev/pdev_manager.h"
#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

class DEVICE_TEST_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::compute_vid_and_mos_power_savings;
  using PDEV_MANAGER::get_combined_correlation_factor;
  using PDEV_MANAGER::get_leakage_scaler;
  using PDEV_MANAGER::get_vid_and_itd_tnodes;
  using PDEV_MANAGER::get_vid_scalers_for_utn_data;
  using PDEV_MANAGER::get_vid_utn_data;
  using PDEV_MANAGER::load_vid_dag;
  using PDEV_MANAGER::mos_is_available;
  using PDEV_MANAGER::PDEV_MANAGER;

  void set_mos_disabled(bool disabled) { m_mos_disabled = disabled; }
  void set_vid_voltages(std::unordered_map<int, int> voltages_mv, int default_after_itd_mv) {
    m_vid_voltages_mv = std::move(voltages_mv);
    m_default_vid_voltage_after_itd_mv = default_after_itd_mv;
  }
  int default_vid_voltage_after_itd_mv() const { return m_default_vid_voltage_after_itd_mv; }
};

class PDEV_MANAGER_TEST_ACCESS {
 public:
  static double get_sigma_factor_for_pkg_rail(const PDEV_MANAGER& manager, UTN_MICRO_TNODES_ENUM device,
                                              UTN_MICRO_TNODES_ENUM rail) {
    return manager.get_sigma_factor_for_pkg_rail(device, rail);
  }
  static float get_tt_to_max_scaler(const PDEV_MANAGER& manager, const std::string& device_znum,
                                    UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM bump,
                                    UTN_MICRO_TNODES_ENUM power_model, UTN_MICRO_TNODES_ENUM speed_grade,
                                    bool use_es_scaler) {
    return manager.get_tt_to_max_scaler(device_znum, die, bump, power_model, speed_grade, use_es_scaler);
  }
};

inline const char* const k_vid_data_set = R"({
  "VID_SCALERS": {
    "dev1": {"SG1": {"PM1": {"800MV": 0.9, "850MV": 1.0, "950MV": 1.1}, "PM_ONE": {"850MV": 1.0}}},
    "dev_no_itd": {"SG1": {"PM1": {"800MV": 0.9, "850MV": 1.0}}}
  },
  "ITD": {
    "dev1": {"ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": 2.0}
  }
})";

inline const char* const k_mos_data_set = R"({
  "MOS": {
    "MOS_SUPPORTED": 1,
    "MOS_DEVICES": {"dev1": 1, "dev0": 0},
    "MOS_SIGMA_FACTOR": {"dev1": {"RAIL_A": 0.3, "RAIL_B": 0.2}},
    "MOS_CORRELATION_FACTOR": {"dev1": {"SG1": {"PM1": {"800MV": 0.7, "850MV": 0.8, "950MV": 0.9, "DEFAULT": 0.5}}}}
  }
})";

inline const char* const k_som_data_set = R"({
  "SOM": {
    "Z_DEV": {
      "SOM_SIMULATED_MAX": {"BUMP": {"SG1": {"PM1": 1.2}}},
      "SOM_CORRELATED_MAX": {"BUMP": {"SG1": {"PM1": 0.9}}},
      "SOM_CORRELATED_MAX_ES": 1.1,
      "SOM_MAX_TO_TYPICAL": {"SG1": {"PM1": 0.5}}
    },
    "Z_NO_ES": {
      "SOM_SIMULATED_MAX": {"BUMP": {"SG1": {"PM1": 1.2}}},
      "SOM_CORRELATED_MAX": {"BUMP": {"SG1": {"PM1": 0.9}}}
    }
  }
})";

class DeviceDataTest : public testing::Test {
 protected:
  // Writes the family's data sets (any of them replaced by the arguments),
  // opens the database and builds a manager with the VID data loaded.
  std::unique_ptr<DEVICE_TEST_MANAGER> open(const std::string& mos = k_mos_data_set,
                                            const std::string& som = k_som_data_set) {
    database.write("keys.json", R"({"Z_DEV": 8809})");
    database.write("fam/ddb_fam_som_pwr.json", som);
    database.write("fam/ddb_fam_mos_pwr.json", mos);
    database.write("fam/ddb_fam_vid_pwr.json", k_vid_data_set);
    database.open();
    auto manager = std::make_unique<DEVICE_TEST_MANAGER>("fam");
    manager->load_vid_dag("fam");
    return manager;
  }

  template <class ACTION>
  static std::string error_of(ACTION action) {
    try {
      action();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      return error.text();
    }
    return "(no internal error)";
  }

  static UTN_MICRO_TNODES_ENUM key(const std::string& name) { return utn_intern_utn_micro_tnodes_enum(name); }

  TEST_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
};
