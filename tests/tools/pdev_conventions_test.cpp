// What every pdev command shares: global options before or after the
// command, --version and --help anywhere, the default database, and output
// that survives paths that are not UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/cli_fixture.h"

namespace {

using namespace cli;

// Each command runs twice, with the global options in front and then behind, and the two standard
// outputs are compared as whole strings. The exit codes are checked as well, since two runs that
// failed alike would also give equal output.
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
    // The trailing options are also in the reverse order, so their order among themselves must not
    // matter either.
    after.insert(after.end(), {"--json", "--family", "helix", "--db", k_sample_db});
    const RUN first = pdev(before), second = pdev(after);
    EXPECT_EQ(first.exit_code, 0) << command[0] << ": " << first.err;
    EXPECT_EQ(second.exit_code, 0) << command[0] << ": " << second.err;
    EXPECT_EQ(first.out, second.out) << command[0];
    EXPECT_TRUE(nlohmann::json::accept(second.out)) << command[0];
  }
}

TEST(PdevGlobalOptions, VersionAndHelpAnywhere) {
  // The first element names its type because the list's element type is deduced from it; the bare
  // braces after it could not supply one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"vid", "--version"}, {"check", "--version"}}) {
    const RUN run = pdev(args);
    EXPECT_EQ(run.exit_code, 0) << args[0];
    // rfind with position 0 can match only at the start, so this is a prefix test: it gives 0 on a
    // match and npos otherwise.
    EXPECT_EQ(run.out.rfind("pdev ", 0), 0u) << run.out;
  }
  const RUN help = pdev({"savings", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(contains(help.out, "--power")) << help.out;
  const RUN none = pdev({});
  EXPECT_EQ(none.exit_code, 2);
  // The expected text stops after "category,", so commands listed later can change without
  // breaking this check.
  EXPECT_EQ(none.err.rfind("pdev: no command given (commands: list, category,", 0), 0u) << none.err;
}

TEST(PdevGlobalOptions, ErrorsAsJsonWhenAsked) {
  // The name hx4150 is hx4510 with two digits swapped, which is what "closest" must recover below.
  const RUN run =
      sample({"--json", "vid", "--device", "hx4150", "--speed-grade", "SG_2", "--power-model", "PM_X"});
  EXPECT_EQ(run.exit_code, 2);
  // With --json the plain message still goes to standard error, while the JSON object goes to
  // standard output.
  EXPECT_EQ(run.err.rfind("pdev: ", 0), 0u);
  const nlohmann::json error = nlohmann::json::parse(run.out).at("error");
  EXPECT_EQ(error.at("type"), "input");
  EXPECT_EQ(error.at("kind"), "device");
  EXPECT_EQ(error.at("name"), "hx4150");
  EXPECT_EQ(error.at("closest"), "hx4510");
  // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(error.at("choices"), (nlohmann::json{"hx2205", "hx3310", "hx4510"}));
  const nlohmann::json unknown = nlohmann::json::parse(sample({"--json", "vdi"}).out).at("error");
  EXPECT_EQ(unknown.at("type"), "command_line");
  EXPECT_EQ(unknown.at("closest"), "vid");
}

TEST(PdevDefaultDatabase, IsTheSourceSampleInTheBuildTree) {
  const RUN run = pdev({"--json", "list"});
  // Stop here on failure, because parsing output that is not JSON would throw and hide the message
  // in run.err.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out).at("database"), fs::canonical(k_sample_db).string());
  const RUN missing = pdev({"--db", "/no/such/database", "list"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_TRUE(contains(missing.err, "the database '/no/such/database' is not a folder")) << missing.err;
}

TEST(PdevJson, PathsThatAreNotUtf8DoNotBreakTheOutput) {
  // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, yet a POSIX file name may hold them.
  const BROKEN_COPY copy("devdb-\xff\xfe");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "list"}, {"--json", "check"}}) {
    const RUN run = copy.pdev(args);
    EXPECT_EQ(run.exit_code, 0) << args[1] << ": " << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    // Each bad byte must come out as U+FFFD, encoded EF BF BD, so two bytes give two replacements.
    EXPECT_TRUE(contains(json.at("database").get<std::string>(), "devdb-\xEF\xBF\xBD\xEF\xBF\xBD"))
        << args[1];
  }
}

}  // namespace

namespace {

// "-" as a file option reads standard input: the same answer as from the
// file, errors placed in "<stdin>", and endless input stopped at the size
// limit of a data file.
TEST(PdevStandardInput, DashReadsStandardInputWhereAFileIsRead) {
  cli::TEMP_DIR dir;
  const std::string tjmax = (dir.path() / "tjmax.json").string();
  // The temporary stream closes at the end of the statement, so the file is complete before a run
  // reads it. The entry has no TJ_85, which the tjmax case asks for, and that run must still
  // succeed.
  std::ofstream(tjmax) << R"({"MOLECULES": {"LUT6": {"TJ_100": 1.5, "DEFAULT": 1.0}}})";
  const std::string broken = (dir.path() / "broken.json").string();
  std::ofstream(broken) << "{\n  \"a\": }";
  const std::vector<std::string> grade = {"--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION"};
  struct Case {
    const char* name;
    std::vector<std::string> before, after;  // the option's value goes between
    std::string file;
  };
  const Case cases[] = {
      {"savings --power",
       {"savings", "--device", "hx4510", "--temperature", "0", "--speed-grade", "SG_2", "--power-model",
        "PM_PRODUCTION", "--power"},
       {},
       cli::k_power},
      {"rail --supply", {"rail", "--rail", "VCCINT_PM", "--supply"}, {}, cli::k_supply},
      {"tjmax --file", {"tjmax", "--node", "MOLECULES/LUT6", "--tjmax", "TJ_85", "--file"}, {}, tjmax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the same command line for each input, so runs differ only in the option's value and
    // in --json.
    const auto args = [&](const std::string& value, bool json) {
      std::vector<std::string> all = {"--db", cli::k_sample_db};
      if (json) all.push_back("--json");
      all.insert(all.end(), c.before.begin(), c.before.end());
      all.push_back(value);
      all.insert(all.end(), c.after.begin(), c.after.end());
      return all;
    };
    const cli::RUN from_file = cli::pdev(args(c.file, false));
    const cli::RUN from_stdin = cli::pdev_within(30, args("-", false), c.file);
    // The run from the file is the reference for the comparison, so the test ends here if it
    // fails.
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, from_file.out);

    const cli::RUN bad = cli::pdev_within(30, args("-", true), broken);
    EXPECT_EQ(bad.exit_code, 2) << bad.err;
    EXPECT_TRUE(cli::contains(bad.err, "pdev: <stdin>:2:8: ")) << bad.err;
    const nlohmann::json error = nlohmann::json::parse(bad.out).at("error");
    EXPECT_EQ(error.at("file"), "<stdin>");
    EXPECT_EQ(error.at("line"), 2);

    // /dev/zero never ends, so only the size limit, 256 * 1024 * 1024 bytes, can stop the read.
    // The message must be about size, not JSON syntax, though zero bytes are not valid JSON
    // either.
    const cli::RUN endless = cli::pdev_within(60, args("-", false), "/dev/zero");
    EXPECT_EQ(endless.exit_code, 2) << endless.err;
    EXPECT_TRUE(cli::contains(endless.err,
                              "on standard input is larger than the 268435456 bytes a data file may have"))
        << endless.err;
  }
}

}  // namespace
