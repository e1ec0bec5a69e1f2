// Model configuration questions: model IDs of a die, model names of a topcell.
#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/family.h"

namespace pdev {

namespace {

// The die's own node in its configuration, which holds its model IDs.
UTN_DAG_NODE model_ids_node(const detail::FamilyState& state, const std::string& configuration,
                            const std::string& die) {
  // The die's name is looked up twice, first for the die and then for the member of the same name
  // inside it, so the path of a fault is the die's name given two times. A leaf is refused too,
  // because the callers go on to read the children of this node.
  const UTN_DAG_NODE node = detail::child_named(state.die_node(configuration, die), die);
  if (!node || node.is_leaf()) {
    throw detail::data_error(
        detail::PLACE{state.configuration_file(configuration), detail::key_path({die, die})},
        "die " + die + " lacks itself as a topcell, which holds its model IDs");
  }
  return node;
}

// Returns the text of a leaf, or throws a data error that names the configuration file and the
// place `path`. `path` serves the error only; the caller has already found the node, and may pass
// a null one to have it reported as missing.
std::string text_leaf(const detail::FamilyState& state, const std::string& configuration, UTN_DAG_NODE node,
                      const std::vector<std::string>& path, const std::string& what) {
  // The order matters: a null node is caught before it is asked anything, and a node with children
  // before its value is read.
  if (!node || !node.is_leaf() || !node.get_stored_value().holds_string()) {
    throw detail::data_error(detail::PLACE{state.configuration_file(configuration), detail::key_path(path)},
                             what + " is missing or not a text");
  }
  return node.get_stored_value().get_string();
}

}  // namespace

// Reads the IDs straight from the configuration tree, without a question to the library. One child
// that is not a text fails the whole call, so a caller never gets a partial map.
std::map<std::string, std::string> Family::model_ids(const std::string& die,
                                                     const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  const detail::FamilyState& state = *m_state;
  const std::string resolved = state.resolve_configuration(configuration);
  std::map<std::string, std::string> ids;
  // The children are the model types, each with its model ID as a text.
  for (UTN_DAG_NODE type : model_ids_node(state, resolved, die).get_children()) {
    const std::string name = detail::name_of(type.key());
    ids[name] = text_leaf(state, resolved, type, {die, die, name}, "the model ID");
  }
  return ids;
}

// Checks the type against the tree first and asks the library only afterwards, so that a wrong
// name is answered with the list of types the die has.
std::string Family::model_id(const std::string& die, const std::string& model_type,
                             const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  const detail::FamilyState& state = *m_state;
  const std::string resolved = state.resolve_configuration(configuration);
  const UTN_DAG_NODE node = model_ids_node(state, resolved, die);
  const UTN_DAG_NODE type = detail::child_named(node, model_type);
  if (!type) {
    throw InputError(InputKind::model_type, model_type,
                     "die " + die + " in the model configuration " + resolved, detail::child_names(node));
  }
  // The returned text is dropped on purpose: the call is a check that reports a missing or numeric
  // ID at its exact member, before the library reads the same node.
  text_leaf(state, resolved, type, {die, die, model_type}, "the model ID");
  return detail::ask_library(detail::PLACE{state.configuration_file(resolved), detail::key_path({die, die})},
                             "the model ID cannot be read", [&] {
                               return state.questions->get_model_id_for_die(
                                   detail::key_of(die), detail::key_of(model_type), resolved);
                             });
}

// Works like model_id: the topcell and its three names are checked in the tree, then the library
// fills the answer.
ModelNames Family::model_names(const std::string& die, const std::string& topcell,
                               const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  std::lock_guard<std::mutex> lock(detail::question_mutex());
  const detail::FamilyState& state = *m_state;
  const std::string resolved = state.resolve_configuration(configuration);
  const UTN_DAG_NODE die_node = state.die_node(resolved, die);
  std::vector<std::string> topcells;
  for (const std::string& name : detail::child_names(die_node, true)) {
    // The member named like the die holds model IDs, not model names, so it is left out of the
    // topcells offered in the error.
    if (name != die) topcells.push_back(name);
  }
  const UTN_DAG_NODE topcell_node = detail::child_named(die_node, topcell);
  // Asking for the die itself as a topcell is refused for the same reason, although a node of that
  // name exists.
  if (!topcell_node || topcell_node.is_leaf() || topcell == die) {
    throw InputError(InputKind::topcell, topcell, "die " + die + " in the model configuration " + resolved,
                     topcells);
  }
  // Each name is checked on its own, so the error points at the one that is missing, such as
  // die/topcell/SUPPLY_MAP, and not at the topcell as a whole.
  for (const char* name : {"STATIC_MODEL", "DYNAMIC_MODEL", "SUPPLY_MAP"}) {
    text_leaf(state, resolved, detail::child_named(topcell_node, name), {die, topcell, name},
              std::string("the model name ") + name);
  }
  // The library writes the three names through references captured by the lambda, so `names` must
  // be declared before the question.
  ModelNames names;
  detail::ask_library(detail::PLACE{state.configuration_file(resolved), detail::key_path({die, topcell})},
                      "the model names cannot be read", [&] {
                        state.questions->retrieve_model_name_for_topcell(
                            resolved, detail::key_of(die), detail::key_of(topcell), names.static_model,
                            names.dynamic_model, names.supply_map);
                      });
  return names;
}

}  // namespace pdev
