// pdev category: the category path of a molecule, or all its innermost
// categories.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/pdev/commands.h"
#include "tools/pdev/tool_manager.h"

namespace {

struct CATEGORY_OPTIONS {
  std::string die;
  std::string topcell;
  std::string molecule;
  std::vector<std::string> attributes;  // KEY=VALUE
  std::string config;
  bool all = false;
};

// A lookup that names something the die model does not list is the user's
// mistake, not broken data.
bool is_not_listed(const INTERNAL_ERROR& error) {
  return error.text.rfind("Could not find category cache entry for ", 0) == 0 ||
         error.text == "Category not found!";
}

int run_category(const GLOBAL_OPTIONS& global, const CATEGORY_OPTIONS& options) {
  const std::string config = single_model_configuration(global, options.config);
  TOOL_MANAGER manager(global.family);
  manager.load_model_configuration(config);
  const UTN_MICRO_TNODES_ENUM die = require_key(options.die, "die");
  manager.parse_die_model(die, config);
  const UTN_MICRO_TNODES_ENUM topcell = require_key(options.topcell, "topcell");
  const UTN_MICRO_TNODES_ENUM molecule = require_key(options.molecule, "molecule");
  std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> attributes;
  for (const std::string& attribute : options.attributes) {
    const std::size_t equals = attribute.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == attribute.size()) {
      throw USAGE_ERROR("--attr takes KEY=VALUE, not '" + attribute + "'");
    }
    attributes[require_key(attribute.substr(0, equals), "attribute")] =
        require_key(attribute.substr(equals + 1), "attribute value");
  }

  try {
    if (options.all) {
      std::vector<PE_HIER_CATEGORY_ENUM> categories;
      for (PE_HIER_CATEGORY_ENUM category : manager.get_molecule_category(topcell, molecule, die, config)) {
        categories.push_back(category);
      }
      std::sort(categories.begin(), categories.end(), [](PE_HIER_CATEGORY_ENUM a, PE_HIER_CATEGORY_ENUM b) {
        return std::string(pe_get_pe_hier_category_name(a)) < pe_get_pe_hier_category_name(b);
      });
      if (global.json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (PE_HIER_CATEGORY_ENUM category : categories) {
          out.push_back({{"name", pe_get_pe_hier_category_name(category)},
                         {"user_name", pe_get_user_string(category)}});
        }
        print_json({{"die", options.die},
                    {"topcell", options.topcell},
                    {"molecule", options.molecule},
                    {"innermost_categories", out}});
      } else {
        for (PE_HIER_CATEGORY_ENUM category : categories) {
          std::cout << pe_get_pe_hier_category_name(category) << "  (" << pe_get_user_string(category)
                    << ")\n";
        }
      }
      return k_exit_ok;
    }

    const PDEV_PE_CATEGORY found =
        manager.get_molecule_category(PE2(topcell, molecule, attributes), die, config);
    if (global.json) {
      nlohmann::ordered_json path = nlohmann::ordered_json::array();
      for (PE_HIER_CATEGORY_ENUM category : found.category_path) {
        path.push_back(
            {{"name", pe_get_pe_hier_category_name(category)}, {"user_name", pe_get_user_string(category)}});
      }
      print_json({{"die", options.die},
                  {"topcell", options.topcell},
                  {"molecule", options.molecule},
                  {"category", pe_get_pe_hier_category_name(found.category)},
                  {"category_path", path}});
      return k_exit_ok;
    }
    std::string names, user_names;
    for (PE_HIER_CATEGORY_ENUM category : found.category_path) {
      names += (names.empty() ? "" : " > ") + std::string(pe_get_pe_hier_category_name(category));
      user_names += (user_names.empty() ? "" : " > ") + std::string(pe_get_user_string(category));
    }
    std::cout << names << '\n' << user_names << '\n';
    std::cout << "category: " << pe_get_pe_hier_category_name(found.category) << " ("
              << pe_get_user_string(found.category) << ")\n";
    return k_exit_ok;
  } catch (const INTERNAL_ERROR& error) {
    if (!is_not_listed(error)) throw;
    throw USAGE_ERROR(error.text + (error.text == "Category not found!"
                                        ? " (no definition matches the --attr values given)"
                                        : " (the die model does not list it: see pdev tree)"));
  }
}

}  // namespace

COMMAND_RUNNER add_category_command(CLI::App& app) {
  auto options = std::make_shared<CATEGORY_OPTIONS>();
  CLI::App* command = app.add_subcommand("category", "The category path of a molecule of a topcell on a die");
  command->add_option("--die", options->die, "Die (zNumber) name")->required();
  command->add_option("--topcell", options->topcell, "Topcell name")->required();
  command->add_option("--molecule", options->molecule, "Molecule name")->required();
  command->add_option("--attr", options->attributes,
                      "Attribute value of the instance, KEY=VALUE (repeatable)");
  command->add_option("--config", options->config, "Model configuration (default: the family's only one)");
  command->add_flag("--all", options->all, "The set of innermost categories over every definition");
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_category(global, *options);
  };
}
