// pdev tree: a die model's category hierarchy with its molecules, as text,
// as a Graphviz graph, or as nested JSON.
#include <iostream>
#include <memory>

#include "tools/pdev/commands.h"

namespace {

// An empty config leaves the choice of model configuration to the family. The format is checked in
// run_tree, not by the parser.
struct TREE_OPTIONS {
  std::string die;
  std::string config;
  std::string format = "text";
};

// Two attributes give "{a=1, b=2}", and an empty set gives "{}".
std::string combination_text(const pdev::Attributes& attributes) {
  std::string text;
  for (const auto& [attribute, value] : attributes)
    text += (text.empty() ? "" : ", ") + attribute + "=" + value;
  return "{" + text + "}";
}

// Builds the node's subtree by recursion, with children in the order the library lists them. Both
// lists start as explicit arrays, so a node without molecules or children has [] and not null.
nlohmann::ordered_json json_node(const pdev::CategoryNode& node) {
  nlohmann::ordered_json molecules = nlohmann::ordered_json::array();
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    molecules.push_back({{"name", molecule.name},
                         {"user_name", molecule.user_name},
                         {"topcells", molecule.topcells},
                         {"combinations", molecule.combinations}});
  }
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (const pdev::CategoryNode& child : node.children) children.push_back(json_node(child));
  return {{"name", node.category.name},
          {"user_name", node.category.user_name},
          {"default", node.is_default},
          {"molecules", molecules},
          {"children", children}};
}

void print_text(const pdev::CategoryNode& node, int depth) {
  // Depth 0 is indented by 2 spaces, depth 1 by 4 and so on, which leaves the line with the die's
  // name alone at the left edge.
  const std::string indent(static_cast<std::size_t>(2 * depth + 2), ' ');
  std::cout << indent << node.category.name << "  " << node.category.user_name
            << (node.is_default ? "  [default]" : "") << '\n';
  // Molecules come before the child categories, so they stand directly below the category they
  // belong to.
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    std::cout << indent << "  - " << molecule.name << "  (" << joined(molecule.topcells) << ")";
    for (const pdev::Attributes& combination : molecule.combinations)
      std::cout << ' ' << combination_text(combination);
    std::cout << '\n';
  }
  for (const pdev::CategoryNode& child : node.children) print_text(child, depth + 1);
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

// Writes the category's own node, the edge from its parent, its molecules and then its subtree.
// The parent is null for a root, which therefore gets no incoming edge.
void print_dot(const pdev::CategoryNode& node, const pdev::CategoryNode* parent) {
  const std::string& name = node.category.name;
  std::cout << "  " << dot_quoted(name) << " [label=" << dot_quoted(name + "\n" + node.category.user_name)
            << (node.is_default ? ", style=filled, fillcolor=\"#dbe8f7\"" : "") << "];\n";
  if (parent != nullptr)
    std::cout << "  " << dot_quoted(parent->category.name) << " -> " << dot_quoted(name) << ";\n";
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    // The category's name is part of the ID because DOT merges nodes with equal IDs. A molecule M
    // under categories A and B stays two nodes, A/M and B/M, while the label shows just M.
    const std::string id = name + "/" + molecule.name;
    std::string label = molecule.name + "\n" + joined(molecule.topcells);
    for (const pdev::Attributes& combination : molecule.combinations)
      label += "\n" + combination_text(combination);
    std::cout << "  " << dot_quoted(id) << " [shape=ellipse, label=" << dot_quoted(label) << "];\n"
              << "  " << dot_quoted(name) << " -> " << dot_quoted(id) << ";\n";
  }
  // The pointer to this node is used only during the recursive call, while the node is still
  // alive.
  for (const pdev::CategoryNode& child : node.children) print_dot(child, &node);
}

int run_tree(const GLOBAL_OPTIONS& global, const TREE_OPTIONS& options) {
  // Both option checks come before the family is opened, so a wrong format is reported without
  // loading data.
  if (options.format != "text" && options.format != "dot") {
    throw USAGE_ERROR("tree: --format takes text or dot, not '" + options.format + "'");
  }
  // Only dot conflicts with --json. The format is text by default, so a plain --json has to pass,
  // and an explicit --format text passes with it.
  if (global.json && options.format == "dot") {
    throw USAGE_ERROR("tree: --json and --format dot are two different outputs: give one");
  }
  const pdev::CategoryTree tree = tool_family(global).category_tree(options.die, options.config);
  if (global.json) {
    // A tree can have several roots, so categories is a list even when there is only one.
    nlohmann::ordered_json roots = nlohmann::ordered_json::array();
    for (const pdev::CategoryNode& root : tree.roots) roots.push_back(json_node(root));
    print_json({{"die", tree.die},
                {"model_id", tree.model_id},
                {"configuration", tree.configuration},
                {"categories", roots}});
  } else if (options.format == "dot") {
    // The graph's name is quoted because the slash between die and model ID is not allowed in a
    // bare DOT identifier.
    std::cout << "digraph " << dot_quoted(tree.die + "/" + tree.model_id) << " {\n"
              << "  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n";
    for (const pdev::CategoryNode& root : tree.roots) print_dot(root, nullptr);
    std::cout << "}\n";
  } else {
    std::cout << tree.die << " (model ID " << tree.model_id << ")\n";
    for (const pdev::CategoryNode& root : tree.roots) print_text(root, 0);
  }
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_tree_command(CLI::App& app) {
  // The runner's share keeps the fields alive between parsing, which writes them, and the run,
  // which reads them.
  auto options = std::make_shared<TREE_OPTIONS>();
  CLI::App* command = app.add_subcommand("tree", "A die model's category hierarchy with its molecules");
  command->add_option("--die", options->die, "Die (zNumber)")->required();
  command->add_option("--config", options->config, "Model configuration (default: the family's only one)");
  command->add_option("--format", options->format, "text, or dot (a Graphviz graph)")->capture_default_str();
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_tree(global, *options);
  };
}
