// Rules of the model configurations: every die lists its own model IDs, every
// other member is a topcell, and the category data each die names exists.
#include <filesystem>

#include "power/interfaces/utn_load.h"
#include "tools/pdev/check/did_you_mean.h"
#include "tools/pdev/check/family_rules.h"

namespace pdev_check {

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
