// Trees handed in by callers, supply trees of devices, and the rail and Tj
// max questions asked of them.
#include <algorithm>
#include <stdexcept>

#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/family.h"

namespace pdev {

namespace detail {

namespace {

// A tree read from a file (or, when `text` is given, from text named
// `source`), with the origins of its nodes; null with `error` filled when
// it is refused.
std::shared_ptr<TreeState> read_tree(const std::string& source, const std::string* text,
                                     UTN_LOAD_ERROR& error) {
  // The state keeps the source name and the node origins beside the tree, since later faults are
  // turned into a line and column from them.
  auto state = std::make_shared<TreeState>();
  state->source = source;
  state->tree = text != nullptr ? utn_dag_from_json_with_origins(*text, state->origins, error)
                                : utn_load_json_file_with_origins(source, state->origins, error);
  if (!state->tree) return nullptr;
  return state;
}

// Faults of a tree: DataErrors in the database's own trees, InputErrors in
// trees handed in by callers.
struct TREE_FAULTS {
  // Refers to the tree without owning it, so it must not outlive the question it was made for.
  const TreeState& tree;
  bool from_caller;

  [[noreturn]] void refuse(const std::string& path, const std::string& reason,
                           const std::string& library_text = "") const {
    // Turns a path of names such as SUPPLY_MAP/rail into a place in the file, using the origins
    // kept at loading.
    const Location location = position_in(*tree.tree, tree.origins, tree.source, path);
    // The library's own text goes only into the DataError; for a caller's tree it is dropped and
    // the reason alone is given.
    if (!from_caller) throw DataError(location, reason, library_text);
    throw InputError(InputKind::file, tree.source, "", {}, std::nullopt, reason, location);
  }
};

// Checks the shape of the tree and the route first, then puts two questions to the manager:
// whether the rail is instance based, and which die rail is behind it. The caller must hold the
// question mutex and pass the manager that belongs to this tree.
RailAnswer answer_rail(const TreeState& tree, FamilyManager& manager, const std::string& rail,
                       const InstanceRoute& route, bool from_caller) {
  const TREE_FAULTS faults{tree, from_caller};
  const UTN_DAG_NODE root = tree.tree->get_root();
  const UTN_DAG_NODE supply_map = root.get_child(UTN_MICRO_TNODES_SUPPLY_MAP);
  const std::string scope = "the supply tree " + tree.source;
  if (!supply_map || supply_map.is_leaf()) faults.refuse("SUPPLY_MAP", "the supply tree has no SUPPLY_MAP");
  const UTN_DAG_NODE entry = child_named(supply_map, rail);
  // An unknown rail is a fault of the question and not of the tree, so it is an InputError whoever
  // owns the tree.
  if (!entry) throw InputError(InputKind::rail, rail, scope, child_names(supply_map));
  const std::string entry_path = key_path({"SUPPLY_MAP", rail});
  const UTN_DAG_NODE direct = entry.get_child(UTN_MICRO_TNODES_RAIL_MICRO_TREE);
  const UTN_DAG_NODE instances = entry.get_child(UTN_MICRO_TNODES_INSTANCE_MICRO_TREES);
  // At least one of the two children must be there, since the die rail is reached through one or
  // the other.
  if (entry.is_leaf() || (!direct && !instances)) {
    faults.refuse(entry_path, "the entry of a rail holds RAIL_MICRO_TREE or INSTANCE_MICRO_TREES");
  }
  // Both members choose the way down the instance tree, so giving both would leave the choice
  // unclear.
  if (route.first_branch && !route.path.empty()) {
    throw InputError(InputKind::instance, "", "rail " + rail, {}, std::nullopt,
                     "takes an instance path or first_branch, not both");
  }

  const UTN_MICRO_TNODES_ENUM rail_key = key_of(rail);
  // The answer is cached by the library per (die, topcell, pm, rail); this
  // manager serves one tree, so the rail alone tells the answers apart.
  const bool instance_based =
      ask_library(PLACE{tree.source, entry_path}, "the rail's entry is not valid", [&] {
        return manager.is_pm_rail_instance_based(UTN_MICRO_TNODES_DEFAULT, UTN_MICRO_TNODES_DEFAULT,
                                                 UTN_MICRO_TNODES_DEFAULT, rail_key, root);
      });
  // Stays empty for a rail that is not instance based and for first_branch, where the library
  // itself picks the way down.
  std::vector<UTN_MICRO_TNODES_ENUM> path_keys;
  if (instance_based) {
    // A route starts below the single top instance and does not name it, so the top must be
    // unambiguous.
    if (instances.get_children().size() != 1) {
      faults.refuse(entry_path + "/INSTANCE_MICRO_TREES",
                    "INSTANCE_MICRO_TREES holds exactly one child, the top of the instance tree");
    }
    const UTN_DAG_NODE top = instances.get_children()[0];
    if (!route.first_branch) {
      // `below` is kept for error messages only. With a top named TOP and the route A, B it grows
      // to TOP/A/B, while path_keys receives A and B without the top.
      std::string below = name_of(top.key());
      UTN_DAG_NODE node = top;
      for (const std::string& step : route.path) {
        const UTN_DAG_NODE next = child_named(node, step);
        // A leaf cannot be a step, because the walk has to go on below it or find DIE_RAIL in it.
        if (!next || next.is_leaf()) {
          throw InputError(InputKind::instance, step, "the instance tree of rail " + rail + " below " + below,
                           child_names(node, true));
        }
        path_keys.push_back(next.key());
        below += "/" + step;
        node = next;
      }
      // The route must end at a node that holds the die rail. An empty route ends at the top
      // itself, so it passes only when the top has a DIE_RAIL; otherwise the error lists the
      // children from which to choose the next step.
      if (!node.get_child(UTN_MICRO_TNODES_DIE_RAIL)) {
        throw InputError(InputKind::instance, "", "the instance tree of rail " + rail + " below " + below,
                         child_names(node, true));
      }
    }
  }
  RailAnswer answer;
  answer.rail = rail;
  answer.instance_based = instance_based;
  const auto die_rail =
      ask_library(PLACE{tree.source, entry_path}, "the rail's micro tree is not valid", [&] {
        try {
          // The regulator flag and whether the path was followed are written straight into the
          // answer through references.
          return manager.get_die_bump_rail(rail_key, root, path_keys, answer.regulator,
                                           answer.instance_path_followed, route.first_branch);
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
          faults.refuse(
              entry_path,
              "the rail's micro tree is not valid: it holds a text DIE_RAIL that names a die rail of the "
              "database and a number REGULATOR, and an instance tree's nodes have only leaves or only "
              "branches below them",
              error.text());
        }
      });
  answer.die_rail = die_rail.second;
  return answer;
}

// Keeps one manager per tree and family, made at the first question. Managers are not shared
// between trees because the library caches answers by rail, and a second tree with the same rail
// name would get the answer of the first. The map is changed through a const tree, so the caller
// must hold the question mutex.
FamilyManager& manager_for(const TreeState& tree, const FamilyState& family) {
  std::unique_ptr<FamilyManager>& manager = tree.managers[family.name];
  // If making the manager throws, the slot stays null and the next question tries again.
  if (!manager) {
    manager = ask_library(PLACE{family.folder}, "the family's data sets cannot be read",
                          [&] { return std::make_unique<FamilyManager>(family.name); });
  }
  return *manager;
}

}  // namespace

// Loads a device's supply tree at its first question and keeps it. A failed load throws before
// anything is stored, so a later call reads the file again. The callers hold the question mutex,
// which guards the cache.
const TreeState& FamilyState::device_supply_tree(const std::string& device) {
  auto found = supply_trees.find(device);
  if (found != supply_trees.end()) return *found->second;
  const std::vector<std::string> devices = supply_devices();
  // The name is checked against the known devices before a file name is made from it.
  if (!contains(devices, device)) {
    throw InputError(InputKind::device, device, "the family " + name, devices, std::nullopt,
                     "has no supply tree for device '" + device + "' (supply/" + device + "_supply.json)");
  }
  database->require_open();
  const std::string file = supply_file(device);
  UTN_LOAD_ERROR error;
  std::shared_ptr<TreeState> tree;
  // The file is read only if its path stays within the database root. Either refusal leaves `tree`
  // null and is reported below from the same `error`.
  if (utn_path_stays_in_root(database->root, file, error)) tree = read_tree(file, nullptr, error);
  if (!tree) {
    throw DataError(Location{file, error.line, error.column, ""},
                    "the supply tree cannot be read: " + error.cause);
  }
  // The returned reference points to the tree held by the cache, not to a copy.
  return *supply_trees.emplace(device, std::move(tree)).first->second;
}

}  // namespace detail

Tree::Tree(std::shared_ptr<const detail::TreeState> state) : m_state(std::move(state)) {}

namespace {

// Tells text that was read but is no valid tree from a source that could not be read, by the kind
// of fault, and passes on the loader's line and column.
[[noreturn]] void refused_tree(const std::string& source, const UTN_LOAD_ERROR& error) {
  const bool text_fault = error.fault == UTN_LOAD_FAULT::TEXT;
  throw InputError(InputKind::file, source, "", {}, std::nullopt,
                   (text_fault ? "is not a valid data tree: " : "cannot be read: ") + error.cause,
                   Location{source, error.line, error.column, ""});
}

}  // namespace

// The path doubles as the source name in later errors.
Tree Tree::from_file(const std::string& path) {
  UTN_LOAD_ERROR error;
  std::shared_ptr<detail::TreeState> state = detail::read_tree(path, nullptr, error);
  if (!state) refused_tree(path, error);
  return Tree(std::move(state));
}

// Nothing is read from disk here: `source` is only the name by which errors refer to the text.
Tree Tree::from_json(const std::string& text, const std::string& source) {
  UTN_LOAD_ERROR error;
  std::shared_ptr<detail::TreeState> state = detail::read_tree(source, &text, error);
  if (!state) refused_tree(source, error);
  return Tree(std::move(state));
}

const std::string& Tree::source() const { return m_state->source; }

std::vector<std::string> Tree::supply_rails() const {
  return detail::child_names(m_state->tree->get_root().get_child(UTN_MICRO_TNODES_SUPPLY_MAP));
}

// Walks down to the molecule node, makes sure there is a child to choose, then leaves the choice
// to the library. An empty path asks the top node itself.
TjmaxChoice Tree::tjmax_child(const std::vector<std::string>& molecule_path, const std::string& tjmax) const {
  UTN_DAG_NODE node = m_state->tree->get_root();
  std::string below = "the top";
  for (const std::string& step : molecule_path) {
    const UTN_DAG_NODE next = detail::child_named(node, step);
    if (!next || next.is_leaf()) {
      throw InputError(InputKind::value, step, "the tree " + source() + " below " + below,
                       detail::child_names(node, true));
    }
    // The first step replaces the words "the top" and later ones are appended, so the path A, B
    // gives "A" and then "A/B".
    below = below == "the top" ? step : below + "/" + step;
    node = next;
  }
  const UTN_MICRO_TNODES_ENUM key = detail::key_of(tjmax);
  // With neither the key nor DEFAULT present there is nothing to choose, so the error lists the
  // children the node does have.
  if (!node.get_child(key) && !node.get_child(UTN_MICRO_TNODES_DEFAULT)) {
    throw InputError(InputKind::tjmax, tjmax,
                     "the molecule node " + below + " of " + source() + " (which has no DEFAULT)",
                     detail::child_names(node));
  }
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  UTN_DAG_NODE chosen;
  try {
    chosen = PDEV_MANAGER::get_molecule_utn_tjmax(node, key);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    throw InputError(InputKind::file, source(), "", {}, std::nullopt,
                     "the Tj max choice failed: " + error.text(),
                     detail::position_in(*m_state->tree, m_state->origins, source(), below));
  }
  TjmaxChoice choice;
  choice.child = detail::name_of(chosen.key());
  // Compares the child chosen with the key asked for: a missing key answered by DEFAULT counts as
  // a fallback, while asking for DEFAULT itself and getting it does not.
  choice.fallback = chosen.key() != key;
  choice.value = detail::float_leaf(chosen);
  return choice;
}

// The lock is taken before the tree is fetched, because fetching may load it into the family's
// cache and making the manager changes the tree's map.
RailAnswer Family::rail(const std::string& device, const std::string& rail,
                        const InstanceRoute& route) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  detail::FamilyState& state = *m_state;
  const detail::TreeState& tree = state.device_supply_tree(device);
  return detail::answer_rail(tree, detail::manager_for(tree, state), rail, route, false);
}

// Splits at slashes and drops empty steps: "/a//b/" gives a and b, and an empty text gives no
// steps, which is an empty route.
std::vector<std::string> path_steps(const std::string& text) {
  std::vector<std::string> steps;
  for (std::size_t start = 0; start <= text.size();) {
    // Without a further slash, find returns npos, which min turns into the end of the text;
    // `start` then passes the size and the loop ends after the last step.
    const std::size_t end = std::min(text.find('/', start), text.size());
    if (end > start) steps.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

// The tree belongs to the caller, so its faults are reported as InputErrors. Its manager is kept
// with the tree, and asking again with the same tree and family reuses it.
RailAnswer Family::rail(const Tree& supply_tree, const std::string& rail, const InstanceRoute& route) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  const detail::TreeState& tree = *supply_tree.m_state;
  return detail::answer_rail(tree, detail::manager_for(tree, *m_state), rail, route, true);
}

// Goes through the same cache as the rail question, so listing the rails also loads the tree for
// later questions.
std::vector<std::string> Family::supply_rails(const std::string& device) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  const detail::TreeState& tree = m_state->device_supply_tree(device);
  return detail::child_names(tree.tree->get_root().get_child(UTN_MICRO_TNODES_SUPPLY_MAP));
}

}  // namespace pdev
