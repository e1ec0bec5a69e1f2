// pdev tree: a die model's category hierarchy with its molecules, as text or
// as a Graphviz graph.
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/pdev/commands.h"
#include "tools/pdev/tool_manager.h"

namespace {

struct TREE_OPTIONS {
  std::string die;
  std::string config;
  std::string format = "text";
};

// "{KEY=VALUE, ...}" of one attribute combination.
std::string combination_text(const PDEV_ATTRIBUTE_MAP& attributes) {
  std::string text = "{";
  for (const auto& [key, value] : attributes) {
    text += (text.size() > 1 ? ", " : "") + std::string(utn_get_debug_string(key)) + "=" +
            utn_get_debug_string(value);
  }
  return text + "}";
}

// A molecule listed by a category: its topcells and, when attribute
// dependent, the combinations under which this category applies.
struct MOLECULE_ENTRY {
  std::vector<std::string> topcells;
  std::set<std::string> combinations;
};

class TREE {
 public:
  TREE(TOOL_MANAGER& manager, UTN_MICRO_TNODES_ENUM die, const std::string& model_id)
      : m_manager(manager), m_die(die), m_model_id(model_id), m_root(manager.category_root(die, model_id)) {}

  // Categories in depth-first order, each with its depth, as stored.
  std::vector<std::pair<UTN_DAG_NODE, int>> walk() const {
    std::vector<std::pair<UTN_DAG_NODE, int>> order;
    const UTN_DAG_NODE hierarchy = m_root.get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
    std::vector<std::pair<UTN_DAG_NODE, int>> stack;
    const UTN_CHILD_RANGE roots = hierarchy.get_child(UTN_MICRO_TNODES_ROOT_CATEGORY).get_children();
    for (std::size_t i = roots.size(); i-- > 0;) stack.push_back({hierarchy.get_child(roots[i].key()), 0});
    while (!stack.empty()) {
      const auto [definition, depth] = stack.back();
      stack.pop_back();
      order.push_back({definition, depth});
      const UTN_CHILD_RANGE children = definition.get_children();
      for (std::size_t i = children.size(); i-- > 0;) {
        if (children[i].key() == UTN_MICRO_TNODES_LEAF_CATEGORY) continue;
        stack.push_back({hierarchy.get_child(children[i].key()), depth + 1});
      }
    }
    return order;
  }

  // The molecules of one category, in stored order.
  std::vector<std::pair<std::string, MOLECULE_ENTRY>> molecules(UTN_DAG_NODE definition) const {
    std::vector<std::pair<std::string, MOLECULE_ENTRY>> result;
    std::map<std::string, std::size_t> index;
    const auto* parsed = m_manager.parsed_die_model(m_die, m_model_id);
    const PE_HIER_CATEGORY_ENUM category =
        pe_get_pe_hier_category_enum_by_string(utn_get_debug_string(definition.key()));
    for (UTN_DAG_NODE topcell : definition.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY).get_children()) {
      for (UTN_DAG_NODE molecule : topcell.get_children()) {
        const std::string name = utn_get_debug_string(molecule.key());
        auto [position, inserted] = index.emplace(name, result.size());
        if (inserted) result.push_back({name, {}});
        MOLECULE_ENTRY& entry = result[position->second].second;
        entry.topcells.push_back(utn_get_debug_string(topcell.key()));
        const PDEV_PE_CATEGORY_INFO& info = parsed->at(topcell.key()).at(molecule.key());
        if (!info.is_attribute_dependent) continue;
        for (const auto& [attributes, path] : info.category_paths) {
          if (path[path.size() - 2] == category) entry.combinations.insert(combination_text(attributes));
        }
      }
    }
    return result;
  }

  bool is_default(UTN_DAG_NODE definition) const {
    return m_manager.get_default_categories().count(
               pe_get_pe_hier_category_enum_by_string(utn_get_debug_string(definition.key()))) != 0;
  }

 private:
  TOOL_MANAGER& m_manager;
  UTN_MICRO_TNODES_ENUM m_die;
  std::string m_model_id;
  UTN_DAG_NODE m_root;
};

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

std::string dot_quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

int run_tree(const GLOBAL_OPTIONS& global, const TREE_OPTIONS& options) {
  if (options.format != "text" && options.format != "dot") {
    throw USAGE_ERROR("--format takes text or dot, not '" + options.format + "'");
  }
  const std::string config = single_model_configuration(global, options.config);
  TOOL_MANAGER manager(global.family);
  manager.load_model_configuration(config);
  const UTN_MICRO_TNODES_ENUM die = require_key(options.die, "die");
  manager.parse_die_model(die, config);
  const std::string model_id =
      manager.get_model_id_for_die(die, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, config);
  const TREE tree(manager, die, model_id);
  const auto order = tree.walk();

  if (global.json) {
    nlohmann::ordered_json categories = nlohmann::ordered_json::array();
    for (const auto& [definition, depth] : order) {
      const std::string name = utn_get_debug_string(definition.key());
      nlohmann::ordered_json molecules = nlohmann::ordered_json::array();
      for (const auto& [molecule, entry] : tree.molecules(definition)) {
        molecules.push_back(
            {{"name", molecule}, {"topcells", entry.topcells}, {"combinations", entry.combinations}});
      }
      categories.push_back(
          {{"name", name},
           {"user_name", pe_get_user_string(pe_get_pe_hier_category_enum_by_string(name.c_str()))},
           {"depth", depth},
           {"default", tree.is_default(definition)},
           {"molecules", molecules}});
    }
    print_json({{"die", options.die}, {"model_id", model_id}, {"categories", categories}});
    return k_exit_ok;
  }

  if (options.format == "dot") {
    std::cout << "digraph " << dot_quoted(options.die + "/" + model_id) << " {\n"
              << "  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n";
    std::vector<std::string> parents;
    for (const auto& [definition, depth] : order) {
      const std::string name = utn_get_debug_string(definition.key());
      const char* user_name = pe_get_user_string(pe_get_pe_hier_category_enum_by_string(name.c_str()));
      std::cout << "  " << dot_quoted(name) << " [label=" << dot_quoted(name + "\n" + user_name)
                << (tree.is_default(definition) ? ", style=filled, fillcolor=\"#dbe8f7\"" : "") << "];\n";
      parents.resize(static_cast<std::size_t>(depth));
      if (depth > 0) std::cout << "  " << dot_quoted(parents.back()) << " -> " << dot_quoted(name) << ";\n";
      parents.push_back(name);
      for (const auto& [molecule, entry] : tree.molecules(definition)) {
        const std::string id = name + "/" + molecule;
        std::string label = molecule + "\n" + joined(entry.topcells, ", ");
        for (const std::string& combination : entry.combinations) label += "\n" + combination;
        std::cout << "  " << dot_quoted(id) << " [shape=ellipse, label=" << dot_quoted(label) << "];\n"
                  << "  " << dot_quoted(name) << " -> " << dot_quoted(id) << ";\n";
      }
    }
    std::cout << "}\n";
    return k_exit_ok;
  }

  std::cout << options.die << " (model ID " << model_id << ")\n";
  for (const auto& [definition, depth] : order) {
    const std::string name = utn_get_debug_string(definition.key());
    const std::string indent(static_cast<std::size_t>(2 * depth + 2), ' ');
    std::cout << indent << name << "  "
              << pe_get_user_string(pe_get_pe_hier_category_enum_by_string(name.c_str()))
              << (tree.is_default(definition) ? "  [default]" : "") << '\n';
    for (const auto& [molecule, entry] : tree.molecules(definition)) {
      std::cout << indent << "  - " << molecule << "  (" << joined(entry.topcells, ", ") << ")";
      for (const std::string& combination : entry.combinations) std::cout << ' ' << combination;
      std::cout << '\n';
    }
  }
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_tree_command(CLI::App& app) {
  auto options = std::make_shared<TREE_OPTIONS>();
  CLI::App* command = app.add_subcommand("tree", "A die model's category hierarchy with its molecules");
  command->add_option("--die", options->die, "Die (zNumber) name")->required();
  command->add_option("--config", options->config, "Model configuration (default: the family's only one)");
  command->add_option("--format", options->format, "text or dot (Graphviz)")->capture_default_str();
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_tree(global, *options);
  };
}
