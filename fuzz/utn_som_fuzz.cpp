// The bytes as a SOM data set, asked for through the manager's SOM scalers:
// every question the data support — each die under SOM, with every bump,
// speed grade and power model that any of its SOM_SIMULATED_MAX,
// SOM_CORRELATED_MAX and SOM_MAX_TO_TYPICAL branches names (the first
// MAX_QUESTIONS combinations), for a typical and a maximum device, with and
// without ES, as no product and as the product with the extra factor. The
// input may be a recipe (fuzz_shapes.h): 10^5 bumps, names of a megabyte.
//
// Each question answers the product of the scalers the data give, computed
// here from the tree, and stops exactly when one it needs is missing or not
// a number. A stop changes nothing: the question stops again with the same
// text, and the question answered before it answers as before. Nothing else
// may happen.
//
// The tree is read as the store reads files (utn_file_fuzz holds the file
// path to the text path) and handed to a manager of the family "fam", so
// that no tree of an input stays in the store.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_family.h"
#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_manager.h"

namespace {

// At most this many (die, bump, speed grade, power model) combinations per
// input, each asked eight ways and for two products.
constexpr std::size_t MAX_QUESTIONS = 512;

class SOM_FUZZ_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::get_leakage_scaler;
  using PDEV_MANAGER::PDEV_MANAGER;
  void use_som(UTN_DAG_NODE root) { m_som_dag_root = root; }
};

FUZZ_FAMILY& state() {
  return fuzz_family([](FUZZ_DATABASE&) {});
}

// The die whose scaler the product "k7302m" multiplies by 1.5 (by key number).
constexpr UTN_MICRO_TNODES_ENUM k_extra_factor_die = static_cast<UTN_MICRO_TNODES_ENUM>(8809);

std::optional<float> number_at(UTN_DAG_NODE root, std::initializer_list<UTN_MICRO_TNODES_ENUM> path) {
  const UTN_DAG_NODE node = root.move_to_dag_branch(path);
  if (!node || !node.is_leaf() || !node.get_stored_value().holds_float()) return std::nullopt;
  return node.get_stored_value().get_float();
}

// What the data say the scaler is; empty when the question must stop.
std::optional<float> expected_scaler(UTN_DAG_NODE root, const std::string& device, UTN_MICRO_TNODES_ENUM die,
                                     UTN_MICRO_TNODES_ENUM corner, UTN_MICRO_TNODES_ENUM bump,
                                     UTN_MICRO_TNODES_ENUM power_model, UTN_MICRO_TNODES_ENUM speed_grade,
                                     bool es) {
  const UTN_MICRO_TNODES_ENUM som = UTN_MICRO_TNODES_SOM;
  const UTN_DAG_NODE simulated_branch =
      root.move_to_dag_branch({som, die, UTN_MICRO_TNODES_SOM_SIMULATED_MAX, bump, speed_grade, power_model});
  const UTN_DAG_NODE correlated_branch = root.move_to_dag_branch(
      {som, die, UTN_MICRO_TNODES_SOM_CORRELATED_MAX, bump, speed_grade, power_model});
  // The ES branch must exist even when it is not applied.
  if (!simulated_branch || !correlated_branch ||
      !root.move_to_dag_branch({som, die, UTN_MICRO_TNODES_SOM_CORRELATED_MAX_ES})) {
    return std::nullopt;
  }
  const std::optional<float> correlated =
      number_at(root, {som, die, UTN_MICRO_TNODES_SOM_CORRELATED_MAX, bump, speed_grade, power_model});
  const std::optional<float> simulated =
      number_at(root, {som, die, UTN_MICRO_TNODES_SOM_SIMULATED_MAX, bump, speed_grade, power_model});
  if (!correlated || !simulated) return std::nullopt;
  float scaler = *correlated * *simulated;
  if (es) {
    const std::optional<float> es_scaler =
        number_at(root, {som, die, UTN_MICRO_TNODES_SOM_CORRELATED_MAX_ES});
    if (!es_scaler) return std::nullopt;
    scaler *= *es_scaler;
  }
  if (die == k_extra_factor_die && device == "k7302m") scaler *= 1.5f;
  if (corner == UTN_MICRO_TNODES_TYPICAL) {
    const std::optional<float> to_typical =
        number_at(root, {som, die, UTN_MICRO_TNODES_SOM_MAX_TO_TYPICAL, speed_grade, power_model});
    if (!to_typical) return std::nullopt;
    scaler *= *to_typical;
  }
  return scaler;
}

bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

// The keys of the children of `node`, added to `names`.
void add_children(UTN_DAG_NODE node, std::vector<UTN_MICRO_TNODES_ENUM>& names,
                  std::set<UTN_MICRO_TNODES_ENUM>& seen) {
  for (const UTN_DAG_NODE child : node.get_children()) {
    if (seen.insert(child.key()).second) names.push_back(child.key());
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
  const std::unique_ptr<UTN_MICRO_TNODES_DAG> som = fuzz_tree(fuzz_text(data, size, storage));
  if (!som) return 0;
  const UTN_DAG_NODE root = som->get_root();
  SOM_FUZZ_MANAGER manager("fam");
  manager.use_som(root);

  // The answer of the question asked before the current one, to ask again
  // after a stop.
  std::function<std::string()> previous;
  auto ask = [&](const std::string& device, UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM corner,
                 UTN_MICRO_TNODES_ENUM bump, UTN_MICRO_TNODES_ENUM power_model,
                 UTN_MICRO_TNODES_ENUM speed_grade, bool es) -> std::string {
    try {
      const float scaler =
          manager.get_leakage_scaler(device, die, corner, bump, power_model, speed_grade, es);
      const std::optional<float> want =
          expected_scaler(root, device, die, corner, bump, power_model, speed_grade, es);
      FUZZ_CHECK(want && same_float(scaler, *want));
      return std::to_string(scaler);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      FUZZ_CHECK(!expected_scaler(root, device, die, corner, bump, power_model, speed_grade, es));
      FUZZ_CHECK(!error.text().empty());
      return "stop: " + error.text();
    }
  };

  std::size_t questions = 0;
  const UTN_DAG_NODE dies = root.get_child(UTN_MICRO_TNODES_SOM);
  std::vector<UTN_DAG_NODE> die_nodes;
  for (const UTN_DAG_NODE die : dies.get_children()) die_nodes.push_back(die);
  // A die the data do not have.
  die_nodes.push_back(UTN_DAG_NODE());
  for (const UTN_DAG_NODE die : die_nodes) {
    const UTN_MICRO_TNODES_ENUM die_key = die ? die.key() : utn_intern_utn_micro_tnodes_enum("Z_NO_SUCH_DIE");
    std::vector<UTN_MICRO_TNODES_ENUM> bumps, speed_grades, power_models;
    std::set<UTN_MICRO_TNODES_ENUM> seen_bumps, seen_grades, seen_models;
    for (const UTN_MICRO_TNODES_ENUM branch :
         {UTN_MICRO_TNODES_SOM_SIMULATED_MAX, UTN_MICRO_TNODES_SOM_CORRELATED_MAX}) {
      for (const UTN_DAG_NODE bump : die.get_child(branch).get_children()) {
        if (seen_bumps.insert(bump.key()).second) bumps.push_back(bump.key());
        add_children(bump, speed_grades, seen_grades);
        for (const UTN_DAG_NODE grade : bump.get_children()) add_children(grade, power_models, seen_models);
      }
    }
    add_children(die.get_child(UTN_MICRO_TNODES_SOM_MAX_TO_TYPICAL), speed_grades, seen_grades);
    for (const UTN_DAG_NODE grade : die.get_child(UTN_MICRO_TNODES_SOM_MAX_TO_TYPICAL).get_children()) {
      add_children(grade, power_models, seen_models);
    }
    if (bumps.empty()) bumps.push_back(UTN_MICRO_TNODES_INVALID);
    if (speed_grades.empty()) speed_grades.push_back(UTN_MICRO_TNODES_INVALID);
    if (power_models.empty()) power_models.push_back(UTN_MICRO_TNODES_INVALID);
    for (const UTN_MICRO_TNODES_ENUM bump : bumps) {
      for (const UTN_MICRO_TNODES_ENUM grade : speed_grades) {
        for (const UTN_MICRO_TNODES_ENUM model : power_models) {
          if (++questions > MAX_QUESTIONS) return 0;
          for (const char* device : {"", "k7302m"}) {
            for (const UTN_MICRO_TNODES_ENUM corner : {UTN_MICRO_TNODES_TYPICAL, UTN_MICRO_TNODES_MAXIMUM}) {
              for (const bool es : {false, true}) {
                const auto question = [&ask, device, die_key, corner, bump, model, grade, es] {
                  return ask(device, die_key, corner, bump, model, grade, es);
                };
                const std::string answer = question();
                if (answer.compare(0, 6, "stop: ") == 0) {
                  FUZZ_CHECK(question() == answer);
                  if (previous) {
                    const std::string before = previous();
                    FUZZ_CHECK(previous() == before);
                  }
                } else {
                  previous = [question, answer] {
                    const std::string again = question();
                    FUZZ_CHECK(again == answer);
                    return again;
                  };
                }
              }
            }
          }
        }
      }
    }
  }
  return 0;
}
