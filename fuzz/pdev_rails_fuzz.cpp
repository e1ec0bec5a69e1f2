// The bytes as a supply tree, asked through get_die_bump_rail (along an
// instance path, by first branches, and with no path) and
// is_pm_rail_instance_based, for each rail of its supply map, a rail it does
// not have and the invalid key: each question answers consistently with the
// tree or stops with an internal-error report, and nothing else happens.
// A fresh manager per input: the instance-based answers are cached per
// manager whatever tree later calls pass. A question that stops is asked
// again and must stop with the same text; a stopped instance-based query
// must leave the manager's cache as it was, and a sound query must then
// answer as on a new manager. The input may be a recipe (fuzz_shapes.h):
// 10^5 rails or instances, names of a megabyte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/pdev/pdev_manager.h"
#include "tests/support/internal_error.h"

namespace {

class RAIL_FUZZ_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::get_die_bump_rail;
  using PDEV_MANAGER::PDEV_MANAGER;
  const auto& instance_based_cache() const { return m_pm_rail_instance_based_cache; }
};

// A supply tree with one rail of each kind, and its rails.
const char* const k_sound_supply = R"({"SUPPLY_MAP": {
  "PM_SOUND_DIRECT": {"RAIL_MICRO_TREE": {"DIE_RAIL": "SOUND_RAIL", "REGULATOR": 1}},
  "PM_SOUND_INSTANCE": {"INSTANCE_MICRO_TREES": {"TOP": {"I": {"DIE_RAIL": "SOUND_RAIL", "REGULATOR": 0}}}}}})";

// At most this many rails of an input are asked for.
constexpr std::size_t MAX_RAILS = 8;
// Instance paths are followed at most this deep.
constexpr std::size_t MAX_PATH = 64;

struct STATE {
  FUZZ_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
  UTN_MICRO_TNODES_ENUM die, topcell, pm, sound_pm, absent_rail;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> sound_supply;
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    auto* s = new STATE;
    s->database.write_empty_som_and_mos();
    s->database.open();
    s->die = utn_intern_utn_micro_tnodes_enum("Z_FUZZ");
    s->topcell = utn_intern_utn_micro_tnodes_enum("TOP_FUZZ");
    s->pm = utn_intern_utn_micro_tnodes_enum("PM_FUZZ");
    s->absent_rail = utn_intern_utn_micro_tnodes_enum("NO_SUCH_PM_RAIL");
    s->sound_pm = utn_intern_utn_micro_tnodes_enum("PM_SOUND");
    s->sound_supply = utn_dag_from_json(k_sound_supply);
    return s;
  }();
  return *instance;
}

// The keys along first children from the top of the rail's instance tree
// down to the first node that holds a DIE_RAIL.
std::vector<UTN_MICRO_TNODES_ENUM> first_instance_path(UTN_DAG_NODE rail) {
  std::vector<UTN_MICRO_TNODES_ENUM> path;
  const UTN_CHILD_RANGE tops = rail.get_child(UTN_MICRO_TNODES_INSTANCE_MICRO_TREES).get_children();
  if (tops.empty()) return path;
  UTN_DAG_NODE node = tops[0];
  while (path.size() < MAX_PATH && !node.is_leaf() && !node.get_child(UTN_MICRO_TNODES_DIE_RAIL)) {
    const UTN_CHILD_RANGE children = node.get_children();
    if (children.empty()) break;
    node = children[0];
    path.push_back(node.key());
  }
  return path;
}

// The answers of the sound supply tree's rails on `manager` (under a PM of
// their own, so that no answer the input's tree gave is found in the cache).
std::pair<bool, bool> ask_sound(RAIL_FUZZ_MANAGER& manager) {
  const STATE& s = state();
  const UTN_DAG_NODE supply = s.sound_supply->get_root();
  return {
      manager.is_pm_rail_instance_based(s.die, s.topcell, s.sound_pm,
                                        utn_get_utn_micro_tnodes_enum_by_string("PM_SOUND_DIRECT"), supply),
      manager.is_pm_rail_instance_based(s.die, s.topcell, s.sound_pm,
                                        utn_get_utn_micro_tnodes_enum_by_string("PM_SOUND_INSTANCE"),
                                        supply)};
}

void ask_instance_based(RAIL_FUZZ_MANAGER& manager, UTN_DAG_NODE supply, UTN_MICRO_TNODES_ENUM rail) {
  const STATE& s = state();
  const UTN_DAG_NODE rail_node = supply.move_to_dag_branch({UTN_MICRO_TNODES_SUPPLY_MAP, rail});
  const bool answerable = rail != UTN_MICRO_TNODES_INVALID && rail_node && !rail_node.is_leaf();
  const auto cache_before = manager.instance_based_cache();
  std::string first_stop;
  for (int round = 0; round < 2; ++round) {
    try {
      const bool instance_based = manager.is_pm_rail_instance_based(s.die, s.topcell, s.pm, rail, supply);
      FUZZ_CHECK(answerable);
      FUZZ_CHECK(instance_based == !rail_node.get_child(UTN_MICRO_TNODES_RAIL_MICRO_TREE));
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      // Stopped the second time as well, the same way, and cached nothing.
      FUZZ_CHECK(!answerable);
      FUZZ_CHECK(round == 0 || error.text() == first_stop);
      first_stop = error.text();
      FUZZ_CHECK(manager.instance_based_cache() == cache_before);
    }
  }
  if (!answerable) {
    RAIL_FUZZ_MANAGER fresh("fam");
    FUZZ_CHECK(ask_sound(manager) == ask_sound(fresh));
  }
}

void ask_die_bump_rail(const RAIL_FUZZ_MANAGER& manager, UTN_DAG_NODE supply, UTN_MICRO_TNODES_ENUM rail,
                       const std::vector<UTN_MICRO_TNODES_ENUM>& path, bool follow_first_branch) {
  bool regulator = false, followed = false;
  std::pair<UTN_MICRO_TNODES_ENUM, std::string> die_rail;
  std::string first_stop;
  for (int round = 0; round < 2; ++round) {
    try {
      die_rail = manager.get_die_bump_rail(rail, supply, path, regulator, followed, follow_first_branch);
      FUZZ_CHECK(round == 0);
      break;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      FUZZ_CHECK(round == 0 || error.text() == first_stop);
      first_stop = error.text();
    }
  }
  if (!first_stop.empty()) return;
  FUZZ_CHECK(die_rail.first != UTN_MICRO_TNODES_INVALID);
  FUZZ_CHECK(die_rail.first == utn_get_utn_micro_tnodes_enum_by_string(die_rail.second));
  const UTN_DAG_NODE rail_node = supply.move_to_dag_branch({UTN_MICRO_TNODES_SUPPLY_MAP, rail});
  const UTN_DAG_NODE direct = rail_node.get_child(UTN_MICRO_TNODES_RAIL_MICRO_TREE);
  if (direct) {
    FUZZ_CHECK(!followed);
    FUZZ_CHECK(die_rail.second ==
               direct.get_child(UTN_MICRO_TNODES_DIE_RAIL).get_stored_value().get_string());
    FUZZ_CHECK(regulator ==
               !(direct.get_child(UTN_MICRO_TNODES_REGULATOR).get_stored_value().get_float() == 0.0f));
  } else {
    FUZZ_CHECK(followed == !follow_first_branch);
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
  const UTN_DAG_NODE supply = tree->get_root();
  RAIL_FUZZ_MANAGER manager("fam");

  std::vector<UTN_MICRO_TNODES_ENUM> rails;
  for (const UTN_DAG_NODE rail : supply.get_child(UTN_MICRO_TNODES_SUPPLY_MAP).get_children()) {
    if (rails.size() < MAX_RAILS) rails.push_back(rail.key());
  }
  rails.push_back(state().absent_rail);
  rails.push_back(UTN_MICRO_TNODES_INVALID);

  for (const UTN_MICRO_TNODES_ENUM rail : rails) {
    const std::vector<UTN_MICRO_TNODES_ENUM> path =
        first_instance_path(supply.move_to_dag_branch({UTN_MICRO_TNODES_SUPPLY_MAP, rail}));
    ask_die_bump_rail(manager, supply, rail, path, false);
    ask_die_bump_rail(manager, supply, rail, path, true);
    ask_die_bump_rail(manager, supply, rail, {}, false);
    ask_instance_based(manager, supply, rail);
  }
  return 0;
}
