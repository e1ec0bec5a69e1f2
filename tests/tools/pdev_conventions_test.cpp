// What every pdev command shares: global options before or after the
// command, --version and --help anywhere, the default database, and output
// that survives paths that are not UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/cli_fixture.h"

namespace {

using namespace cli;

// Each command runs twice with the same global options, once ahead of it and once behind it, and
// has to print the same bytes. Output that varies between runs, such as a time, would break this.
TEST(PdevGlobalOptions, BeforeOrAfterTheCommandGiveTheSameRun) {
  const std::vector<std::vector<std::string>> commands = {
      {"vid", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION"},
      {"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"},
      {"list", "devices"},
      {"check"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> before = {"--db", k_sample_db, "--family", "helix", "--json"};
    before.insert(before.end(), command.begin(), command.end());
    std::vector<std::string> after = command;
    // The options are also in reverse order here, so their order among themselves must not matter
    // either.
    after.insert(after.end(), {"--json", "--family", "helix", "--db", k_sample_db});
    const RUN first = pdev(before), second = pdev(after);
    EXPECT_EQ(first.exit_code, 0) << command[0] << ": " << first.err;
    EXPECT_EQ(second.exit_code, 0) << command[0] << ": " << second.err;
    EXPECT_EQ(first.out, second.out) << command[0];
    // accept() reports bad JSON without throwing. Checking one output is enough, as the line above
    // compares both.
    EXPECT_TRUE(nlohmann::json::accept(second.out)) << command[0];
  }
}

TEST(PdevGlobalOptions, VersionAndHelpAnywhere) {
  // The first element spells out its type so that the compiler can deduce the list; the bare
  // braces after it convert to the same type. The commands lack their required options, yet
  // --version wins.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"vid", "--version"}, {"check", "--version"}}) {
    const RUN run = pdev(args);
    EXPECT_EQ(run.exit_code, 0) << args[0];
    EXPECT_EQ(run.out.rfind("pdev ", 0), 0u) << run.out;
  }
  const RUN help = pdev({"savings", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(contains(help.out, "--power")) << help.out;
  // Running without arguments counts as wrong input, not as a request for help.
  const RUN none = pdev({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err.rfind("pdev: no command given (commands: list, category,", 0), 0u) << none.err;
}

TEST(PdevGlobalOptions, ErrorsAsJsonWhenAsked) {
  // The power model PM_X is wrong too, but the device is checked first and only that error is
  // reported.
  const RUN run =
      sample({"--json", "vid", "--device", "hx4150", "--speed-grade", "SG_2", "--power-model", "PM_X"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err.rfind("pdev: ", 0), 0u);
  const nlohmann::json error = nlohmann::json::parse(run.out).at("error");
  EXPECT_EQ(error.at("type"), "input");
  EXPECT_EQ(error.at("kind"), "device");
  EXPECT_EQ(error.at("name"), "hx4150");
  EXPECT_EQ(error.at("closest"), "hx4510");
  EXPECT_EQ(error.at("choices"), (nlohmann::json{"hx2205", "hx3310", "hx4510"}));
  // An unknown command gets the type command_line instead of input, and --json still applies to
  // it.
  const nlohmann::json unknown = nlohmann::json::parse(sample({"--json", "vdi"}).out).at("error");
  EXPECT_EQ(unknown.at("type"), "command_line");
  EXPECT_EQ(unknown.at("closest"), "vid");
}

TEST(PdevDefaultDatabase, IsTheSourceSampleInTheBuildTree) {
  const RUN run = pdev({"--json", "list"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // canonical() resolves links and dots, so the comparison needs the command to print the resolved
  // path.
  EXPECT_EQ(nlohmann::json::parse(run.out).at("database"), fs::canonical(k_sample_db).string());
  const RUN missing = pdev({"--db", "/no/such/database", "list"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_TRUE(contains(missing.err, "the database '/no/such/database' is not a folder")) << missing.err;
}

TEST(PdevJson, PathsThatAreNotUtf8DoNotBreakTheOutput) {
  // The bytes FF and FE occur nowhere in valid UTF-8. Each is replaced by U+FFFD, written EF BF
  // BD, so two bad bytes give two replacement characters in the output.
  const BROKEN_COPY copy("devdb-\xff\xfe");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "list"}, {"--json", "check"}}) {
    const RUN run = copy.pdev(args);
    EXPECT_EQ(run.exit_code, 0) << args[1] << ": " << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_TRUE(contains(json.at("database").get<std::string>(), "devdb-\xEF\xBF\xBD\xEF\xBF\xBD"))
        << args[1];
  }
}

}  // namespace
