// SOM scalers, MOS availability and factors, and the reliability lifespan.
#include <algorithm>

#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/family.h"
#include "power/interfaces/thermal_calc_mos.h"

namespace pdev {

namespace {

// A calculator that keeps what the library gives it, to show the factors.
class RECORDING_CALCULATOR : public THERMAL_CALC_MOS {
 public:
  // Files the factor under the rail's readable name, then forwards the call unchanged, so the base
  // calculator ends up in the same state as a plain THERMAL_CALC_MOS. A second call for the same
  // rail replaces the recorded value.
  void set_rail_sigma_factor(UTN_MICRO_TNODES_ENUM rail, double sigma_factor) override {
    // The record is narrowed to float for the answer, while the base class below still receives
    // the full double.
    sigma_factors[detail::name_of(rail)] = static_cast<float>(sigma_factor);
    THERMAL_CALC_MOS::set_rail_sigma_factor(rail, sigma_factor);
  }
  // Works like the sigma override: record first, then forward. Without the forwarding call the
  // base calculator would never learn the multiplier.
  void set_savings_multiplier(double multiplier) override {
    correlation_factor = static_cast<float>(multiplier);
    THERMAL_CALC_MOS::set_savings_multiplier(multiplier);
  }
  // Holds an entry just for the rails the library set; a rail it skipped is absent rather than
  // zero.
  std::map<std::string, float> sigma_factors;
  // Stays empty until the library sets a multiplier, which keeps "no factor given" distinct from a
  // factor of 0.
  std::optional<float> correlation_factor;
};

// The child of `node` named `name`; InputError naming the choices when it
// has none.
UTN_DAG_NODE require_child(UTN_DAG_NODE node, const std::string& name, InputKind kind,
                           const std::string& scope) {
  // A null node is the sign of a missing child, so the error can list the names that do exist at
  // this level and the caller can pick one.
  const UTN_DAG_NODE child = detail::child_named(node, name);
  if (!child) throw InputError(kind, name, scope, detail::child_names(node));
  return child;
}

}  // namespace

// Walks the SOM tree one name at a time so that a wrong name is reported at its own level with its
// choices, then checks that each scaler is numeric, and only then lets the library compute. Wrong
// arguments surface as InputError, gaps in the data set as data errors.
SomScalers Family::som_scalers(const std::string& die, const std::string& bump,
                               const std::string& speed_grade, const std::string& power_model,
                               const std::string& device, bool es) const {
  // The scope is built before the lock is taken, so on return or on a throw the lock is released
  // first and the scope ends last.
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  detail::FamilyState& state = *m_state;
  const std::string& file = state.som_file;
  const UTN_DAG_NODE som = state.questions->som_root().get_child(UTN_MICRO_TNODES_SOM);
  const UTN_DAG_NODE die_node =
      require_child(som, die, InputKind::die, "the SOM data set of the family " + state.name);
  const UTN_DAG_NODE simulated = die_node.get_child(UTN_MICRO_TNODES_SOM_SIMULATED_MAX);
  if (!simulated) {
    throw detail::data_error(detail::PLACE{file, detail::key_path({"SOM", die, "SOM_SIMULATED_MAX"})},
                             "die " + die + " has no simulated MAX scalers");
  }
  const UTN_DAG_NODE bump_node =
      require_child(simulated, bump, InputKind::bump, "the SOM data of die " + die);
  const UTN_DAG_NODE grade_node = require_child(bump_node, speed_grade, InputKind::speed_grade,
                                                "the SOM data of die " + die + ", bump " + bump);
  // The node itself is not needed. The call is here for its InputError, because an unknown power
  // model would otherwise reach the path loop below and be reported as a fault in the data set.
  require_child(grade_node, power_model, InputKind::power_model,
                "the SOM data of die " + die + ", bump " + bump + ", speed grade " + speed_grade);
  // An empty device is accepted and goes on to the library as it is; a given one must belong to
  // the family.
  if (!device.empty()) state.require_device(device);

  // Every scaler the answer multiplies, present and a number.
  const std::vector<std::vector<std::string>> paths{
      {"SOM", die, "SOM_SIMULATED_MAX", bump, speed_grade, power_model},
      {"SOM", die, "SOM_CORRELATED_MAX", bump, speed_grade, power_model},
      {"SOM", die, "SOM_CORRELATED_MAX_ES"},
      {"SOM", die, "SOM_MAX_TO_TYPICAL", speed_grade, power_model}};
  // The correlated ES scaler has to be present even when es is false, and the typical scaler path
  // carries no bump. The first path that does not end in a number stops the question, and its full
  // key path is named in the error.
  for (const std::vector<std::string>& path : paths) {
    if (!detail::float_leaf(detail::follow(state.questions->som_root(), path))) {
      throw detail::data_error(detail::PLACE{file, detail::key_path(path)},
                               "the SOM scaler is missing or not a number");
    }
  }
  // The three zeros are placeholders: the two leakage scalers are assigned inside the library
  // call, the last one after it. If that call throws, the half-filled structure is never returned.
  SomScalers scalers{die, bump, speed_grade, power_model, device, es, 0.0f, 0.0f, 0.0f};
  const UTN_MICRO_TNODES_ENUM die_key = detail::key_of(die), bump_key = detail::key_of(bump);
  const UTN_MICRO_TNODES_ENUM grade_key = detail::key_of(speed_grade),
                              model_key = detail::key_of(power_model);
  detail::ask_library(detail::PLACE{file, detail::key_path({"SOM", die})},
                      "the SOM scalers of die " + die + " cannot be read", [&] {
                        scalers.leakage_maximum = state.questions->get_leakage_scaler(
                            device, die_key, UTN_MICRO_TNODES_MAXIMUM, bump_key, model_key, grade_key, es);
                        scalers.leakage_typical = state.questions->get_leakage_scaler(
                            device, die_key, UTN_MICRO_TNODES_TYPICAL, bump_key, model_key, grade_key, es);
                      });
  // For a device characterised as maximum the leakage scaler is the
  // typical-to-maximum scaler itself.
  scalers.typical_to_maximum = scalers.leakage_maximum;
  return scalers;
}

// The device is checked first, so an unknown name gives an input error instead of a plain false.
bool Family::mos_available(const std::string& device, bool restricted) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  detail::FamilyState& state = *m_state;
  state.require_device(device);
  return detail::ask_library(detail::PLACE{state.mos_file, "MOS/MOS_SUPPORTED"},
                             "the MOS data set does not say whether MOS is supported",
                             [&] { return state.questions->mos_is_available(device, restricted); });
}

// The names are checked against different sources depending on availability: the family's own
// grades and models when MOS is unavailable, the correlation factor table when it is available.
// Rails are checked only in the second case.
MosFactors Family::mos_factors(const std::string& device, const std::string& speed_grade,
                               const std::string& power_model, std::optional<int> vid_voltage_mv,
                               const std::vector<std::string>& package_rails, bool restricted) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  detail::FamilyState& state = *m_state;
  state.require_device(device);
  MosFactors factors;
  factors.device = device;
  factors.speed_grade = speed_grade;
  factors.power_model = power_model;
  factors.restricted = restricted;
  factors.vid_voltage_mv = vid_voltage_mv;
  // Asks the library directly because this method already holds the question mutex. Calling
  // mos_available here would lock the same non-recursive std::mutex a second time on one thread.
  factors.available = detail::ask_library(detail::PLACE{state.mos_file, "MOS/MOS_SUPPORTED"},
                                          "the MOS data set does not say whether MOS is supported", [&] {
                                            return state.questions->mos_is_available(device, restricted);
                                          });
  // A device without MOS is an ordinary answer, not an error. The echoed arguments and available =
  // false are returned with no factors filled in, and vid_voltage_mv is passed back without being
  // compared with any table.
  if (!factors.available) {
    // Nothing is read; the names must still be the family's.
    const std::vector<std::string> grades = state.speed_grades(device);
    if (!detail::contains(grades, speed_grade)) {
      throw InputError(InputKind::speed_grade, speed_grade, "device " + device, grades);
    }
    const std::vector<std::string> models = state.power_models(device, speed_grade);
    if (!detail::contains(models, power_model)) {
      throw InputError(InputKind::power_model, power_model,
                       "device " + device + ", speed grade " + speed_grade, models);
    }
    return factors;
  }

  const std::string& file = state.mos_file;
  const UTN_DAG_NODE mos = state.questions->mos_root().get_child(UTN_MICRO_TNODES_MOS);
  const UTN_DAG_NODE correlation =
      detail::child_named(mos.get_child(UTN_MICRO_TNODES_MOS_CORRELATION_FACTOR), device);
  // The device is already known to be valid and to have MOS, so a missing table here is a fault of
  // the data set and not of the caller.
  if (!correlation) {
    throw detail::data_error(detail::PLACE{file, detail::key_path({"MOS", "MOS_CORRELATION_FACTOR", device})},
                             "device " + device + " has MOS but no correlation factors");
  }
  const UTN_DAG_NODE grade_node = require_child(correlation, speed_grade, InputKind::speed_grade,
                                                "the MOS correlation factor table of device " + device);
  const UTN_DAG_NODE model_node =
      require_child(grade_node, power_model, InputKind::power_model,
                    "the MOS correlation factor table of device " + device + ", speed grade " + speed_grade);
  const std::vector<std::string> factor_path{"MOS", "MOS_CORRELATION_FACTOR", device, speed_grade,
                                             power_model};
  if (vid_voltage_mv) {
    // Voltages are stored under names such as 850MV, so a request for 850 is turned into that name
    // before the lookup.
    if (!detail::child_named(model_node, std::to_string(*vid_voltage_mv) + "MV")) {
      std::vector<int> voltages;
      for (const std::string& name : detail::child_names(model_node)) {
        // Skips names that are not voltages, such as DEFAULT, and a bare MV with no digits. For
        // 850MV, atoi stops at the M and gives 850.
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "MV") == 0) {
          voltages.push_back(std::atoi(name.c_str()));
        }
      }
      // Numeric order matters twice: the choices are listed ascending, and the search below
      // settles ties by taking the first.
      std::sort(voltages.begin(), voltages.end());
      std::vector<std::string> choices;
      std::optional<std::string> nearest;
      int nearest_distance = 0;
      for (int voltage : voltages) {
        choices.push_back(std::to_string(voltage));
        const int distance = std::abs(voltage - *vid_voltage_mv);
        // The strict comparison keeps the earlier, lower voltage on a tie. For a request of 875
        // against 800, 850 and 900 the distances are 75, 25 and 25, so 850 is suggested.
        if (!nearest || distance < nearest_distance) {
          nearest = choices.back();
          nearest_distance = distance;
        }
      }
      throw InputError(InputKind::voltage, std::to_string(*vid_voltage_mv),
                       "the MOS correlation factors (mV) of device " + device + ", speed grade " +
                           speed_grade + ", power model " + power_model,
                       choices, nearest);
    }
  } else if (!detail::float_leaf(model_node.get_child(UTN_MICRO_TNODES_DEFAULT))) {
    std::vector<std::string> path = factor_path;
    path.push_back("DEFAULT");
    throw detail::data_error(detail::PLACE{file, detail::key_path(path)},
                             "the DEFAULT correlation factor is missing or not a number");
  }

  const std::vector<std::string> device_rails = state.package_rails(device);
  std::unordered_set<UTN_MICRO_TNODES_ENUM> rail_keys;
  // An empty list means every rail of the device. Rails that were passed in must be in the
  // device's table, and the first unknown one stops the question.
  for (const std::string& rail : package_rails.empty() ? device_rails : package_rails) {
    if (!detail::contains(device_rails, rail)) {
      throw InputError(InputKind::package_rail, rail, "the MOS sigma factor table of device " + device,
                       device_rails);
    }
    // The set drops repeats, so naming a rail twice has no effect.
    rail_keys.insert(detail::key_of(rail));
  }
  // Passed to the library as an ordinary calculator; its overrides collect the factors that are
  // copied into the answer afterwards.
  RECORDING_CALCULATOR calculator;
  detail::ask_library(detail::PLACE{file, detail::key_path({"MOS", "MOS_SIGMA_FACTOR", device})},
                      "the MOS factors of device " + device + " cannot be read", [&] {
                        // POWER_OPEN stands for "no voltage given", the case for which the DEFAULT
                        // factor was checked above.
                        state.questions->populate_mos_calculator(
                            detail::key_of(device), detail::key_of(power_model), detail::key_of(speed_grade),
                            rail_keys, calculator, vid_voltage_mv.value_or(POWER_OPEN));
                      });
  factors.sigma_factors = calculator.sigma_factors;
  factors.correlation_factor = calculator.correlation_factor;
  return factors;
}

Lifespan Family::reliability_lifespan() {
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  // Asked of PDEV_MANAGER statically, so the answer does not depend on which family is loaded. A
  // key other than the 11.4 year one is returned by name with 0.0 years.
  const UTN_MICRO_TNODES_ENUM key = PDEV_MANAGER::get_reliability_lifespan();
  // The library answers a key; the years it stands for are in its name.
  return {detail::name_of(key), key == UTN_MICRO_TNODES_LIFESPAN_11_4_YEARS ? 11.4 : 0.0};
}

}  // namespace pdev
