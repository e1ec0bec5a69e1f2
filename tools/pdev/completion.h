// Completion of the tool's command lines. Each option or argument that
// names something says what, where it is added (complete_as, choose_from);
// `pdev __complete WORD...` answers the candidates of the last word, given
// the words before it, and the shell scripts of tools/pdev/completion only
// pass the words and show the answer.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

// What names the value of an option or argument. The database's names are
// read from the database and family the line names (or the defaults), in
// the scope the line's other options give (--die, --topcell, --device, ...).
enum class ValueKind {
  folder,
  file,
  command,  // a command of the tool
  family,
  configuration,
  die,
  topcell,
  molecule,
  attribute,  // KEY=VALUE of the molecule's attributes
  device,
  speed_grade,
  power_model,
  bump,
  supply_rail,
  package_rail,
  instance_path,  // A/B/C below the top of the instance tree of the line's --rail
};

// Marks what `option` names; answers `option`. A candidate that ends in "="
// or "/" is a word to go on with (KEY=, A/B/): the shell adds no space.
CLI::Option* complete_as(CLI::Option* option, ValueKind kind);

// Restricts `option` to `choices`, refused in the tool's words ("takes text
// or dot; 'svg' is none of them"), and completes them; answers `option`.
CLI::Option* choose_from(CLI::Option* option, std::vector<std::string> choices);

// Completes `option` with `choices` but leaves the check of its value to
// the command (which says more than that it is none of them).
CLI::Option* complete_choices(CLI::Option* option, std::vector<std::string> choices);

// The fixed choices of `option`: its own, or the commands of `app`; empty
// when its values are names of the database or paths.
std::vector<std::string> fixed_choices(const CLI::App& app, const CLI::Option* option);

// Writes the candidates for the last of `words` (the words after the
// program's name, the last one being completed, "" for a new word) to
// stdout: a first line that says how to take them ("words", or "folders" or
// "files" for the shell to complete a path itself), then one candidate a
// line. Never fails and writes nothing to stderr: a database that is missing
// or broken gives no names. `default_db` is the database without --db.
void print_completion(const CLI::App& app, const std::string& default_db,
                      const std::vector<std::string>& words);
