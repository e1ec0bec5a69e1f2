// Rules of the default configuration: the file that names it names one of the
// family's model configurations, and a family with several names one.
#include <algorithm>
#include <filesystem>

#include "tools/pdev/check/did_you_mean.h"
#include "tools/pdev/check/family_rules.h"

namespace pdev_check {

namespace {

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

void check_default_configuration(const DATABASE_FILES& files, FINDINGS& findings) {
  // Every file of the model kind is a configuration the library lists, as a
  // question without one sees them.
  std::vector<std::string> configurations;
  for (const LOADED_FILE* file : files.of_kind("model"))
    configurations.push_back(std::filesystem::path(file->relative).stem().string());
  const std::vector<const LOADED_FILE*> defaults = files.of_kind("default_configuration");
  if (defaults.empty()) {
    if (configurations.size() > 1) {
      findings.add("model.no-default", PLACE{files.family() + "/micro/model", 0, 0, ""},
                   {{"configurations", listed(configurations)}},
                   files.family() + "/micro/default_configuration.json", "no such file");
    }
    return;
  }
  // A default file of unsound shape has its findings already.
  const LOADED_FILE& file = *defaults.front();
  if (!file.shape_sound) return;
  const UTN_DAG_NODE named = child_named(file.root(), "DEFAULT_CONFIGURATION");
  const std::string name = named.get_stored_value().get_string();
  if (std::find(configurations.begin(), configurations.end(), name) != configurations.end()) return;
  findings
      .add("model.default-unknown", file.place(named, "DEFAULT_CONFIGURATION", true), {{"name", name}},
           configurations.empty() ? "a model configuration" : "one of " + listed(configurations), name)
      .did_you_mean = did_you_mean(name, configurations);
}

}  // namespace pdev_check
