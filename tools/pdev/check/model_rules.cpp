// Rules of the model configurations: every die lists its own model IDs, every
// other member is a topcell, the category data each die names exists, and
// its topcells are the topcells of those category data.
#include <filesystem>
#include <map>
#include <set>

#include "power/interfaces/utn_load.h"
#include "tools/pdev/check/did_you_mean.h"
#include "tools/pdev/check/family_rules.h"

namespace pdev_check {
namespace {

// The topcells of a die in a configuration against those its category data
// list molecules for. The library offers the union of both as the die's
// topcells: one only the category data list has no model names, one only
// the configuration names has no molecules.
void check_topcells(const CONFIGURATION& configuration, const CONFIGURED_DIE& die, const DIE_MODEL& die_model,
                    FINDINGS& findings) {
  // Each topcell of the definitions a root reaches (those the library
  // reads), at its first listing in the file.
  const std::vector<const CATEGORY_DEFINITION*> reached = die_model.reached();
  const std::set<const CATEGORY_DEFINITION*> read(reached.begin(), reached.end());
  std::map<std::string, const ITEM*> listed;
  for (const CATEGORY_DEFINITION& definition : die_model.definitions) {
    if (read.count(&definition) == 0) continue;
    for (const TOPCELL_LISTING& listing : definition.topcells)
      if (!listing.molecules.empty()) listed.emplace(listing.topcell.name, &listing.topcell);
  }
  std::map<std::string, const ITEM*> configured;
  for (const ITEM& topcell : die.topcells) configured.emplace(topcell.name, &topcell);

  std::vector<std::string> only_listed, only_configured;  // where a renamed topcell's match is
  for (const auto& [name, item] : listed)
    if (configured.count(name) == 0) only_listed.push_back(name);
  for (const auto& [name, item] : configured)
    if (listed.count(name) == 0) only_configured.push_back(name);

  const LOADED_FILE& config_file = *configuration.file;
  const LOADED_FILE& category_file = *die_model.file;
  for (const std::string& name : only_listed) {
    const ITEM& topcell = *listed.at(name);
    findings
        .add("model.topcell-not-configured", category_file.place(topcell.node, topcell.path),
             {{"die", die.die.name}, {"topcell", name}, {"configuration", config_file.relative}},
             die.die.name + "/" + name + " in " + config_file.relative, "no topcell " + name)
        .did_you_mean = did_you_mean(name, only_configured);
  }
  for (const std::string& name : only_configured) {
    const ITEM& topcell = *configured.at(name);
    findings
        .add("model.topcell-without-molecules", config_file.place(topcell.node, topcell.path),
             {{"die", die.die.name}, {"topcell", name}, {"file", category_file.relative}},
             "LEAF_CATEGORY/" + name + " with molecules in " + category_file.relative, "none")
        .did_you_mean = did_you_mean(name, only_listed);
  }
}

}  // namespace

void check_model_configurations(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings) {
  for (const CONFIGURATION& configuration : model.configurations) {
    const LOADED_FILE& file = *configuration.file;
    for (const CONFIGURED_DIE& die : configuration.dies) {
      if (!die.own.node) {
        findings
            .add("model.die-lists-itself", file.place(die.die.node, die.die.path), {{"die", die.die.name}},
                 die.die.name + ": {\"CATEGORY_MODEL_TYPE\": ...}", "no member " + die.die.name)
            .did_you_mean = did_you_mean(die.die.name, names_of(die.topcells));
        continue;
      }
      if (!die.model_id.node) {
        findings.add("model.die-entry-is-topcell", file.place(die.own.node, die.own.path),
                     {{"die", die.die.name}}, "CATEGORY_MODEL_TYPE",
                     "STATIC_MODEL, DYNAMIC_MODEL and SUPPLY_MAP");
      }
      for (const ITEM& topcell : die.topcells) {
        if (child_named(topcell.node, "CATEGORY_MODEL_TYPE")) {
          findings.add("model.topcell-has-model-ids", file.place(topcell.node, topcell.path),
                       {{"name", topcell.name}, {"die", die.die.name}},
                       "STATIC_MODEL, DYNAMIC_MODEL and SUPPLY_MAP", "CATEGORY_MODEL_TYPE");
        }
      }
      if (!die.model_id.node) continue;
      const std::string model_id = die.model_id.node.get_stored_value().get_string();
      if (const DIE_MODEL* die_model = model.die_model(die.die.name, model_id)) {
        check_topcells(configuration, die, *die_model, findings);
        continue;
      }
      const std::string folder = files.family() + "/micro/" + die.die.name;
      const std::string relative = folder + "/" + model_id + ".category.json";
      if (files.exists(relative)) continue;
      // For suggestions only: a folder that cannot be listed suggests nothing.
      std::vector<std::string> present;
      std::vector<UTN_FOLDER_ENTRY> entries;
      UTN_LOAD_ERROR error;
      utn_list_folder((std::filesystem::path(files.root()) / folder).string(), entries, error);
      for (const UTN_FOLDER_ENTRY& entry : entries) {
        const std::string& name = entry.name;
        const std::string suffix = ".category.json";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
          present.push_back(name.substr(0, name.size() - suffix.size()));
      }
      findings
          .add("model.no-category-data", file.place(die.model_id.node, die.model_id.path, true),
               {{"die", die.die.name}, {"model_id", model_id}, {"file", relative}}, "an existing " + relative,
               "no such file")
          .did_you_mean = did_you_mean(model_id, present);
    }
  }
}

}  // namespace pdev_check
