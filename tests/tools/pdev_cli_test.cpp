// The pdev tool as its users run it: on the sample database and on broken
// copies of it, checking output and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The paths are absolute, so the tests do not depend on the folder they are started in.
const std::string k_sample_db = std::string(PDEV_SOURCE_DIR) + "/data/devdb";
const std::string k_supply = k_sample_db + "/helix/supply/hx4510_supply.json";
const std::string k_power = k_sample_db + "/helix/examples/hx4510_power_0c.json";

struct RUN {
  int exit_code;
  std::string out;
  std::string err;
};

// An unreadable file comes back as an empty string, so a missing output file shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Makes one shell word of any argument, spaces and quotes included; an empty argument becomes ''
// and is not lost.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// A folder removed with the object.
class TEMP_DIR {
 public:
  TEMP_DIR() {
    std::random_device device;
    m_path = fs::temp_directory_path() / ("pdev-cli-" + std::to_string(device()) + std::to_string(device()));
    fs::create_directories(m_path);
  }
  ~TEMP_DIR() {
    std::error_code ec;
    // Errors go into ec and are dropped, so a folder that cannot be removed does not end the test
    // program with an exception.
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Runs the tool with `args`, capturing both streams.
RUN pdev(const std::vector<std::string>& args) {
  TEMP_DIR output;
  std::string command = quoted(PDEV_TOOL);
  for (const std::string& arg : args) command += " " + quoted(arg);
  // Input comes from /dev/null, so a tool that reads stdin gets the end of the file and does not
  // wait.
  command += " >" + quoted((output.path() / "out").string()) + " 2>" +
             quoted((output.path() / "err").string()) + " </dev/null";
  const int status = std::system(command.c_str());
  // The braces are evaluated from left to right, and all of it before output goes away with its
  // folder. WEXITSTATUS has a meaning only if WIFEXITED holds, hence the -1 otherwise.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output.path() / "out"),
          read_file(output.path() / "err")};
}

// `pdev --db <sample> args...`
RUN sample(std::vector<std::string> args) {
  // args is a copy, so the caller's list stays as it was. The tests can therefore run one list
  // again with further options.
  args.insert(args.begin(), {"--db", k_sample_db});
  return pdev(args);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// pdev check has its own tests: tests/tools/check.

TEST(PdevCategory, PathsOfPlainAndAttributeDependentMolecules) {
  // A plain molecule needs no --attr. The path ends with the molecule itself, so the category is
  // the entry before it, PE_LOGIC.
  RUN run = sample({"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "PE_FABRIC > PE_LOGIC > LUT6\nProgrammable fabric > Logic > 6-input LUT\ncategory: PE_LOGIC (Logic)\n");

  // The category of this molecule depends on its attributes, so RAM_MODE is given to pick a
  // definition.
  run = sample({"--json", "category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "RAMB36",
                "--attr", "RAM_MODE=TDP"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("category"), "PE_BLOCK_RAM");
  // The four steps are PE_FABRIC, PE_MEMORY, PE_BLOCK_RAM and the molecule itself; the tree test
  // below shows the same edges.
  EXPECT_EQ(json.at("category_path").size(), 4u);

  // With --all no attribute values are needed even for an attribute-dependent molecule, and the
  // output is the list of categories without a path.
  run = sample({"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "DSP58", "--all"});
  EXPECT_EQ(run.out, "PE_DSP  (DSP)\n");
}

TEST(PdevCategory, BadInputIsExitCodeTwoWithOneLine) {
  // The rows tell apart names that sound alike: LUT7 is not known at all, while DSP58 is known but
  // not listed under TOP_EDGE. In the last row the topcell and the molecule are made up too, so it
  // also fixes that the configuration is complained about first.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"unknown_die", {"--die", "Z9", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"}, "no die named 'Z9'"},
      {"unknown_molecule",
       {"--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT7"},
       "no molecule named"},
      {"molecule_not_listed",
       {"--die", "Z1801", "--topcell", "TOP_EDGE", "--molecule", "DSP58"},
       "Could not find category cache entry for molecule DSP58 under cache[Z1801][cat_r1][TOP_EDGE]."},
      {"no_matching_definition",
       {"--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "DSP58", "--attr", "DSP_MODE=FP32",
        "--attr", "CASCADE=ON"},
       "Category not found! (no definition matches the --attr values given)"},
      {"attribute_without_value",
       {"--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6", "--attr", "X"},
       "--attr takes KEY=VALUE"},
      {"unknown_configuration",
       {"--die", "Z1801", "--topcell", "T", "--molecule", "M", "--config", "nope"},
       "has no model configuration 'nope'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"category"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // sample() puts --db before "category", so the order is global options, command, options of
    // the command.
    const RUN run = sample(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.err, c.expected)) << run.err;
    // One line break means one line of error, with no usage text after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(PdevTree, TextAndGraphviz) {
  RUN run = sample({"tree", "--die", "Z1802"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "  PE_FABRIC  Programmable fabric  [default]\n")) << run.out;
  // Each pair of braces is one set of attribute values that leads the molecule to this category;
  // the topcell stands in parentheses.
  EXPECT_TRUE(contains(run.out, "      - MMCM  (TOP_FABRIC) {CLKOUT_MODE=FRACTIONAL} {CLKOUT_MODE=INTEGER}"))
      << run.out;

  run = sample({"tree", "--die", "Z1801", "--format", "dot"});
  EXPECT_EQ(run.exit_code, 0);
  // Position 0 makes this a test of the beginning: the graph is named after the die and its
  // category model.
  EXPECT_EQ(run.out.rfind("digraph \"Z1801/cat_r1\" {", 0), 0u) << run.out;
  EXPECT_TRUE(contains(run.out, "\"PE_FABRIC\" -> \"PE_MEMORY\";")) << run.out;
  EXPECT_TRUE(contains(run.out, "\"PE_MEMORY\" -> \"PE_BLOCK_RAM\";")) << run.out;

  // parse throws on malformed text, so this only asks that the output is valid JSON, not what it
  // holds.
  EXPECT_NO_THROW(nlohmann::json::parse(sample({"--json", "tree", "--die", "Z1801"}).out));
  // A format the tool does not know is bad input and gives 2, like an unknown name.
  EXPECT_EQ(sample({"tree", "--die", "Z1801", "--format", "svg"}).exit_code, 2);
}

TEST(PdevVid, VoltagesScalersAndSavings) {
  const std::vector<std::string> device = {"vid",           "--device",      "hx4510",
                                           "--speed-grade", "SG_2",          "--power-model",
                                           "PM_PRODUCTION", "--temperature", "0"};
  RUN run = sample(device);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // In this row 853 is 3 above 850, and the scaler is 1. The JSON run below expects the same 853
  // as the default voltage after ITD.
  EXPECT_TRUE(contains(run.out, "       850             853          3         1.0000")) << run.out;

  std::vector<std::string> with_power = device;
  // --power belongs to the command and goes to the end, while --json is global and must stand
  // before "vid". sample() then adds --db in front of both.
  with_power.insert(with_power.end(), {"--power", k_power});
  with_power.insert(with_power.begin(), "--json");
  run = sample(with_power);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("vid_voltage_solved_mv"), 950);
  EXPECT_EQ(json.at("voltages").size(), 3u);
  EXPECT_EQ(json.at("default_vid_voltage_after_itd_mv"), 853);
  // 60 W less the dynamic and static power at 950 mV: 60 - (25 + 1.2) - (13 + 3 + 1.8)
  EXPECT_NEAR(json.at("vid_power_savings_w").get<double>(), 16.0, 1e-9);
  // Only the sign is checked, so a change of the MOS sample data does not need a new number here.
  EXPECT_GT(json.at("mos_power_savings_w").get<double>(), 0.0);
}

TEST(PdevVid, BadInput) {
  TEMP_DIR dir;
  // Valid JSON without the total power, as opposed to the next file, which does not parse at all;
  // the two must give different messages. Each stream is a temporary that closes at the end of its
  // statement, so the text is on disk before the tool runs.
  std::ofstream(dir.path() / "bad.json") << R"({"static_power_w": {}})";
  std::ofstream(dir.path() / "text.json") << "not json";
  // The options all rows share. Each row adds its own --device, and the folder with the two files
  // lives until the loop is done.
  const std::vector<std::string> device = {"vid", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"device_without_vid", {"--device", "Z1801"}, "device Z1801 has no VID data"},
      {"missing_power_file",
       {"--device", "hx4510", "--power", "/no/such/file.json"},
       "cannot read the power file"},
      {"power_file_without_total",
       {"--device", "hx4510", "--power", (dir.path() / "bad.json").string()},
       "unrealistic_total_thermal_power_w"},
      {"power_file_not_json",
       {"--device", "hx4510", "--power", (dir.path() / "text.json").string()},
       "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = device;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RUN run = sample(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.err, c.expected)) << run.err;
  }
}

TEST(PdevScalers, SomAndMos) {
  // One run asks for both kinds of scalers and the JSON answers under "som" and "mos".
  RUN run = sample({"--json", "scalers", "--device", "hx4510", "--die", "Z1801", "--bump", "VCCINT_BUMP",
                    "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION", "--vid-voltage", "850"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  // The tolerance leaves room for rounding in the tool's arithmetic and its printed numbers.
  EXPECT_NEAR(json.at("som").at("typical_to_maximum_scaler").get<double>(), 1.08, 1e-6);
  EXPECT_NEAR(json.at("som").at("leakage_scaler_typical").get<double>(), 0.54, 1e-6);
  EXPECT_TRUE(json.at("mos").at("available").get<bool>());
  EXPECT_NEAR(json.at("mos").at("sigma_factors").at("VCCINT").get<double>(), 0.12, 1e-6);
  EXPECT_NEAR(json.at("mos").at("correlation_factor").get<double>(), 0.8, 1e-6);

  // Scalers that are not available for a device are an answer, not an error, so the exit code
  // stays 0.
  run = sample({"scalers", "--device", "hx2205", "--restricted", "--speed-grade", "SG_2", "--power-model",
                "PM_PRODUCTION"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains(run.out, "not available")) << run.out;
  // A bump without scalers is broken data for the die: the library's text.
  run = sample({"scalers", "--die", "Z1801", "--bump", "VCCINT", "--speed-grade", "SG_2", "--power-model",
                "PM_PRODUCTION"});
  // The command line is well formed and the fault lies in the data, so the code is 1 and not the 2
  // for bad input. VCCINT is the wrong name on purpose; the first run uses VCCINT_BUMP.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.err, "som_simulated_max_branch != nullptr")) << run.err;
}

TEST(PdevRail, DirectAndInstanceBasedRails) {
  RUN run = sample({"rail", "--supply", k_supply, "--rail", "VCCINT_PM"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The literals join to one string and are split only for their length, so the spaces at the
  // joins count towards the column.
  EXPECT_EQ(run.out,
            "VCCINT_PM\n  die rail               VCCINT_BUMP\n  regulator              yes\n  instance based "
            "       "
            " no\n  instance path followed no\n");
  // The rail is instance based, so it needs --first-branch or an instance path; without either the
  // first row below expects it to be refused.
  run = sample({"--json", "rail", "--supply", k_supply, "--rail", "VCCAUX_PM", "--first-branch"});
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("die_rail"), "VCCAUX_BUMP");
  EXPECT_FALSE(json.at("regulator").get<bool>());
  EXPECT_TRUE(json.at("instance_based").get<bool>());

  TEMP_DIR dir;
  std::ofstream(dir.path() / "broken.json") << R"({"SUPPLY_MAP": [)";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"instance_rail_without_path", {"--supply", k_supply, "--rail", "VCCAUX_PM"}, "is instance based"},
      {"missing_file",
       {"--supply", "/no/such/supply.json", "--rail", "VCCINT_PM"},
       "cannot read the supply tree"},
      {"not_json",
       {"--supply", (dir.path() / "broken.json").string(), "--rail", "VCCINT_PM"},
       "broken.json: <json text>:1:"},
      {"unknown_rail",
       {"--supply", k_supply, "--rail", "VCC_NOPE"},
       "no power-management rail named 'VCC_NOPE'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"rail"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RUN failed = sample(args);
    // Unlike the database that check reads, a supply tree named on the command line counts as
    // input, so a broken one gives 2.
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_TRUE(contains(failed.err, c.expected)) << failed.err;
  }
}

TEST(PdevGlobal, ConventionsAndBadInput) {
  EXPECT_EQ(pdev({"--version"}).exit_code, 0);
  EXPECT_EQ(pdev({"--help"}).exit_code, 0);
  EXPECT_EQ(pdev({"check", "--help"}).exit_code, 0);
  const RUN unknown_flag = sample({"check", "--bogus"});
  // check uses 1 for findings in the data, so a bad option, family or folder has to be told apart
  // from them by 2.
  EXPECT_EQ(unknown_flag.exit_code, 2);
  EXPECT_TRUE(contains(unknown_flag.err, "--bogus")) << unknown_flag.err;
  const RUN family = sample({"--family", "nope", "check"});
  EXPECT_EQ(family.exit_code, 2);
  EXPECT_TRUE(contains(family.err, "has no family 'nope'")) << family.err;
  // pdev() is called directly, since sample() would add a second --db for the sample database.
  const RUN database = pdev({"--db", "/no/such/database", "check"});
  EXPECT_EQ(database.exit_code, 2);
  EXPECT_TRUE(contains(database.err, "/no/such/database")) << database.err;
  // Without --db the tool finds the sample database installed beside it.
  EXPECT_EQ(pdev({"check"}).exit_code, 0);
}

}  // namespace
