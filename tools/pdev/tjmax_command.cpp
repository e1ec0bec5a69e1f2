// pdev tjmax: the child of a molecule node chosen for a Tj max key.
#include <iostream>
#include <memory>

#include "tools/pdev/commands.h"

namespace {

// All three are required options, so parsing fails before run_tjmax if one is missing.
struct TJMAX_OPTIONS {
  std::string file;
  std::string node;  // A/B/C
  std::string tjmax;
};

// Works on the tree file alone and does not load the family or the database.
int run_tjmax(const GLOBAL_OPTIONS& global, const TJMAX_OPTIONS& options) {
  // The path is split before the file is read, so an error in the path is reported first.
  const std::vector<std::string> path = pdev::path_steps(options.node);
  const pdev::TjmaxChoice choice =
      tree_option(options.file, "the tree file").tjmax_child(path, options.tjmax);
  // The value is null when the chosen child has none, so a script finds the same keys in each
  // answer.
  if (global.json) {
    print_json({{"file", options.file},
                {"node", options.node},
                {"tjmax", options.tjmax},
                {"child", choice.child},
                {"fallback", choice.fallback},
                {"value", choice.value ? json_float(*choice.value) : nlohmann::ordered_json()}});
    return k_exit_ok;
  }
  // Writes one line, for example A/B/C: DEFAULT (the fallback) = 0.5. The part from the equals
  // sign on is left out when the child has no value.
  std::cout << options.node << ": " << choice.child << (choice.fallback ? " (the fallback)" : "");
  if (choice.value) std::cout << " = " << float_text(*choice.value);
  std::cout << '\n';
  return k_exit_ok;
}

}  // namespace

// Registers the options; the work waits until the returned runner is called after parsing.
COMMAND_RUNNER add_tjmax_command(CLI::App& app, const COMMAND_BUILD& build) {
  // The runner's copy of this pointer keeps the fields alive after this function returns.
  auto options = std::make_shared<TJMAX_OPTIONS>();
  CLI::App* command =
      build.add(app, "tjmax", "The child of a molecule node chosen for a Tj max key, or its DEFAULT child");
  if (!build.full(command)) return {};
  complete_as(command
                  ->add_option("--file", options->file,
                               "Data file (JSON; - for standard input) that holds the molecule node")
                  ->required(),
              ValueKind::file);
  command->add_option("--node", options->node, "Path of member names to the molecule node, A/B/C")
      ->required();
  command->add_option("--tjmax", options->tjmax, "Tj max key")->required();
  // Gives -1 when tjmax was not the command on the line.
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_tjmax(global, *options);
  };
}
