// pdev category: the category path of a molecule for the instance's
// attribute values, or every definition with --all.
#include <iostream>
#include <memory>

#include "tools/pdev/commands.h"

namespace {

// CLI11 writes the parsed values straight into these fields, so one object has to live from the
// registration until the runner is done. attributes and all are not both filled: --all excludes
// --attr.
struct CATEGORY_OPTIONS {
  std::string die;
  std::string topcell;
  std::string molecule;
  std::vector<std::string> attributes;  // KEY=VALUE
  std::string config;
  bool all = false;
};

// Keeps the order in which path.path holds the categories. user_names switches the whole line, so
// internal names and user names do not mix in one path.
std::string path_text(const pdev::CategoryPath& path, bool user_names) {
  std::vector<std::string> names;
  for (const pdev::Category& category : path.path)
    names.push_back(user_names ? category.user_name : category.name);
  return joined(names, " > ");
}

// The --attr values, each KEY=VALUE with a KEY of the molecule, no KEY twice.
pdev::Attributes read_attributes(const pdev::Family& family, const CATEGORY_OPTIONS& options) {
  pdev::Attributes attributes;
  // No --attr is no error here: the empty set goes on to Family::category, and the family is not
  // asked for its attributes.
  if (options.attributes.empty()) return attributes;
  const auto known = family.attributes(options.die, options.topcell, options.molecule, options.config);
  // Only feeds the errors below: the candidates to name, or the sign that there are none.
  std::vector<std::string> names;
  for (const auto& attribute : known) names.push_back(attribute.first);
  const std::string scope =
      "molecule " + options.molecule + " (topcell " + options.topcell + ", die " + options.die + ")";
  for (const std::string& given : options.attributes) {
    // Splits at the first '=', so "A=b=c" gives the key A and the value "b=c".
    const std::size_t equals = given.find('=');
    // Refuses "KEY" (no '='), "=V" (equals is 0) and "KEY=" (equals is 3, and 3 + 1 is the size
    // 4), so neither key nor value can be empty.
    if (equals == std::string::npos || equals == 0 || equals + 1 == given.size()) {
      throw USAGE_ERROR("category: --attr takes KEY=VALUE, not '" + given + "'");
    }
    const std::string key = given.substr(0, equals);
    // Has to come before the lookup of the key: without known attributes every key would fail
    // there, with an empty list of candidates instead of this reason.
    if (names.empty()) {
      throw pdev::InputError(pdev::InputKind::attribute, key, scope, {}, std::nullopt,
                             "is not attribute dependent: it takes no --attr");
    }
    if (known.count(key) == 0) throw pdev::InputError(pdev::InputKind::attribute, key, scope, names);
    // emplace keeps the first value and returns false for a key already there, so a repeated key
    // is refused even when both values are equal.
    if (!attributes.emplace(key, given.substr(equals + 1)).second) {
      throw USAGE_ERROR("category: --attr gives " + key + " twice");
    }
  }
  return attributes;
}

int run_all(const GLOBAL_OPTIONS& global, const CATEGORY_OPTIONS& options) {
  const pdev::MoleculeCategories all =
      tool_family(global).molecule_categories(options.die, options.topcell, options.molecule, options.config);
  if (global.json) {
    // ordered_json prints keys in the order they are written here. The explicit array() makes an
    // empty list print as [] and not as null.
    nlohmann::ordered_json definitions = nlohmann::ordered_json::array();
    for (const pdev::CategoryDefinition& definition : all.definitions) {
      definitions.push_back({{"attributes", definition.attributes},
                             {"category", json_category(definition.path.category)},
                             {"path", json_path(definition.path)}});
    }
    nlohmann::ordered_json innermost = nlohmann::ordered_json::array();
    for (const pdev::Category& category : all.innermost_categories)
      innermost.push_back(json_category(category));
    print_json({{"die", all.die},
                {"topcell", all.topcell},
                {"molecule", all.molecule},
                {"attribute_dependent", all.attribute_dependent},
                {"definitions", definitions},
                {"innermost_categories", innermost}});
    return k_exit_ok;
  }
  std::cout << all.molecule << " of topcell " << all.topcell << " on die " << all.die << ": "
            << (all.attribute_dependent ? "attribute dependent, " + std::to_string(all.definitions.size()) +
                                              (all.definitions.size() == 1 ? " definition" : " definitions")
                                        : std::string("one definition"))
            << '\n';
  // The widest combination has to be known before the first row is printed. With texts of 9 and 12
  // characters the rows get 3 + 2 and 0 + 2 spaces, so both paths begin in the same column. The
  // unsigned subtraction cannot wrap, because width is the maximum over the same texts.
  std::size_t width = 0;
  for (const pdev::CategoryDefinition& definition : all.definitions) {
    width = std::max(width, combination_text(definition.attributes).size());
  }
  for (const pdev::CategoryDefinition& definition : all.definitions) {
    const std::string combination = all.attribute_dependent ? combination_text(definition.attributes) : "";
    std::cout << "  " << combination
              << std::string(width - combination.size() + (all.attribute_dependent ? 2 : 0), ' ')
              << path_text(definition.path, false) << '\n';
  }
  std::vector<std::string> innermost;
  for (const pdev::Category& category : all.innermost_categories) {
    innermost.push_back(category.name + " (" + category.user_name + ")");
  }
  std::cout << "innermost categories: " << joined(innermost) << '\n';
  return k_exit_ok;
}

// Attributes are read and checked before the family is asked for the path. Bad input leaves by
// exception, so a normal return is k_exit_ok.
int run_category(const GLOBAL_OPTIONS& global, const CATEGORY_OPTIONS& options) {
  if (options.all) return run_all(global, options);
  const pdev::Family& family = tool_family(global);
  const pdev::Attributes attributes = read_attributes(family, options);
  const pdev::CategoryPath& path =
      family.category(options.die, options.topcell, options.molecule, attributes, options.config);
  if (global.json) {
    print_json({{"die", options.die},
                {"topcell", options.topcell},
                {"molecule", options.molecule},
                {"attributes", attributes},
                {"category", json_category(path.category)},
                {"path", json_path(path)}});
    return k_exit_ok;
  }
  std::cout << path_text(path, false) << '\n'
            << path_text(path, true) << '\n'
            << "category: " << path.category.name << " (" << path.category.user_name << ")\n";
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_category_command(CLI::App& app, const COMMAND_BUILD& build) {
  // Shared, because CLI11 keeps references to the fields and the returned runner reads them after
  // this function has ended. A local object would leave both dangling.
  auto options = std::make_shared<CATEGORY_OPTIONS>();
  CLI::App* command = build.add(app, "category", "The category path of a molecule of a topcell on a die");
  if (!build.full(command)) return {};
  complete_as(command->add_option("--die", options->die, "Die (zNumber)")->required(), ValueKind::die);
  complete_as(command->add_option("--topcell", options->topcell, "Topcell")->required(), ValueKind::topcell);
  complete_as(command->add_option("--molecule", options->molecule, "Molecule")->required(),
              ValueKind::molecule);
  // Kept so that --all can name it in excludes(), which makes CLI11 reject a command line with
  // both; it must therefore be added before that flag.
  CLI::Option* attr =
      complete_as(command->add_option("--attr", options->attributes,
                                      "Attribute value of the instance, KEY=VALUE (repeatable)"),
                  ValueKind::attribute);
  complete_as(command->add_option("--config", options->config, k_config_help), ValueKind::configuration);
  command->add_flag("--all", options->all, "Every definition of the molecule and its innermost categories")
      ->excludes(attr);
  return [command, options](const GLOBAL_OPTIONS& global) {
    // A CLI11 command converts to true once it was parsed, so -1 means that another command was
    // given, not that this one failed.
    if (!*command) return -1;
    return run_category(global, *options);
  };
}
