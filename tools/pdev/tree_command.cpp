// pdev tree: a die model's category hierarchy with its molecules, as text,
// as a Graphviz graph, or as nested JSON.
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/pdev/commands.h"

namespace {

// An empty config leaves the choice of model configuration to the family. The format is checked in
// run_tree, not by the parser.
struct TREE_OPTIONS {
  std::string die;
  std::string config;
  std::string format = "text";
};

// Every walk below is iterative, with a stack of its own: the library bounds
// a hierarchy's depth (pdev::max_category_tree_depth), but the output keeps
// no frame per level whatever the depth.

// A value as print_json writes it, its lines after the first indented by `indent`.
std::string json_text(const nlohmann::ordered_json& value, std::size_t indent) {
  const std::string text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

nlohmann::ordered_json json_molecules(const pdev::CategoryNode& node) {
  nlohmann::ordered_json molecules = nlohmann::ordered_json::array();
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    molecules.push_back({{"name", molecule.name},
                         {"user_name", molecule.user_name},
                         {"topcells", molecule.topcells},
                         {"combinations", molecule.combinations}});
  }
  return molecules;
}

// The nodes of `nodes` and all below them as the nested JSON array that
// print_json would write for them at `indent`: each node an object of its
// name, user name, default flag, molecules and children.
void write_json_nodes(std::ostream& out, const std::vector<pdev::CategoryNode>& nodes, std::size_t indent) {
  if (nodes.empty()) {
    out << "[]";
    return;
  }
  struct LEVEL {
    const std::vector<pdev::CategoryNode>* nodes;
    std::size_t next;
    std::size_t indent;  // of the array's closing bracket
  };
  std::vector<LEVEL> stack{{&nodes, 0, indent}};
  out << '[';
  while (!stack.empty()) {
    LEVEL& level = stack.back();
    if (level.next == level.nodes->size()) {
      const std::size_t closing = level.indent;
      stack.pop_back();
      out << '\n' << std::string(closing, ' ') << ']';
      // The array closed was the children of the node one level up: close it.
      if (!stack.empty()) out << '\n' << std::string(closing - 2, ' ') << '}';
      continue;
    }
    const pdev::CategoryNode& node = (*level.nodes)[level.next];
    out << (level.next++ == 0 ? "\n" : ",\n");
    const std::size_t at = level.indent + 2;  // the node's braces
    const std::string member(at + 2, ' ');
    out << std::string(at, ' ') << "{\n"
        << member << "\"name\": " << json_text(node.category.name, 0) << ",\n"
        << member << "\"user_name\": " << json_text(node.category.user_name, 0) << ",\n"
        << member << "\"default\": " << (node.is_default ? "true" : "false") << ",\n"
        << member << "\"molecules\": " << json_text(json_molecules(node), at + 2) << ",\n"
        << member << "\"children\": ";
    if (node.children.empty()) {
      out << "[]\n" << std::string(at, ' ') << '}';
    } else {
      out << '[';
      stack.push_back({&node.children, 0, at + 2});
    }
  }
}

// Each node and the nodes below it, depth first in the data's order, with
// its depth (0 for a root) and its parent (null for a root).
template <class VISIT>
void walk_depth_first(const std::vector<pdev::CategoryNode>& roots, VISIT visit) {
  struct STEP {
    const pdev::CategoryNode* node;
    const pdev::CategoryNode* parent;
    std::size_t depth;
  };
  std::vector<STEP> stack;
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.push_back({&*root, nullptr, 0});
  while (!stack.empty()) {
    const STEP step = stack.back();
    stack.pop_back();
    visit(*step.node, step.parent, step.depth);
    const std::vector<pdev::CategoryNode>& children = step.node->children;
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      stack.push_back({&*child, step.node, step.depth + 1});
  }
}

void print_text(const pdev::CategoryNode& node, std::size_t depth) {
  const std::string indent(2 * depth + 2, ' ');
  std::cout << indent << node.category.name << "  " << node.category.user_name
            << (node.is_default ? "  [default]" : "") << '\n';
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    std::cout << indent << "  - " << molecule.name << "  (" << joined(molecule.topcells) << ")";
    for (const pdev::Attributes& combination : molecule.combinations)
      std::cout << ' ' << combination_text(combination);
    std::cout << '\n';
  }
}

// Makes a quoted DOT string: a"b becomes "a\"b". Line breaks pass through unchanged, so labels
// must contain real newline characters. A backslash followed by n would have its backslash doubled
// here and show up as plain text.
std::string dot_quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void print_dot(const pdev::CategoryNode& node, const pdev::CategoryNode* parent) {
  const std::string& name = node.category.name;
  std::cout << "  " << dot_quoted(name) << " [label=" << dot_quoted(name + "\n" + node.category.user_name)
            << (node.is_default ? ", style=filled, fillcolor=\"#dbe8f7\"" : "") << "];\n";
  if (parent != nullptr)
    std::cout << "  " << dot_quoted(parent->category.name) << " -> " << dot_quoted(name) << ";\n";
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    const std::string id = name + "/" + molecule.name;
    std::string label = molecule.name + "\n" + joined(molecule.topcells);
    for (const pdev::Attributes& combination : molecule.combinations)
      label += "\n" + combination_text(combination);
    std::cout << "  " << dot_quoted(id) << " [shape=ellipse, label=" << dot_quoted(label) << "];\n"
              << "  " << dot_quoted(name) << " -> " << dot_quoted(id) << ";\n";
  }
}

int run_tree(const GLOBAL_OPTIONS& global, const TREE_OPTIONS& options) {
  if (global.json && options.format == "dot") {
    throw USAGE_ERROR("tree: --json and --format dot are two different outputs: give one");
  }
  const pdev::CategoryTree tree = tool_family(global).category_tree(options.die, options.config);
  if (global.json) {
    // As print_json writes the whole document; the nested categories are
    // written by a walk of their own.
    std::cout << "{\n  \"die\": " << json_text(tree.die, 0)
              << ",\n  \"model_id\": " << json_text(tree.model_id, 0)
              << ",\n  \"configuration\": " << json_text(tree.configuration, 0) << ",\n  \"categories\": ";
    write_json_nodes(std::cout, tree.roots, 2);
    std::cout << "\n}\n";
  } else if (options.format == "dot") {
    std::cout << "digraph " << dot_quoted(tree.die + "/" + tree.model_id) << " {\n"
              << "  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n";
    walk_depth_first(tree.roots, [](const pdev::CategoryNode& node, const pdev::CategoryNode* parent,
                                    std::size_t) { print_dot(node, parent); });
    std::cout << "}\n";
  } else {
    std::cout << tree.die << " (model ID " << tree.model_id << ")\n";
    walk_depth_first(tree.roots, [](const pdev::CategoryNode& node, const pdev::CategoryNode*,
                                    std::size_t depth) { print_text(node, depth); });
  }
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_tree_command(CLI::App& app, const COMMAND_BUILD& build) {
  auto options = std::make_shared<TREE_OPTIONS>();
  CLI::App* command = build.add(app, "tree", "A die model's category hierarchy with its molecules");
  if (!build.full(command)) return {};
  complete_as(command->add_option("--die", options->die, "Die (zNumber)")->required(), ValueKind::die);
  complete_as(command->add_option("--config", options->config, k_config_help), ValueKind::configuration);
  choose_from(command->add_option("--format", options->format, "text, or dot (a Graphviz graph)"),
              {"text", "dot"})
      ->capture_default_str();
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_tree(global, *options);
  };
}
