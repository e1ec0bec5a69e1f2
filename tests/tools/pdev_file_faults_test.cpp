// The files the tool's user names (--power, --supply, tjmax --file), broken
// in each way a file can be: each run ends at once with exit code 2 and one
// line naming the file and the cause; none blocks or reads without end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/cli_fixture.h"

namespace {

using cli::contains;
using cli::k_sample_db;

struct COMMAND_CASE {
  const char* name;
  std::vector<std::string> before;  // the arguments before the file
  std::string option;               // the option that names the file
  std::vector<std::string> after;
};

const COMMAND_CASE k_commands[] = {
    {"savings",
     {"savings", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION"},
     "--power",
     {}},
    {"rail", {"rail"}, "--supply", {"--rail", "VCCINT_PM"}},
    {"tjmax", {"tjmax"}, "--file", {"--node", "A", "--tjmax", "T"}},
};

struct FAULT_CASE {
  const char* name;
  // Makes the fault at `path` (in a fresh folder); false when it cannot.
  bool (*make)(const std::string& path);
  const char* cause;
};

const FAULT_CASE k_faults[] = {
    {"link_loop", [](const std::string& path) { return ::symlink(path.c_str(), path.c_str()) == 0; },
     "Too many levels of symbolic links"},
    {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }, "Is a directory"},
    {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, "not a regular file"},
    {"dev_zero", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; },
     "not a regular file"},
    {"no_permission",
     [](const std::string& path) {
       std::ofstream(path) << "{}";
       ::chmod(path.c_str(), 0);
       return ::access(path.c_str(), R_OK) != 0;  // not when running as root
     },
     "Permission denied"},
};

class ToolFileFault : public testing::TestWithParam<std::tuple<COMMAND_CASE, FAULT_CASE>> {};

TEST_P(ToolFileFault, ExitsTwoNamingTheFileAndTheCause) {
  const auto& [command, fault] = GetParam();
  cli::TEMP_DIR folder;
  const std::string path = (folder.path() / "input.json").string();
  if (!fault.make(path)) GTEST_SKIP() << "cannot make this fault here (permissions do not stop root)";

  std::vector<std::string> args = {"--db", k_sample_db};
  args.insert(args.end(), command.before.begin(), command.before.end());
  args.insert(args.end(), {command.option, path});
  args.insert(args.end(), command.after.begin(), command.after.end());
  const cli::RUN run = cli::pdev_within(20, args);

  ASSERT_NE(run.exit_code, cli::k_timed_out) << "the tool blocked on " << path;
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_TRUE(contains(run.err, path)) << run.err;
  EXPECT_TRUE(contains(run.err, fault.cause)) << run.err;
  EXPECT_EQ(run.err.rfind("pdev: ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

INSTANTIATE_TEST_SUITE_P(EveryOption, ToolFileFault,
                         testing::Combine(testing::ValuesIn(k_commands), testing::ValuesIn(k_faults)),
                         [](const testing::TestParamInfo<std::tuple<COMMAND_CASE, FAULT_CASE>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// /dev/zero named as it is: a device, refused before a byte of it is read.
TEST(ToolFileFault, DevZeroAsThePowerFileIsRefusedAtOnce) {
  const cli::RUN run =
      cli::pdev_within(20, {"--db", k_sample_db, "savings", "--device", "hx4510", "--speed-grade", "SG_2",
                            "--power-model", "PM_PRODUCTION", "--power", "/dev/zero"});
  ASSERT_NE(run.exit_code, cli::k_timed_out);
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_TRUE(contains(run.err, "cannot read the power file: not a regular file")) << run.err;
}

// A database file broken in place is broken data (exit code 1), named with
// its cause, never a family, data set or supply tree the database lacks.
TEST(ToolFileFault, ABrokenDatabaseFileIsBrokenData) {
  const struct {
    const char* file;
    std::vector<std::string> args;
  } cases[] = {
      {"helix/ddb_helix_som_pwr.json", {"list", "dies"}},
      {"helix/ddb_helix_vid_pwr.json", {"list", "devices"}},
      {"helix/micro/model/helix_production.json", {"list", "dies"}},
      {"helix/supply/hx4510_supply.json", {"rail", "--device", "hx4510", "--rail", "VCCINT_PM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const cli::BROKEN_COPY copy;
    std::filesystem::remove(copy.file(c.file));
    ASSERT_EQ(::symlink(copy.file(c.file).c_str(), copy.file(c.file).c_str()), 0);
    std::vector<std::string> args = {"--db", copy.root()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli::RUN run = cli::pdev_within(20, args);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.file)) << run.err;
    EXPECT_TRUE(contains(run.err, "Too many levels of symbolic links")) << run.err;
  }
}

}  // namespace
