// What a family holds: the lists behind every choice of an InputError.
#include <algorithm>

#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/family.h"

namespace pdev {

namespace detail {

namespace {

// Where speed grades sit in the data sets, as member-name paths; "" stands
// for every member at that step. The power models are the members below.
// A device, when given, takes the place of the first "" of the VID and MOS
// paths, and the SOM data (per die, not per device) are left out.
struct GRADE_PATHS {
  // A null root is allowed: nodes_at() adds nothing for it, so a family without a VID data set
  // contributes no names.
  UTN_DAG_NODE root;
  // Each path ends at the parents of the speed grades, not at the grades. In {"SOM", "",
  // "SOM_SIMULATED_MAX", ""} the first "" matches each die and the last each member below the
  // maximum; the children of the nodes reached are the grades.
  std::vector<std::vector<std::string>> paths;
  bool per_device;
};

// Asking for the VID root may load the VID data set, so this runs under question_mutex(), and a
// DataError from that load reaches the caller even when the other data sets could answer.
std::vector<GRADE_PATHS> grade_paths(FamilyState& state) {
  return {
      {state.vid_root_or_null(), {{"VID_SCALERS", ""}}, true},
      {state.questions->mos_root(), {{"MOS", "MOS_CORRELATION_FACTOR", ""}}, true},
      {state.questions->som_root(),
       {{"SOM", "", "SOM_SIMULATED_MAX", ""},
        {"SOM", "", "SOM_CORRELATED_MAX", ""},
        {"SOM", "", "SOM_MAX_TO_TYPICAL"}},
       false},
  };
}

// The nodes at `path` below `node`, "" matching every child.
void nodes_at(UTN_DAG_NODE node, const std::vector<std::string>& path, std::size_t step,
              std::vector<UTN_DAG_NODE>& found) {
  // This check covers the root and every node reached on the way down, so a branch that ends early
  // is dropped without an error.
  if (!node) return;
  if (step == path.size()) {
    found.push_back(node);
    return;
  }
  if (!path[step].empty()) return nodes_at(child_named(node, path[step]), path, step + 1, found);
  for (UTN_DAG_NODE child : node.get_children()) nodes_at(child, path, step + 1, found);
}

// The names `depth` levels below the speed-grade parents: 1 for speed
// grades, 2 for power models (of `speed_grade` when it is not empty).
std::vector<std::string> grade_names(FamilyState& state, const std::string& device,
                                     const std::string& speed_grade, bool power_models) {
  // The flag picks the level: without it the children of the path's nodes are speed grades; with
  // it the path goes one step further, through the grade, and the children are power models.
  std::vector<std::string> names;
  for (const GRADE_PATHS& source : grade_paths(state)) {
    if (!device.empty() && !source.per_device) continue;
    // The path is copied because the steps below edit it.
    for (std::vector<std::string> path : source.paths) {
      // The result of find is used unchecked, so every path of a per_device source must hold a ""
      // step. For device "D", {"VID_SCALERS", ""} becomes {"VID_SCALERS", "D"}.
      if (!device.empty()) *std::find(path.begin(), path.end(), "") = device;
      // An empty speed_grade is itself the wildcard step, so it gathers the power models of all
      // grades.
      if (power_models) path.push_back(speed_grade);
      std::vector<UTN_DAG_NODE> parents;
      nodes_at(source.root, path, 0, parents);
      for (UTN_DAG_NODE parent : parents) {
        for (UTN_DAG_NODE child : parent.get_children()) names.push_back(name_of(child.key()));
      }
    }
  }
  return sorted_unique(std::move(names));
}

}  // namespace

std::vector<std::string> FamilyState::supply_devices() const {
  std::vector<std::string> devices;
  const std::string suffix = "_supply.json";
  // Every <device>_supply.json that is there, whatever it is: one that cannot
  // be read says so when the device's supply tree is asked for.
  for (const std::string& file : folder_entries(folder + "/supply", "the folder of supply trees")) {
    // The length test comes first because the subtraction after it is unsigned and would wrap for
    // a shorter name. Using <= also drops a file called just "_supply.json", which would yield an
    // empty device name. "abc_supply.json" has 15 characters, the suffix 12, so the first 3 are
    // kept: "abc".
    if (file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    devices.push_back(file.substr(0, file.size() - suffix.size()));
  }
  return sorted_unique(std::move(devices));
}

// A device counts as known when any one source names it: a supply file, one of three MOS branches
// or the VID scalers. A known device may therefore be missing from the data set that a given
// question reads.
std::vector<std::string> FamilyState::devices() {
  std::vector<std::string> names = supply_devices();
  const UTN_DAG_NODE mos = questions->mos_root().get_child(UTN_MICRO_TNODES_MOS);
  for (UTN_MICRO_TNODES_ENUM branch : {UTN_MICRO_TNODES_MOS_DEVICES, UTN_MICRO_TNODES_MOS_SIGMA_FACTOR,
                                       UTN_MICRO_TNODES_MOS_CORRELATION_FACTOR}) {
    const std::vector<std::string> found = child_names(mos.get_child(branch));
    names.insert(names.end(), found.begin(), found.end());
  }
  const std::vector<std::string> vid =
      child_names(vid_root_or_null().get_child(UTN_MICRO_TNODES_VID_SCALERS));
  names.insert(names.end(), vid.begin(), vid.end());
  return sorted_unique(std::move(names));
}

// The list that decides is also the one handed to the error, so the choices offered are exactly
// the names accepted.
void FamilyState::require_device(const std::string& device) {
  const std::vector<std::string> known = devices();
  if (!contains(known, device)) throw InputError(InputKind::device, device, "the family " + name, known);
}

std::vector<std::string> FamilyState::speed_grades(const std::string& device) {
  if (!device.empty()) require_device(device);
  return grade_names(*this, device, "", false);
}

std::vector<std::string> FamilyState::power_models(const std::string& device,
                                                   const std::string& speed_grade) {
  // speed_grades() checks the device itself, so an unknown device is reported before an unknown
  // grade. The branch without a grade has to make that check on its own.
  if (!speed_grade.empty()) {
    const std::vector<std::string> grades = speed_grades(device);
    if (!contains(grades, speed_grade)) {
      throw InputError(InputKind::speed_grade, speed_grade,
                       device.empty() ? "the family " + name : "device " + device, grades);
    }
  } else if (!device.empty()) {
    require_device(device);
  }
  return grade_names(*this, device, speed_grade, true);
}

std::vector<std::string> FamilyState::som_dies() const {
  return child_names(questions->som_root().get_child(UTN_MICRO_TNODES_SOM), true);
}

std::vector<std::string> FamilyState::package_rails(const std::string& device) {
  // Below this branch come the devices, and below each device its rails.
  const UTN_DAG_NODE sigma =
      questions->mos_root().move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_SIGMA_FACTOR});
  if (!device.empty()) {
    require_device(device);
    // The check above accepts devices known from other sources, so passing it does not mean that
    // this branch has the device.
    return child_names(child_named(sigma, device));
  }
  std::vector<std::string> names;
  // With no device given, the rails of all devices are merged, and a rail shared by several is
  // listed once.
  for (UTN_DAG_NODE rails : sigma.get_children()) {
    const std::vector<std::string> found = child_names(rails);
    names.insert(names.end(), found.begin(), found.end());
  }
  return sorted_unique(std::move(names));
}

}  // namespace detail

std::vector<std::string> Family::configurations() const {
  const detail::DatabaseScope scope(*m_state->database);
  return m_state->configuration_names();
}

std::string Family::default_configuration() const { return m_state->default_configuration(); }

std::vector<std::string> Family::dies(const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  const detail::FamilyState& state = *m_state;
  // An empty configuration resolves to the default one, or throws InputError when the family has
  // several and names none. The loader does its own locking, so question_mutex() is not taken.
  return detail::child_names(state.configuration_root(state.resolve_configuration(configuration)), true);
}

std::vector<std::string> Family::model_types(const std::string& die, const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  const detail::FamilyState& state = *m_state;
  // An unknown configuration or die throws here, before the step down to the child that bears the
  // die's name again, whose children are the model types.
  const UTN_DAG_NODE node = state.die_node(state.resolve_configuration(configuration), die);
  return detail::child_names(detail::child_named(node, die));
}

std::vector<std::string> Family::devices() const {
  const detail::DatabaseScope scope(*m_state->database);
  // The lock is taken here, at the public entry, because the FamilyState methods call one another
  // (speed_grades() reaches devices() through require_device()) and std::mutex cannot be locked
  // twice by one thread. The scope comes first, so a closed database throws without waiting for
  // the lock.
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  return m_state->devices();
}

std::vector<std::string> Family::speed_grades(const std::string& device) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  return m_state->speed_grades(device);
}

std::vector<std::string> Family::power_models(const std::string& device,
                                              const std::string& speed_grade) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  return m_state->power_models(device, speed_grade);
}

std::vector<std::string> Family::bumps(const std::string& die) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  const detail::FamilyState& state = *m_state;
  const std::vector<std::string> dies = state.som_dies();
  // The die is checked against the SOM data set, not against a model configuration, so a die
  // listed by dies() can still be refused here.
  if (!detail::contains(dies, die)) {
    throw InputError(InputKind::die, die, "the SOM data set of the family " + state.name, dies);
  }
  const UTN_DAG_NODE som = detail::follow(state.questions->som_root(), {"SOM", die});
  // A bump may have a simulated maximum, a correlated one or both. With A and B simulated and B
  // and C correlated, the answer is A, B, C.
  std::vector<std::string> names = detail::child_names(som.get_child(UTN_MICRO_TNODES_SOM_SIMULATED_MAX));
  const std::vector<std::string> correlated =
      detail::child_names(som.get_child(UTN_MICRO_TNODES_SOM_CORRELATED_MAX));
  names.insert(names.end(), correlated.begin(), correlated.end());
  return detail::sorted_unique(std::move(names));
}

std::vector<std::string> Family::package_rails(const std::string& device) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  return m_state->package_rails(device);
}

}  // namespace pdev
