// Every way a command line can be wrong, for every command and option the
// tool's help lists: each is refused with exit code 2 and one line in pdev's
// words, never in the wording of the option parser underneath (CLI11), and
// the word that is wrong is the one blamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/tools/cli_fixture.h"

namespace {

using namespace cli;

// The parser's own phrases, from the messages of its errors (CLI/Error.hpp,
// CLI/App.hpp): none may reach a user.
const std::vector<std::string> k_parser_phrases = {
    "Could not convert",
    "could not be converted",
    "required but received",
    "1 required",
    "is required",
    "The following argument",
    "were not expected",
    "was not expected",
    "Expected at least",
    "Expected exactly",
    "excludes",
    "Excluded",
    "requires",
    "Requires at",
    "At Most",
    "At least 1",
    "Exactly 1 option",
    "is not an allowed value",
    "too many inputs for a flag",
    "Should be true/false",
    "disallowed flag override",
    "INI was not able",
    "Run with --help",
    "ubcommand",
    "Not Found",
    "You should not see this",
    "ArgumentMismatch",
    "RequiredError",
    "ExtrasError",
    "ConversionError",
    "ValidationError",
    "ExcludesError",
    "RequiresError",
    "OptionNotFound",
    "HorribleError",
};

struct HelpOption {
  std::string name;  // the long name, "--die"
  bool takes_value = false;
  bool repeatable = false;
};

struct HelpCommand {
  std::string name;
  std::vector<HelpOption> options;
};

// The options `pdev [command] --help` lists, but --help itself. A name part
// "--die TEXT REQUIRED" takes a value; "--attr TEXT ..." is repeatable.
std::vector<HelpOption> help_options(const std::vector<std::string>& command) {
  std::vector<std::string> args = command;
  args.push_back("--help");
  std::istringstream help(pdev(args).out);
  std::vector<HelpOption> options;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    // The name part ends where two spaces part it from the description.
    std::istringstream words(line.substr(2, line.find("  ", 2) - 2));
    std::string names, type;
    words >> names >> type;
    HelpOption option;
    option.name = names.substr(names.rfind(',') + 1);
    if (option.name == "--help") continue;
    // A value's type: TEXT, FLOAT, TEXT:{...}, UINT=0.
    option.takes_value = !type.empty() && type != "REQUIRED" && type.rfind("Excludes:", 0) != 0 &&
                         type.rfind("Needs:", 0) != 0;
    option.repeatable = contains(line, " ...");
    options.push_back(option);
  }
  return options;
}

std::vector<HelpCommand> help_commands() {
  std::istringstream help(pdev({"--help"}).out);
  std::vector<HelpCommand> commands;
  bool listed = false;
  for (std::string line; std::getline(help, line);) {
    if (line == "Subcommands:") listed = true;
    if (!listed || line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    HelpCommand command;
    words >> command.name;
    command.options = help_options({command.name});
    commands.push_back(command);
  }
  return commands;
}

// Every faulty line for `command`: nothing given, an unknown option before
// and after it, extra arguments, and for each option a missing value, an
// empty one after '=', a value that is no number, one given twice, and a
// flag given a value.
std::vector<std::vector<std::string>> faulty_lines(const HelpCommand& command) {
  std::vector<std::vector<std::string>> lines = {
      {"--bogus", command.name}, {command.name, "--bogus"}, {command.name, "extra", "args", "here"}};
  if (command.name != "help" && command.name != "lifespan" && command.name != "list" &&
      command.name != "check")
    lines.push_back({command.name});  // its required options missing
  for (const HelpOption& option : command.options) {
    if (option.name == "--version") continue;
    if (!option.takes_value) {
      lines.push_back({command.name, option.name + "=maybe"});
      continue;
    }
    lines.push_back({command.name, option.name});
    lines.push_back({command.name, option.name + "="});
    lines.push_back({command.name, option.name, "--json"});
    lines.push_back({command.name, option.name, "abc"});
    if (!option.repeatable) lines.push_back({command.name, option.name, "a", option.name, "b"});
  }
  return lines;
}

std::string line_text(const std::vector<std::string>& args) {
  std::string text = "pdev";
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

void expect_pdev_words(const std::vector<std::string>& args, const RUN& run) {
  const std::string what = line_text(args);
  EXPECT_NE(run.exit_code, 0) << what;
  EXPECT_EQ(run.err.rfind("pdev: ", 0), 0u) << what << ": " << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": " << run.err;
  for (const std::string& phrase : k_parser_phrases) {
    EXPECT_FALSE(contains(run.err, phrase) || contains(run.out, phrase))
        << what << " shows the parser's '" << phrase << "': " << run.err << run.out;
  }
}

TEST(PdevCommandLineErrors, EveryFaultOfEveryCommandInPdevsWords) {
  const std::vector<HelpCommand> commands = help_commands();
  ASSERT_GE(commands.size(), 10u);
  std::vector<std::vector<std::string>> lines = {
      {},
      {"nope"},
      {"--db"},
      {"--db="},
      {"--family"},
      {"--json=maybe", "list"},
      {"list", "--debug=maybe"},
      {"--family=", "list"},
      {"--db", "a", "--db", "b", "list"},
      {"list", "bogus"},
      {"tree", "--die", "Z1801", "--format", "svg"},
      {"check", "--format", "xml"},
      {"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUTRAM", "--all", "--attr",
       "A=B"},
      {"rail", "--device", "hx4510", "--supply", k_supply, "--rail", "VCCINT_PM"},
      {"vid", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION",
       "--temperature", "warm"},
  };
  for (const HelpCommand& command : commands) {
    const std::vector<std::vector<std::string>> own = faulty_lines(command);
    lines.insert(lines.end(), own.begin(), own.end());
  }
  for (const std::vector<std::string>& args : lines) {
    expect_pdev_words(args, sample(args));
    // With --json the same error is a JSON object on stdout, in the same words.
    std::vector<std::string> json = args;
    json.insert(json.begin(), "--json");
    const RUN run = sample(json);
    for (const std::string& phrase : k_parser_phrases) {
      EXPECT_FALSE(contains(run.out, phrase)) << line_text(json) << ": " << run.out;
    }
  }
}

// The word blamed is the one that is wrong, where it stands on the line.
TEST(PdevCommandLineErrors, BlameTheWordThatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // the start of the error line
  };
  const std::vector<Case> cases = {
      {{"--bogus", "list"}, "pdev: unknown option --bogus"},
      {{"list", "--bogus"}, "pdev: list: unknown option --bogus"},
      {{"vid", "--bogus", "--device", "hx4510"}, "pdev: vid: unknown option --bogus"},
      {{"list", "extra", "args", "here"}, "pdev: list: there is no list 'extra'"},
      {{"list", "devices", "args", "here"}, "pdev: list: unexpected argument 'args'"},
      {{"help", "vid", "extra"}, "pdev: help: unexpected argument 'extra'"},
      {{"help", "extra", "args"}, "pdev: help: 'extra' is not a command of pdev"},
      {{"vid"}, "pdev: vid needs --device, --speed-grade and --power-model (pdev vid --help)"},
      {{"vid", "--device", "hx4510"}, "pdev: vid needs --speed-grade and --power-model"},
      {{"list", "--die="}, "pdev: list: --die needs a value after '='"},
      {{"--family=", "list"}, "pdev: --family needs a value after '='"},
      {{"check", "--strict=maybe"}, "pdev: check: --strict is a flag; it takes no value"},
      {{"--db", "a", "--db", "b", "list"}, "pdev: --db is given twice; it takes one value"},
  };
  for (const Case& each : cases) {
    const RUN run = sample(each.args);
    EXPECT_EQ(run.exit_code, 2) << line_text(each.args);
    EXPECT_EQ(run.err.rfind(each.expected, 0), 0u) << line_text(each.args) << ": " << run.err;
  }
}

// An argument refused for its value is named with its choices in the JSON
// error, as an unknown command is.
TEST(PdevCommandLineErrors, RefusedArgumentsCarryTheirChoicesAsJson) {
  for (const auto& [args, closest] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--json", "help", "vdi"}, "vid"}, {{"--json", "list", "topcels", "extra"}, "topcells"}}) {
    const RUN run = sample(args);
    EXPECT_EQ(run.exit_code, 2) << line_text(args);
    const nlohmann::json error = nlohmann::json::parse(run.out).at("error");
    EXPECT_EQ(error.at("type"), "command_line") << line_text(args);
    EXPECT_EQ(error.at("name"), args[2]) << line_text(args);
    EXPECT_EQ(error.at("closest"), closest) << line_text(args);
    const auto& choices = error.at("choices");
    EXPECT_NE(std::find(choices.begin(), choices.end(), closest), choices.end()) << line_text(args);
  }
}

}  // namespace
