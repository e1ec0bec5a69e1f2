// The bytes as one tree that serves as both the VID and the MOS data set of a
// fresh manager (their top-level names do not overlap), taken through
// get_vid_and_itd_tnodes, get_vid_utn_data, get_vid_scalers_for_utn_data,
// populate_mos_calculator and compute_vid_and_mos_power_savings. Each step
// answers, or stops with an internal-error report; the voltage-name
// conversion of get_vid_utn_data may also throw std::invalid_argument or
// std::out_of_range. Nothing else may happen. A step that stops is asked
// again and must stop with the same text; a stopped VID scaler computation
// must leave its outputs and the manager's VID members as they were, and
// the manager must then compute a sound record as a new manager does.
//
// The caller's side comes from an optional top-level "ARGS" branch (every
// member optional):
//   "DEVICE", "SPEED_GRADE", "POWER_MODEL"  texts (default: the first device,
//                                           speed grade and power model under
//                                           VID_SCALERS)
//   "RESTRICTED", "MOS_DISABLED", "VID_ENABLED" (default 1), "NO_SIGMA",
//   "ALL_VOLTAGES"                          numbers, non-zero for true
//   "DEFAULT_MV"                            the default VID voltage (default:
//                                           the voltage whose scaler is 1)
//   "TEMPERATURE" (25), "FIXED_MV" (-1), "UNREALISTIC_W" (1000)
//   "DROP_MV"                               a voltage after ITD left out of
//                                           the static power
//   "STATIC_W", "DYNAMIC_W"                 rail name to watts at the default
//                                           voltage (default static: 1 W on
//                                           each rail with a sigma factor)
//
// The input may be a recipe (fuzz_shapes.h): 10^5 voltages, rails or names
// of a megabyte.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/thermal_calc_mos.h"
#include "power/pdev/pdev_manager.h"
#include "tests/support/internal_error.h"
#include "tests/support/vid_example.h"

namespace {

class VID_FUZZ_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::compute_vid_and_mos_power_savings;
  using PDEV_MANAGER::get_vid_and_itd_tnodes;
  using PDEV_MANAGER::get_vid_scalers_for_utn_data;
  using PDEV_MANAGER::get_vid_utn_data;
  using PDEV_MANAGER::PDEV_MANAGER;

  void use_data_sets(UTN_DAG_NODE root, bool mos_disabled) {
    m_vid_dag_root = root;
    m_mos_dag_root = root;
    m_mos_disabled = mos_disabled;
  }
  int default_vid_voltage_after_itd_mv() const { return m_default_vid_voltage_after_itd_mv; }
};

struct STATE {
  FUZZ_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    auto* s = new STATE;
    s->database.write_empty_som_and_mos();
    s->database.open();
    return s;
  }();
  return *instance;
}

UTN_MICRO_TNODES_ENUM key(const char* name) { return utn_intern_utn_micro_tnodes_enum(name); }

// The text of the report that `step` stops with, or "" when it returns.
template <class STEP>
std::string stop_of(STEP step) {
  try {
    step();
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    FUZZ_CHECK(!error.text().empty());
    return error.text();
  }
  return "";
}

// Runs `step`; when it stops, runs it again, which must stop the same way.
// Answers whether it returned.
template <class STEP>
bool answers(STEP step) {
  const std::string stop = stop_of(step);
  if (stop.empty()) return true;
  FUZZ_CHECK(stop_of(step) == stop);
  return false;
}

using SCALERS = std::unordered_map<int, std::tuple<float, bool>>;

// The VID scalers of the sound record at 0 C on `manager`, with its members.
std::tuple<SCALERS, SCALERS, std::unordered_map<int, int>, int> sound_scalers(VID_FUZZ_MANAGER& manager) {
  SCALERS static_scalers, dynamic_scalers;
  manager.get_vid_scalers_for_utn_data(0.0f, vid_worked_example(), static_scalers, dynamic_scalers);
  return {static_scalers, dynamic_scalers, manager.get_vid_voltages_mv(),
          manager.default_vid_voltage_after_itd_mv()};
}

// The caller's arguments, read from the ARGS branch.
class ARGS {
 public:
  explicit ARGS(UTN_DAG_NODE args) : m_args(args) {}

  double number(const char* name, double fallback) const {
    const UTN_VARIANT value = m_args.get_child(key(name)).get_stored_value();
    return value.holds_float() ? static_cast<double>(value.get_float()) : fallback;
  }
  // A number as an int; one outside the int range counts as absent.
  int integer(const char* name, int fallback) const {
    const double value = number(name, fallback);
    return value >= -2147483648.0 && value <= 2147483647.0 ? static_cast<int>(value) : fallback;
  }
  bool flag(const char* name, bool fallback) const { return number(name, fallback ? 1.0 : 0.0) != 0.0; }
  const char* text(const char* name) const {
    const UTN_VARIANT value = m_args.get_child(key(name)).get_stored_value();
    return value.holds_string() ? value.get_string() : nullptr;
  }
  // The key named by a text member, else `fallback`.
  UTN_MICRO_TNODES_ENUM key_of(const char* name, UTN_MICRO_TNODES_ENUM fallback) const {
    const char* value = text(name);
    return value != nullptr ? utn_get_utn_micro_tnodes_enum_by_string(value) : fallback;
  }
  UTN_DAG_NODE branch(const char* name) const { return m_args.get_child(key(name)); }

 private:
  UTN_DAG_NODE m_args;
};

UTN_DAG_NODE first_child(UTN_DAG_NODE node) {
  const UTN_CHILD_RANGE children = node.get_children();
  return children.empty() ? UTN_DAG_NODE() : children[0];
}

// The voltage of the first child whose scaler is 1, by its "<mV>MV" name.
int default_voltage_of(UTN_DAG_NODE vid) {
  for (const UTN_DAG_NODE voltage : vid.get_children()) {
    const UTN_VARIANT value = voltage.get_stored_value();
    if (value.holds_float() && value.get_float() == 1.0f) {
      const long mv = std::strtol(utn_get_debug_string(voltage.key()), nullptr, 10);
      return mv >= std::numeric_limits<int>::min() && mv <= std::numeric_limits<int>::max()
                 ? static_cast<int>(mv)
                 : POWER_OPEN;
    }
  }
  return POWER_OPEN;
}

// Rail name to watts from a branch of ARGS, times `scale`.
std::unordered_map<UTN_MICRO_TNODES_ENUM, double> rail_powers(UTN_DAG_NODE branch, double scale) {
  std::unordered_map<UTN_MICRO_TNODES_ENUM, double> powers;
  for (const UTN_DAG_NODE rail : branch.get_children()) {
    const UTN_VARIANT value = rail.get_stored_value();
    if (value.holds_float()) powers[rail.key()] = static_cast<double>(value.get_float()) * scale;
  }
  return powers;
}

void run(UTN_DAG_NODE root) {
  const ARGS args(root.get_child(key("ARGS")));
  VID_FUZZ_MANAGER manager("fam");
  manager.use_data_sets(root, args.flag("MOS_DISABLED", false));

  const UTN_DAG_NODE first_device = first_child(root.get_child(UTN_MICRO_TNODES_VID_SCALERS));
  const char* device_text = args.text("DEVICE");
  const std::string device = device_text != nullptr ? device_text
                             : first_device         ? utn_get_debug_string(first_device.key())
                                                    : "";
  const UTN_DAG_NODE first_grade = first_child(first_device);
  const UTN_MICRO_TNODES_ENUM speed_grade = args.key_of("SPEED_GRADE", first_grade.key());
  const UTN_MICRO_TNODES_ENUM power_model = args.key_of("POWER_MODEL", first_child(first_grade).key());
  const bool restricted = args.flag("RESTRICTED", false);

  UTN_DAG_NODE vid, itd;
  bool found = false;
  if (!answers([&] {
        found = manager.get_vid_and_itd_tnodes(device, power_model, speed_grade, restricted, vid, itd);
      }))
    return;
  if (!found) return;
  FUZZ_CHECK(vid && itd);

  const int default_mv = args.integer("DEFAULT_MV", default_voltage_of(vid));
  VID_FUZZ_MANAGER::PDEV_VID_UTN_DATA data;
  try {
    if (!answers([&] {
          data = VID_FUZZ_MANAGER::PDEV_VID_UTN_DATA();
          manager.get_vid_utn_data(vid, itd, default_mv, data);
        }))
      return;
  } catch (const std::invalid_argument&) {
    return;
  } catch (const std::out_of_range&) {
    return;
  }
  FUZZ_CHECK(!data.static_scalers.empty());
  FUZZ_CHECK(data.min_voltage_mv < data.max_voltage_mv);
  FUZZ_CHECK(data.default_voltage_mv == default_mv);
  if (default_mv != POWER_OPEN) FUZZ_CHECK(data.static_scalers.count(default_mv) == 1);

  // The manager holds the sound record's results when the input's record
  // stops: they must stay, and the next sound computation must answer as
  // on a new manager.
  sound_scalers(manager);
  SCALERS static_scalers = {{-1, {0.5f, false}}}, dynamic_scalers;
  const SCALERS static_before = static_scalers, dynamic_before = dynamic_scalers;
  const std::unordered_map<int, int> voltages_before = manager.get_vid_voltages_mv();
  const int default_before = manager.default_vid_voltage_after_itd_mv();
  const std::string stop = stop_of([&] {
    manager.get_vid_scalers_for_utn_data(static_cast<float>(args.number("TEMPERATURE", 25.0)), data,
                                         static_scalers, dynamic_scalers);
  });
  if (!stop.empty()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      FUZZ_CHECK(static_scalers == static_before && dynamic_scalers == dynamic_before);
      FUZZ_CHECK(manager.get_vid_voltages_mv() == voltages_before);
      FUZZ_CHECK(manager.default_vid_voltage_after_itd_mv() == default_before);
      if (attempt == 0) {
        FUZZ_CHECK(stop_of([&] {
                     manager.get_vid_scalers_for_utn_data(
                         static_cast<float>(args.number("TEMPERATURE", 25.0)), data, static_scalers,
                         dynamic_scalers);
                   }) == stop);
      }
    }
    VID_FUZZ_MANAGER fresh("fam");
    FUZZ_CHECK(sound_scalers(manager) == sound_scalers(fresh));
    return;
  }
  const std::unordered_map<int, int>& voltages = manager.get_vid_voltages_mv();
  FUZZ_CHECK(voltages.size() == data.static_scalers.size());
  for (const auto& [voltage_mv, after_itd_mv] : voltages) {
    FUZZ_CHECK(data.static_scalers.count(voltage_mv) == 1);
    FUZZ_CHECK(after_itd_mv >= voltage_mv);
    FUZZ_CHECK(static_scalers.count(after_itd_mv) == 1);
    FUZZ_CHECK(dynamic_scalers.count(after_itd_mv) == 1);
  }
  const int default_after_itd_mv = manager.default_vid_voltage_after_itd_mv();
  FUZZ_CHECK(voltages.at(default_mv) == default_after_itd_mv);

  // The MOS calculator over the rails of the static power.
  const UTN_MICRO_TNODES_ENUM device_key = utn_get_utn_micro_tnodes_enum_by_string(device);
  UTN_DAG_NODE static_branch = args.branch("STATIC_W");
  std::unordered_map<UTN_MICRO_TNODES_ENUM, double> base_static = rail_powers(static_branch, 1.0);
  if (!static_branch) {
    const UTN_DAG_NODE sigma_rails =
        root.move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_SIGMA_FACTOR, device_key});
    for (const UTN_DAG_NODE rail : sigma_rails.get_children()) base_static[rail.key()] = 1.0;
  }
  std::unordered_set<UTN_MICRO_TNODES_ENUM> rails;
  for (const auto& rail : base_static) rails.insert(rail.first);
  if (args.flag("NO_SIGMA", false)) rails.insert(UTN_MICRO_TNODES_NO_SIGMA_RAIL);
  THERMAL_CALC_MOS calculator;
  if (!answers([&] {
        manager.populate_mos_calculator(device_key, power_model, speed_grade, rails, calculator, POWER_OPEN);
      }))
    return;

  // Power per voltage after ITD, scaled from the default voltage.
  const bool vid_enabled = args.flag("VID_ENABLED", true);
  const bool all_voltages = vid_enabled || args.flag("ALL_VOLTAGES", false);
  const int dropped_mv = args.integer("DROP_MV", POWER_OPEN);
  const UTN_DAG_NODE dynamic_branch = args.branch("DYNAMIC_W");
  std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>> static_w, dynamic_w;
  std::unordered_set<int> after_itd;
  for (const auto& [voltage_mv, after_itd_mv] : voltages) {
    after_itd.insert(after_itd_mv);
    if (!all_voltages && after_itd_mv != default_after_itd_mv) continue;
    const double ratio = static_cast<double>(after_itd_mv) / static_cast<double>(default_after_itd_mv);
    if (after_itd_mv != dropped_mv && !base_static.empty()) {
      for (const auto& [rail, w] : base_static) static_w[after_itd_mv][rail] = w * ratio * ratio;
    }
    if (dynamic_branch) dynamic_w[after_itd_mv] = rail_powers(dynamic_branch, ratio * ratio);
  }

  double vid_savings_w = -1.0, mos_savings_w = -1.0;
  int solved_mv = 0;
  if (!answers([&] {
        manager.compute_vid_and_mos_power_savings(device, power_model, speed_grade, restricted, calculator,
                                                  args.number("UNREALISTIC_W", 1000.0), static_w, dynamic_w,
                                                  vid_enabled, args.integer("FIXED_MV", POWER_OPEN),
                                                  vid_savings_w, mos_savings_w, solved_mv);
      }))
    return;
  if (static_w.empty()) {
    FUZZ_CHECK(vid_savings_w == 0.0 && mos_savings_w == 0.0);
    // VIDsolved is then the highest voltage after ITD (or open without VID).
    int highest_mv = POWER_OPEN;
    for (const int mv : after_itd) highest_mv = std::max(highest_mv, mv);
    FUZZ_CHECK(solved_mv == (vid_enabled ? highest_mv : POWER_OPEN));
  } else if (!vid_enabled) {
    FUZZ_CHECK(vid_savings_w == 0.0 && solved_mv == POWER_OPEN);
    FUZZ_CHECK(mos_savings_w >= 0.0);
  } else {
    FUZZ_CHECK(after_itd.count(solved_mv) == 1);
    FUZZ_CHECK(vid_savings_w >= 0.0 && mos_savings_w >= 0.0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  state();
  std::string storage;
  const std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = fuzz_tree(fuzz_text(data, size, storage));
  if (tree == nullptr) return 0;
  run(tree->get_root());
  return 0;
}
