// pdev model-names: the model IDs of a die and the model names of its topcells.
#include <iostream>
#include <memory>

#include "tools/pdev/commands.h"

namespace {

// The die is required by the parser. An empty topcell means all that have model names, and an
// empty config means that --config was not given.
struct MODEL_NAMES_OPTIONS {
  std::string die;
  std::string topcell;
  std::string config;
};

// All names are looked up before the first line is printed, so a failing lookup leaves no partial
// answer on stdout.
int run_model_names(const GLOBAL_OPTIONS& global, const MODEL_NAMES_OPTIONS& options) {
  const pdev::Family& family = tool_family(global);
  const std::map<std::string, std::string> ids = family.model_ids(options.die, options.config);
  std::vector<std::string> topcells;
  if (!options.topcell.empty()) {
    // A topcell the user names is not tried out first: if it has no model names, the lookup
    // further down throws and the user sees the error. In the other branch the same error only
    // leaves the topcell out.
    topcells.push_back(options.topcell);
  } else {
    // The topcells with model names: those of the model configuration.
    for (const std::string& topcell : family.topcells(options.die, options.config)) {
      try {
        // Called only to see whether it throws; the result is dropped and asked for again below.
        // The topcell is added after the call, so one that throws never gets into the list.
        family.model_names(options.die, topcell, options.config);
        topcells.push_back(topcell);
      } catch (const pdev::InputError&) {
        // Listed by the category data only.
      }
    }
  }
  nlohmann::ordered_json out{
      {"die", options.die}, {"model_ids", ids}, {"topcells", nlohmann::ordered_json::array()}};
  // Keeps the answers in topcell order for the text output, next to the JSON built in the same
  // loop.
  std::vector<std::pair<std::string, pdev::ModelNames>> names;
  for (const std::string& topcell : topcells) {
    names.push_back({topcell, family.model_names(options.die, topcell, options.config)});
    out["topcells"].push_back({{"name", topcell},
                               {"static_model", names.back().second.static_model},
                               {"dynamic_model", names.back().second.dynamic_model},
                               {"supply_map", names.back().second.supply_map}});
  }
  if (global.json) {
    print_json(out);
    return k_exit_ok;
  }
  std::cout << "die " << options.die << '\n';
  for (const auto& [type, id] : ids) std::printf("  %-22s %s\n", type.c_str(), id.c_str());
  for (const auto& [topcell, model] : names) {
    std::cout << "topcell " << topcell << '\n';
    std::printf("  %-22s %s\n  %-22s %s\n  %-22s %s\n", "static model", model.static_model.c_str(),
                "dynamic model", model.dynamic_model.c_str(), "supply map", model.supply_map.c_str());
  }
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_model_names_command(CLI::App& app, const COMMAND_BUILD& build) {
  // Held by the runner too, since parsing fills it in after this function has ended.
  auto options = std::make_shared<MODEL_NAMES_OPTIONS>();
  CLI::App* command =
      build.add(app, "model-names",
                "The model IDs of a die and the static, dynamic and supply-map model names of its topcells");
  if (!build.full(command)) return {};
  complete_as(command->add_option("--die", options->die, "Die (zNumber)")->required(), ValueKind::die);
  complete_as(command->add_option("--topcell", options->topcell, "Only this topcell"), ValueKind::topcell);
  complete_as(command->add_option("--config", options->config, k_config_help), ValueKind::configuration);
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_model_names(global, *options);
  };
}
