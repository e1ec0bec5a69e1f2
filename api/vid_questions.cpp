// VID questions: the VID table of a device after ITD boost, and VIDsolved
// with the VID and MOS savings for a design's power figures.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/family.h"
#include "power/interfaces/thermal_calc_mos.h"

namespace pdev {

namespace detail {

namespace {

// The millivolts of a VID voltage's member name, "<mV>MV".
std::optional<int> voltage_of_name(const std::string& name) {
  // At least one character must precede the MV suffix, so a bare MV is refused before the parse.
  if (name.size() < 3 || name.compare(name.size() - 2, 2, "MV") != 0) return std::nullopt;
  int millivolts = 0;
  const char* last = name.data() + name.size() - 2;
  const auto [end, fault] = std::from_chars(name.data(), last, millivolts);
  // The parse must consume everything up to the suffix. 850MV gives 850; 85xMV stops at the x and
  // is refused, as are 0MV, a negative number and one too large for int.
  if (fault != std::errc() || end != last || millivolts <= 0) return std::nullopt;
  return millivolts;
}

std::vector<std::string> voltage_names(const std::vector<int>& voltages) {
  std::vector<std::string> names;
  for (int voltage : voltages) names.push_back(std::to_string(voltage));
  return names;
}

// The voltage nearest to `voltage`, the lower one of two as near.
std::optional<std::string> nearest_voltage(int voltage, const std::vector<int>& voltages) {
  // Stays empty for an empty list, in which case no suggestion is made.
  std::optional<int> best;
  for (int candidate : voltages) {
    // Only a strictly smaller distance replaces the best so far, so the lower voltage wins a tie
    // only if the list is ascending. For 810 against 800 and 820 both distances are 10, and 800
    // stays.
    if (!best ||
        std::abs(static_cast<long>(candidate) - voltage) < std::abs(static_cast<long>(*best) - voltage)) {
      best = candidate;
    }
  }
  if (!best) return std::nullopt;
  return std::to_string(*best);
}

std::string grade_scope(const std::string& device, const std::string& speed_grade,
                        const std::string& power_model) {
  return "device " + device + ", speed grade " + speed_grade + ", power model " + power_model;
}

}  // namespace

// Loads the VID tree on first use and returns the loaded one afterwards. The caller must hold the
// question mutex, since neither the flag nor the load is guarded here.
UTN_DAG_NODE FamilyState::vid_root_or_null() {
  if (vid_loaded) return questions->vid_root();
  // Only a missing file is a family without VID data; anything else in its
  // place is a VID data set that cannot be read.
  if (!present(vid_file)) return nullptr;
  database->require_open();
  // A trial read whose tree is not kept. When it gives nothing, unreadable may supply a precise
  // error to throw; if it has none, the real load below still runs and reports through
  // ask_library.
  if (read_dag_from_pdb("ddb_" + name + "_vid_pwr", name) == nullptr) {
    if (std::optional<DataError> error = unreadable(vid_file, "the VID data set")) throw *error;
  }
  ask_library(PLACE{vid_file}, "the VID data set cannot be read", [&] { questions->load_vid_dag(name); });
  // Set only after the load has succeeded, so a load that throws is tried again on the next call.
  vid_loaded = true;
  return questions->vid_root();
}

// Descends device, speed grade and power model in turn, and each failure lists the names available
// at that level. The other VID questions go through here, so they share the same errors for wrong
// names.
UTN_DAG_NODE FamilyState::vid_node(const std::string& device, const std::string& speed_grade,
                                   const std::string& power_model) {
  const UTN_DAG_NODE root = vid_root_or_null();
  // No VID file means there are no choices to offer, so the error carries a sentence of its own in
  // place of a list.
  if (!root) {
    throw InputError(InputKind::device, device, "the family " + name, {}, std::nullopt,
                     "has no VID data set, so no device has VID voltages");
  }
  const UTN_DAG_NODE scalers = root.get_child(UTN_MICRO_TNODES_VID_SCALERS);
  const UTN_DAG_NODE device_node = child_named(scalers, device);
  // A leaf at this level holds a value and has no grades below it, so it is refused like a missing
  // device. The two levels below follow the same rule.
  if (!device_node || device_node.is_leaf()) {
    throw InputError(InputKind::device, device, "the VID data of the family " + name,
                     child_names(scalers, true));
  }
  const UTN_DAG_NODE grade_node = child_named(device_node, speed_grade);
  if (!grade_node || grade_node.is_leaf()) {
    throw InputError(InputKind::speed_grade, speed_grade, "the VID data of device " + device,
                     child_names(device_node, true));
  }
  const UTN_DAG_NODE node = child_named(grade_node, power_model);
  if (!node || node.is_leaf()) {
    throw InputError(InputKind::power_model, power_model,
                     "the VID data of device " + device + ", speed grade " + speed_grade,
                     child_names(grade_node, true));
  }
  return node;
}

// Returns the voltages before ITD boost in ascending order. One badly named child fails the whole
// question rather than being left out, so a caller never gets a partial list.
std::vector<int> FamilyState::vid_voltages(const std::string& device, const std::string& speed_grade,
                                           const std::string& power_model) {
  const UTN_DAG_NODE node = vid_node(device, speed_grade, power_model);
  std::vector<int> voltages;
  for (UTN_DAG_NODE child : node.get_children()) {
    const std::string voltage_name = name_of(child.key());
    const std::optional<int> voltage = voltage_of_name(voltage_name);
    if (!voltage) {
      throw data_error(
          PLACE{vid_file, key_path({"VID_SCALERS", device, speed_grade, power_model, voltage_name})},
          "a VID voltage must be named by its millivolts followed by MV (850MV)");
    }
    voltages.push_back(*voltage);
  }
  std::sort(voltages.begin(), voltages.end());
  return voltages;
}

void require_junction_temperature(float temperature_c) {
  // The finiteness test is needed for NaN, which compares false with both limits and would
  // otherwise pass. The limits themselves are accepted.
  if (!std::isfinite(temperature_c) || temperature_c < min_temperature_c ||
      temperature_c > max_temperature_c) {
    throw InputError(InputKind::value, shortest(temperature_c), "", {}, std::nullopt,
                     "the temperature " + shortest(temperature_c) +
                         " C is not a junction temperature: one lies between absolute zero (-273.15 C) and "
                         "1000 C");
  }
}

// Finds the default voltage, has the library apply the ITD boost at the given temperature, and
// joins the results into one row per voltage. The temperature is checked before any data is read,
// and the tree is checked before the library sees it.
VidTable FamilyState::vid_table(const std::string& device, const std::string& speed_grade,
                                const std::string& power_model, float temperature_c) {
  require_junction_temperature(temperature_c);
  const UTN_DAG_NODE node = vid_node(device, speed_grade, power_model);
  const std::string path = key_path({"VID_SCALERS", device, speed_grade, power_model});
  // Called for its checks alone, with the list discarded. It guarantees that each child name
  // parses, so the default search below always gets a voltage from voltage_of_name.
  vid_voltages(device, speed_grade, power_model);  // every voltage is named as one
  std::optional<int> default_mv;
  for (UTN_DAG_NODE child : node.get_children()) {
    // The default voltage is not named in the data; it is the one whose static scaler is exactly
    // 1.0. If several have it, the first in the tree's order is taken.
    if (float_leaf(child) == 1.0f && !default_mv) default_mv = voltage_of_name(name_of(child.key()));
  }
  if (!default_mv) {
    throw data_error(PLACE{vid_file, path}, "no VID voltage of " +
                                                grade_scope(device, speed_grade, power_model) +
                                                " has the static scaler 1.0 that marks the default voltage");
  }
  // Checked ahead of the library call so that missing ITD parameters are reported under their own
  // path and not as a general failure of the VID data.
  if (!follow(questions->vid_root(), {"ITD", device})) {
    throw data_error(PLACE{vid_file, key_path({"ITD", device})},
                     "device " + device + " has VID voltages but no ITD parameters");
  }

  const UTN_MICRO_TNODES_ENUM speed_grade_key = key_of(speed_grade);
  const UTN_MICRO_TNODES_ENUM power_model_key = key_of(power_model);
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  std::unordered_map<int, std::tuple<float, bool>> static_scalers, dynamic_scalers;
  // The three calls build on each other: the first finds the nodes, the second reads them into
  // data, and the third uses data and the temperature to fill the scaler maps.
  ask_library(PLACE{vid_file, path},
              "the VID data of " + grade_scope(device, speed_grade, power_model) + " (and ITD/" + device +
                  ") do not pass the library's checks",
              [&] {
                UTN_DAG_NODE vid_tnode, itd_tnode;
                questions->get_vid_and_itd_tnodes(device, power_model_key, speed_grade_key, false, vid_tnode,
                                                  itd_tnode);
                questions->get_vid_utn_data(vid_tnode, itd_tnode, *default_mv, data);
                questions->get_vid_scalers_for_utn_data(temperature_c, data, static_scalers, dynamic_scalers);
              });

  VidTable table;
  table.device = device;
  table.speed_grade = speed_grade;
  table.power_model = power_model;
  table.temperature_c = temperature_c;
  table.itd = {data.itd_voltage_cutoff_mv, data.itd_temp_cutoff_c, data.itd_slope};
  table.default_voltage_mv = data.default_voltage_mv;
  // Maps each voltage as read to its voltage after ITD boost. It belongs to the questions object,
  // not to this call, so it is read here while the caller still holds the lock.
  const std::unordered_map<int, int>& after_itd = questions->get_vid_voltages_mv();
  table.default_voltage_after_itd_mv = after_itd.at(data.default_voltage_mv);
  std::vector<std::pair<int, int>> voltages(after_itd.begin(), after_itd.end());
  // The library's map has no defined order; sorting the pairs gives rows ascending by the voltage
  // as read.
  std::sort(voltages.begin(), voltages.end());
  for (const auto& [voltage_mv, after_mv] : voltages) {
    // Two kinds of key are in play. The scaler in data is looked up by the voltage as read, the
    // two computed ones by the voltage after boost. If 800 becomes 850, the row holds 800, 850 and
    // a boost of 50, with the computed scalers found under 850.
    table.voltages.push_back({voltage_mv, after_mv, after_mv - voltage_mv, data.static_scalers.at(voltage_mv),
                              std::get<0>(static_scalers.at(after_mv)),
                              std::get<0>(dynamic_scalers.at(after_mv)),
                              voltage_mv == data.default_voltage_mv});
  }
  return table;
}

namespace {

// Checks a design's figures against the VID table and the package rails
// they may name, with the key path of the member concerned.
class FIGURES_CHECK {
 public:
  // Figures are given at voltages after ITD boost, so those are what the checks compare against,
  // not the voltages as read. The scope text includes the temperature because the boosted voltages
  // depend on it.
  FIGURES_CHECK(const VidTable& table, std::vector<std::string> rails, std::string rails_scope)
      : m_rails(std::move(rails)), m_rails_scope(std::move(rails_scope)) {
    for (const VidVoltage& voltage : table.voltages) m_after_itd.push_back(voltage.voltage_after_itd_mv);
    m_after_itd.erase(std::unique(m_after_itd.begin(), m_after_itd.end()), m_after_itd.end());
    std::sort(m_after_itd.begin(), m_after_itd.end());
    m_after_itd_scope = "the VID voltages after ITD boost (mV) of " +
                        grade_scope(table.device, table.speed_grade, table.power_model) + " at " +
                        shortest(table.temperature_c) + " C";
  }

  // Throws at the first fault found, with the key path of the member but no file or line; savings
  // adds those when it knows the source.
  void check(const PowerFigures& figures) const {
    check_watts(figures.unrealistic_total_thermal_power_w, "unrealistic_total_thermal_power_w");
    // With VID on, static power is either absent altogether or given at each voltage after boost.
    // With 800, 850 and 900 in the table and figures at 800 and 900, the error names 850.
    if (figures.vid_enabled && !figures.static_power_w.empty()) {
      std::vector<std::string> missing;
      for (int voltage : m_after_itd) {
        if (figures.static_power_w.count(voltage) == 0) missing.push_back(std::to_string(voltage));
      }
      if (!missing.empty()) {
        throw InputError(
            InputKind::voltage, "", "", voltage_names(m_after_itd), std::nullopt,
            "lacks static power at " + joined(missing) + " mV: it needs every one of " + m_after_itd_scope,
            Location{"", 0, 0, "static_power_w"});
      }
    }
    // With VID off there is no choice among voltages, so a single set, or none, is accepted.
    if (!figures.vid_enabled && figures.static_power_w.size() > 1) {
      throw InputError(InputKind::value, "", "", {}, std::nullopt,
                       "holds one set of static power when VID is off, not " +
                           std::to_string(figures.static_power_w.size()),
                       Location{"", 0, 0, "static_power_w"});
    }
    // With VID off the voltage key of the single static set is not compared with the table, though
    // its rails and watts still are. With VID on, this also refuses voltages that the table does
    // not have.
    check_table(figures.static_power_w, "static_power_w", figures.vid_enabled);
    // Dynamic power must be keyed by table voltages even when VID is off. Unlike static power with
    // VID on, it need not cover all of them.
    check_table(figures.dynamic_power_w, "dynamic_power_w", true);
    if (figures.vid_enabled && figures.fixed_vid_voltage_mv)
      check_voltage(*figures.fixed_vid_voltage_mv, "fixed_vid_voltage_mv");
  }

 private:
  static std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
  }

  void check_watts(double watts, const std::string& path) const {
    // NaN and infinity are refused along with negative values; zero is a valid power.
    if (!std::isfinite(watts) || watts < 0.0) {
      throw InputError(InputKind::value, shortest(watts), "", {}, std::nullopt,
                       "is " + shortest(watts) + ": a power in W is zero or more", Location{"", 0, 0, path});
    }
  }

  void check_voltage(int voltage, const std::string& path) const {
    // The binary search depends on the ascending order set up in the constructor, as does the tie
    // rule of nearest_voltage.
    if (std::binary_search(m_after_itd.begin(), m_after_itd.end(), voltage)) return;
    throw InputError(InputKind::voltage, std::to_string(voltage), m_after_itd_scope,
                     voltage_names(m_after_itd), nearest_voltage(voltage, m_after_itd), "",
                     Location{"", 0, 0, path});
  }

  void check_table(const std::map<int, std::map<std::string, double>>& power, const std::string& name,
                   bool voltages_matter) const {
    for (const auto& [voltage, rails] : power) {
      // Paths grow with the nesting, from static_power_w/850 to static_power_w/850/<rail>. The
      // form must match the keys of PowerFigures::positions, or locate can only find a member
      // further up.
      const std::string voltage_path = name + "/" + std::to_string(voltage);
      if (voltages_matter) check_voltage(voltage, voltage_path);
      for (const auto& [rail, watts] : rails) {
        const std::string rail_path = voltage_path + "/" + rail;
        if (!contains(m_rails, rail)) {
          throw InputError(InputKind::package_rail, rail, m_rails_scope, m_rails, std::nullopt, "",
                           Location{"", 0, 0, rail_path});
        }
        check_watts(watts, rail_path);
      }
    }
  }

  std::vector<int> m_after_itd;
  std::string m_after_itd_scope;
  std::vector<std::string> m_rails;
  std::string m_rails_scope;
};

// The position of `key_path` in the file the figures came from, or of the
// nearest member above it that has one.
Location locate(const PowerFigures& figures, const std::string& path) {
  Location location{figures.source, 0, 0, path};
  std::string part = path;
  // Cuts the path at its last slash until a recorded position matches: static_power_w/850/<rail>,
  // then static_power_w/850, then static_power_w. If none does, line and column stay 0. The
  // returned location keeps the full path either way.
  while (true) {
    const auto found = figures.positions.find(part);
    if (found != figures.positions.end()) {
      location.line = found->second.first;
      location.column = found->second.second;
      break;
    }
    const std::size_t slash = part.rfind('/');
    if (slash == std::string::npos) break;
    part.resize(slash);
  }
  return location;
}

std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>> by_keys(
    const std::map<int, std::map<std::string, double>>& power) {
  std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>> converted;
  for (const auto& [voltage, rails] : power) {
    // Creates the entry even when the voltage has no rails, so each voltage in the figures reaches
    // the library.
    auto& entry = converted[voltage];
    for (const auto& [rail, watts] : rails) entry[key_of(rail)] = watts;
  }
  return converted;
}

}  // namespace

// Builds the VID table, checks the figures against it, prepares the MOS calculator if the device
// has MOS, and then has the library solve. The table must come first because it fixes which
// voltages the figures may name.
Savings FamilyState::savings(const std::string& device, const std::string& speed_grade,
                             const std::string& power_model, float temperature_c, const PowerFigures& figures,
                             bool restricted) {
  Savings savings;
  savings.table = vid_table(device, speed_grade, power_model, temperature_c);
  savings.mos_available = ask_library(PLACE{mos_file}, "MOS availability cannot be read",
                                      [&] { return questions->mos_is_available(device, restricted); });
  // Without MOS the device has no sigma factor table to take rails from, so an empty name is
  // passed and the errors speak of the family instead.
  const std::vector<std::string> rails = package_rails(savings.mos_available ? device : "");
  try {
    FIGURES_CHECK(
        savings.table, rails,
        savings.mos_available ? "the MOS sigma factor table of device " + device : "the family " + name)
        .check(figures);
  } catch (const InputError& error) {
    // Figures without a source have no file position to add, so the error goes on as it is.
    if (figures.source.empty()) throw;
    throw error.located(locate(figures, error.location().key_path));
  }

  const UTN_MICRO_TNODES_ENUM device_key = key_of(device);
  const UTN_MICRO_TNODES_ENUM speed_grade_key = key_of(speed_grade);
  const UTN_MICRO_TNODES_ENUM power_model_key = key_of(power_model);
  // Stays as constructed when the device has no MOS, and is passed to the library in that state.
  THERMAL_CALC_MOS calculator;
  if (savings.mos_available) {
    // The correlation factors the computation reads: DEFAULT for the set-up,
    // then one per VID voltage as read.
    std::vector<std::string> factors{"DEFAULT"};
    // These factors are stored under voltages before boost, unlike the figures. A table row of 800
    // boosted to 850 needs the factor 800MV.
    for (const VidVoltage& voltage : savings.table.voltages)
      factors.push_back(std::to_string(voltage.voltage_mv) + "MV");
    for (const std::string& factor : factors) {
      const std::vector<std::string> path{"MOS", "MOS_CORRELATION_FACTOR", device, speed_grade, power_model,
                                          factor};
      if (!float_leaf(follow(questions->mos_root(), path))) {
        throw data_error(PLACE{mos_file, key_path(path)},
                         "the MOS correlation factor of " + grade_scope(device, speed_grade, power_model) +
                             " for " + factor + " is missing or not a number");
      }
    }
    // Collects the rails that carry static power at any voltage, each once. A rail that appears
    // only in the dynamic figures is not added.
    std::unordered_set<UTN_MICRO_TNODES_ENUM> rail_keys;
    for (const auto& [voltage, power] : figures.static_power_w) {
      for (const auto& rail : power) rail_keys.insert(key_of(rail.first));
    }
    ask_library(PLACE{mos_file, key_path({"MOS", "MOS_SIGMA_FACTOR", device})},
                "the MOS factors of device " + device + " cannot be read", [&] {
                  questions->populate_mos_calculator(device_key, power_model_key, speed_grade_key, rail_keys,
                                                     calculator, POWER_OPEN);
                });
  }

  // The library writes these through references, and the handler below reads them to tell why it
  // refused. The starting values therefore matter: they are what the handler sees if the library
  // throws before writing.
  double vid_savings_w = 0.0, mos_savings_w = 0.0;
  int solved_mv = POWER_OPEN;
  try {
    questions->compute_vid_and_mos_power_savings(
        device, power_model_key, speed_grade_key, restricted, calculator,
        figures.unrealistic_total_thermal_power_w, by_keys(figures.static_power_w),
        by_keys(figures.dynamic_power_w), figures.vid_enabled,
        figures.fixed_vid_voltage_mv.value_or(POWER_OPEN), vid_savings_w, mos_savings_w, solved_mv);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    // The figures passed the checks above; what is left for the library to
    // refuse is a total below the power at VIDsolved, or no voltage chosen.
    const std::string path = "unrealistic_total_thermal_power_w";
    // Tested first, because negative savings mean that a voltage was already solved, and the
    // message quotes it.
    if (vid_savings_w < 0.0) {
      const double worst_w = figures.unrealistic_total_thermal_power_w - mos_savings_w - vid_savings_w;
      InputError refused(
          InputKind::value, shortest(figures.unrealistic_total_thermal_power_w), "", {}, std::nullopt,
          "is " + shortest(figures.unrealistic_total_thermal_power_w) +
              " W, below the total power less MOS savings at VIDsolved " + std::to_string(solved_mv) +
              " mV (" + shortest(worst_w) + " W): the VID savings would be negative",
          Location{"", 0, 0, path});
      throw figures.source.empty() ? refused : refused.located(locate(figures, path));
    }
    // No usable voltage was chosen. The fault is placed on static_power_w, not on the total.
    if (solved_mv <= 0) {
      InputError refused(InputKind::value, "", "", {}, std::nullopt,
                         "gives no VID voltage a total power above zero, so none can be VIDsolved",
                         Location{"", 0, 0, "static_power_w"});
      throw figures.source.empty() ? refused : refused.located(locate(figures, "static_power_w"));
    }
    // Neither known cause applies, so the refusal is reported against the MOS data, with the
    // library's own text attached.
    throw data_error(PLACE{mos_file, key_path({"MOS", "MOS_CORRELATION_FACTOR", device})},
                     "the library refused the VID and MOS computation for " +
                         grade_scope(device, speed_grade, power_model),
                     error.text());
  }
  // A value that is not positive means no voltage was solved, so the member keeps its initial
  // state.
  if (solved_mv > 0) savings.vid_voltage_solved_mv = solved_mv;
  savings.vid_power_savings_w = vid_savings_w;
  savings.mos_power_savings_w = mos_savings_w;
  return savings;
}

}  // namespace detail

// The lock is taken here because the FamilyState methods call one another without locking. A
// public method of this class that takes the mutex must not be called while it is held.
std::vector<int> Family::vid_voltages(const std::string& device, const std::string& speed_grade,
                                      const std::string& power_model) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  return m_state->vid_voltages(device, speed_grade, power_model);
}

// The lock has to span the whole call, since the library keeps the boosted voltages of the latest
// question in shared state.
VidTable Family::vid_table(const std::string& device, const std::string& speed_grade,
                           const std::string& power_model, float temperature_c) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  return m_state->vid_table(device, speed_grade, power_model, temperature_c);
}

// One lock covers the table, the checks and the computation, so no other question can change the
// shared library state between these steps.
Savings Family::savings(const std::string& device, const std::string& speed_grade,
                        const std::string& power_model, float temperature_c, const PowerFigures& figures,
                        bool restricted) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  return m_state->savings(device, speed_grade, power_model, temperature_c, figures, restricted);
}

}  // namespace pdev
