// Every pdev command on the sample database: main paths, bad input (exit 2
// with the choices and "did you mean"), broken data (exit 1).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/cli_fixture.h"

namespace {

using namespace cli;

// Runs pdev command lines and checks the exit code, stdout and stderr of each run. Two tables
// drive most of it: one pairs a command line with its complete output, the other with a part of
// its error line. The tests after each table cover what a table row cannot hold, such as JSON
// structure, a file written for the occasion, or a database copy that is damaged before the run.
// Exit code 0 stands for an answer, 2 for input the user can correct and 1 for broken data, and
// the tests keep these apart. Command lines that need a speed grade and power model mostly take
// them from k_grade.
const std::vector<std::string> k_grade = {"--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION"};

// Takes args by value and appends more at the end, so the shared constants stay unchanged and a
// command name in args keeps its place before the added options.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One answered command line. The label becomes part of the test's name, so it has to be unique
// within the table and made of letters, digits and underscores, as GoogleTest requires.
struct TEXT_CASE {
  const char* label;
  std::vector<std::string> args;
  std::string out;  // the whole output
};

class PdevText : public testing::TestWithParam<TEXT_CASE> {};

// Compares the whole of stdout, so column widths, blank lines and the final line break are part of
// the expectation. An empty stderr is required too: a warning beside a right answer fails the
// test.
TEST_P(PdevText, PrintsTheAnswer) {
  const RUN run = sample(GetParam().args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.err, "");
}

// The vid row can be followed by hand. 800 mV is boosted by 5 to 805, and the static scaler grows
// with the square of the voltage: 0.9 x (805/800)^2 = 0.9113. The dynamic scaler is the square
// against the default voltage: (805/850)^2 = 0.8969 and (950/850)^2 = 1.2491. 950 mV lies above
// the 900 mV cutoff and gets no boost, so its static scaler stays 1.1. In the category rows the
// category named last is the innermost one, the step just before the molecule. A restricted device
// without MOS is an answer, not an error, and exits with 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, PdevText,
    testing::Values(
        TEXT_CASE{"list_dies", {"list", "dies"}, "Z1801\nZ1802\n"},
        TEXT_CASE{"list_molecules",
                  {"list", "molecules", "--die", "Z1802", "--topcell", "TOP_FABRIC"},
                  "BUFGCE\nCARRY8\nFDRE\nLUT6\nMMCM\n"},
        TEXT_CASE{"list_attributes",
                  {"list", "attributes", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "DSP58"},
                  "CASCADE: OFF, ON\nDSP_MODE: FP32, INT8\n"},
        TEXT_CASE{"list_voltages",
                  {"list", "voltages", "--device", "hx3310", "--speed-grade", "SG_1", "--power-model",
                   "PM_PRODUCTION"},
                  "825\n875\n925\n"},
        TEXT_CASE{"list_rails", {"list", "rails", "--device", "hx2205"}, "VCCAUX_PM\nVCCINT_PM\n"},
        TEXT_CASE{
            "list_dies_of_a_named_configuration", {"list", "dies", "--config", "helix_prototype"}, "Z1801\n"},
        TEXT_CASE{"model_names_of_a_named_configuration",
                  {"model-names", "--die", "Z1801", "--config", "helix_prototype"},
                  "die Z1801\n  CATEGORY_MODEL_TYPE    cat_p1\ntopcell TOP_FABRIC\n"
                  "  static model           fabric_static_p1\n  dynamic model          fabric_dynamic_p1\n"
                  "  supply map             fabric_supply_p1\n"},
        TEXT_CASE{"tjmax_of_the_sample",
                  {"tjmax", "--file", k_sample_db + "/helix/examples/helix_tjmax.json", "--node",
                   "TOP_FABRIC/LUT6", "--tjmax", "TJ_110"},
                  "TOP_FABRIC/LUT6: TJ_110 = 1.09\n"},
        TEXT_CASE{"tjmax_fallback_of_the_sample",
                  {"tjmax", "--file", k_sample_db + "/helix/examples/helix_tjmax.json", "--node",
                   "TOP_FABRIC/DSP58", "--tjmax", "TJ_110"},
                  "TOP_FABRIC/DSP58: DEFAULT (the fallback) = 1\n"},
        TEXT_CASE{"category_plain",
                  {"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"},
                  "PE_FABRIC > PE_LOGIC > LUT6\nProgrammable fabric > Logic > 6-input LUT\ncategory: "
                  "PE_LOGIC (Logic)\n"},
        TEXT_CASE{"category_by_attribute",
                  {"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUTRAM", "--attr",
                   "LUT_MODE=RAM"},
                  "PE_FABRIC > PE_MEMORY > PE_DIST_RAM > LUTRAM\n"
                  "Programmable fabric > Memory > Distributed RAM > LUT as memory\n"
                  "category: PE_DIST_RAM (Distributed RAM)\n"},
        TEXT_CASE{"category_all",
                  {"category", "--die", "Z1802", "--topcell", "TOP_FABRIC", "--molecule", "MMCM", "--all"},
                  "MMCM of topcell TOP_FABRIC on die Z1802: attribute dependent, 2 definitions\n"
                  "  {CLKOUT_MODE=FRACTIONAL}  PE_FABRIC > PE_CLOCKING > MMCM\n"
                  "  {CLKOUT_MODE=INTEGER}     PE_FABRIC > PE_CLOCKING > MMCM\n"
                  "innermost categories: PE_CLOCKING (Clocking)\n"},
        TEXT_CASE{"tree",
                  {"tree", "--die", "Z1802"},
                  "Z1802 (model ID cat_r2)\n"
                  "  PE_FABRIC  Programmable fabric  [default]\n"
                  "    PE_LOGIC  Logic\n"
                  "      - LUT6  (TOP_FABRIC)\n"
                  "      - FDRE  (TOP_FABRIC)\n"
                  "      - CARRY8  (TOP_FABRIC)\n"
                  "    PE_CLOCKING  Clocking\n"
                  "      - BUFGCE  (TOP_FABRIC)\n"
                  "      - MMCM  (TOP_FABRIC) {CLKOUT_MODE=FRACTIONAL} {CLKOUT_MODE=INTEGER}\n"},
        TEXT_CASE{"model_names",
                  {"model-names", "--die", "Z1802"},
                  "die Z1802\n  CATEGORY_MODEL_TYPE    cat_r2\ntopcell TOP_FABRIC\n"
                  "  static model           fabric_static_r2\n  dynamic model          fabric_dynamic_r2\n"
                  "  supply map             fabric_supply_r2\n"},
        TEXT_CASE{
            "vid", with({"vid", "--device", "hx4510", "--temperature", "0"}, k_grade),
            "hx4510 SG_2 PM_PRODUCTION at 0 C (ITD cutoff 900 mV, 25 C, slope 2)\n\n"
            "  VID (mV)  after ITD (mV)  boost  static scaler  static after ITD  dynamic after ITD\n"
            "       800             805      5         0.9000            0.9113             0.8969\n"
            "       850             853      3         1.0000            1.0071             1.0071  default\n"
            "       950             950      0         1.1000            1.1000             1.2491\n"},
        TEXT_CASE{"som", with({"som", "--die", "Z1801", "--bump", "VCCINT_BUMP"}, k_grade),
                  "die Z1801, bump VCCINT_BUMP, SG_2, PM_PRODUCTION\n"
                  "  typical-to-maximum scaler          1.08\n"
                  "  leakage scaler, maximum device     1.08\n"
                  "  leakage scaler, typical device     0.54\n"},
        TEXT_CASE{"mos_restricted", with({"mos", "--device", "hx2205", "--restricted"}, k_grade),
                  "device hx2205, SG_2, PM_PRODUCTION, restricted\n  MOS                                not "
                  "available\n"},
        TEXT_CASE{"rail_of_a_device",
                  {"rail", "--device", "hx4510", "--rail", "VCCAUX_PM", "--path", "BANK_1/AUX_LDO_1"},
                  "VCCAUX_PM\n  die rail               VCCAUX_BUMP\n  regulator              yes\n"
                  "  instance based         yes\n  instance path followed yes\n"},
        TEXT_CASE{"rail_of_a_supply_file",
                  {"rail", "--supply", k_supply, "--rail", "VCCINT_PM"},
                  "VCCINT_PM\n  die rail               VCCINT_BUMP\n  regulator              yes\n"
                  "  instance based         no\n  instance path followed no\n"},
        TEXT_CASE{"lifespan", {"lifespan"}, "11.4 years (LIFESPAN_11_4_YEARS)\n"}),
    [](const testing::TestParamInfo<TEXT_CASE>& info) { return std::string(info.param.label); });

// Checks the JSON form by structure where the shape matters and by raw text where the spelling of
// a number matters. One run and one json variable are reused for four commands in turn.
TEST(PdevJson, FloatsAreShortestTreesNestedCombinationsObjects) {
  RUN run = sample(with({"--json", "vid", "--device", "hx4510", "--temperature", "0"}, k_grade));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Searches the text, not the parsed value: 0.9 and 0.90000000000000002 parse to the same double,
  // so only the text shows that the shortest form was written.
  EXPECT_TRUE(contains(run.out, "\"static_scaler\": 0.9,")) << run.out;
  nlohmann::json json = nlohmann::json::parse(run.out);
  // The default voltage is reported twice, as read and after the boost: 850 and 853, the same pair
  // as in the default row of the text table.
  EXPECT_EQ(json.at("default_voltage_mv"), 850);
  EXPECT_EQ(json.at("default_voltage_after_itd_mv"), 853);
  // Voltages are in rising order, so index 1 is 850 mV, between 800 and 950.
  EXPECT_TRUE(json.at("voltages")[1].at("default").get<bool>());

  // The exit code is not asserted here. A refused command would still print JSON, but as an error
  // object, and the lookup of categories with at() would then throw and fail the test.
  run = sample({"--json", "tree", "--die", "Z1801"});
  json = nlohmann::json::parse(run.out);
  // A reference into json, not a copy: it may be used only until json is assigned again for the
  // next command.
  const nlohmann::json& fabric = json.at("categories")[0];
  EXPECT_EQ(fabric.at("children")[1].at("name"), "PE_MEMORY");
  EXPECT_EQ(fabric.at("children")[1].at("children")[0].at("name"), "PE_BLOCK_RAM");
  // Each combination is an object from attribute to value. The doubled braces make nlohmann::json
  // build the object {"RAM_MODE": "TDP"}; with single braces the two strings would become an
  // array.
  EXPECT_EQ(fabric.at("children")[1].at("children")[0].at("molecules")[0].at("combinations")[1],
            (nlohmann::json{{"RAM_MODE", "TDP"}}));

  // --all lists the definitions of an attribute dependent molecule without choosing one, so no
  // --attr is given. The first definition pairs the first value of each attribute as list
  // attributes prints them, OFF and FP32.
  run = sample(
      {"--json", "category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "DSP58", "--all"});
  json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("definitions")[0].at("attributes"),
            (nlohmann::json{{"CASCADE", "OFF"}, {"DSP_MODE", "FP32"}}));

  run = sample(with({"--json", "mos", "--device", "hx4510", "--vid-voltage", "850"}, k_grade));
  json = nlohmann::json::parse(run.out);
  // The line break directly after 0.8, with no comma, also pins correlation_factor as the last
  // member of its object; VCCINT in the next check is followed by a comma and so by another
  // member.
  EXPECT_TRUE(contains(run.out, "\"correlation_factor\": 0.8\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "\"VCCINT\": 0.12,")) << run.out;
  EXPECT_EQ(json.at("vid_voltage_mv"), 850);
}

TEST(PdevSavings, TheSamplePowerFile) {
  // The temperature of 0 C matters: the power file has to be keyed by the voltages after ITD
  // boost, and those depend on the temperature.
  const RUN run = sample(
      with({"--json", "savings", "--device", "hx4510", "--temperature", "0", "--power", k_power}, k_grade));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  // The highest of the three VID voltages is the one solved for; it is also the voltage whose
  // powers enter the savings below.
  EXPECT_EQ(json.at("vid_voltage_solved_mv"), 950);
  // 60 W less the dynamic and static power at 950 mV: 60 - (25 + 1.2) - (13 + 3 + 1.8)
  EXPECT_NEAR(json.at("vid_power_savings_w").get<double>(), 16.0, 1e-9);
  // The expected value is written with six decimals, hence the wider tolerance of 1e-6. The VID
  // savings above are an exact 16 but for floating point rounding, so 1e-9 is enough there.
  EXPECT_NEAR(json.at("mos_power_savings_w").get<double>(), 0.252183, 1e-6);
  // The full VID answer is nested under vid, with one entry for each of 800, 850 and 950 mV.
  EXPECT_EQ(json.at("vid").at("voltages").size(), 3u);
}

// One refused command line. Only a part of the message is expected, so a row can pin the
// suggestion or the choices and leave the wording around them free to change.
struct INPUT_CASE {
  const char* label;
  std::vector<std::string> args;
  std::string expected;  // a part of the one error line
};

class PdevInputError : public testing::TestWithParam<INPUT_CASE> {};

// What every row has in common is checked here once: exit code 2, and a single line on stderr.
TEST_P(PdevInputError, ExitsTwoWithOneLineThatSaysWhatToGive) {
  const RUN run = sample(GetParam().args);
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  // rfind with position 0 can match only at the start, so this is a test for the prefix; find
  // would also accept "pdev: " further inside the message.
  EXPECT_EQ(run.err.rfind("pdev: ", 0), 0u) << run.err;
  // Exactly one line break means one line that is also terminated. A second line, such as a usage
  // text after the error, would raise the count.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(contains(run.err, GetParam().expected)) << run.err;
  // With --json the error is on stdout too, as fields.
  const bool json =
      std::find(GetParam().args.begin(), GetParam().args.end(), "--json") != GetParam().args.end();
  // Without --json a refused command must leave stdout empty, so that a script reading it never
  // takes an error for an answer. The tree_dot_and_json row is the one in the table that passes
  // --json and is exempt.
  if (!json) {
    EXPECT_EQ(run.out, "");
  }
}

// A complete category command but for the attributes. LUTRAM is attribute dependent, as the
// category_by_attribute row above shows, so what a row adds with --attr is the thing that gets
// refused.
const std::vector<std::string> k_lutram = {"category",   "--die",      "Z1801", "--topcell",
                                           "TOP_FABRIC", "--molecule", "LUTRAM"};

// Some rows fix which fault is reported. In the die row the topcell T and molecule M are mere
// fillers, yet the unknown die is the one blamed. The correlation_voltage row gives 853, which is
// what 850 becomes after the boost at 0 C; mos wants the voltage as read and suggests 850. The
// default_voltage row gives a real VID voltage, 800, but the default is the one with static scaler
// 1.0, which is 850. Where no name is close enough to suggest, as with TOP_EDGE on die Z1802, the
// message lists the choices alone.
INSTANTIATE_TEST_SUITE_P(
    Commands, PdevInputError,
    testing::Values(
        INPUT_CASE{"unknown_command", {"vdi"}, "unknown command 'vdi'; did you mean vid?"},
        INPUT_CASE{"unknown_option",
                   {"vid", "--dev", "hx4510"},
                   "vid: unknown option --dev; did you mean --device?"},
        INPUT_CASE{"missing_option",
                   {"som", "--die", "Z1801"},
                   "som needs --bump, --speed-grade and --power-model (pdev som --help)"},
        INPUT_CASE{"option_before_the_command_unknown", {"--bogus", "list"}, "pdev: unknown option --bogus"},
        INPUT_CASE{"global_option_without_value",
                   {"list", "--family"},
                   "pdev: --family needs a value (pdev --help)"},
        INPUT_CASE{"option_without_value",
                   {"vid", "--device"},
                   "pdev: vid: --device needs a value (pdev vid --help)"},
        INPUT_CASE{"option_given_twice",
                   {"category", "--die", "Z1801", "--die", "Z1802", "--topcell", "T", "--molecule", "M"},
                   "pdev: category: --die is given twice; it takes one value"},
        INPUT_CASE{"temperature_not_a_number",
                   {"vid", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION",
                    "--temperature", "abc"},
                   "vid: --temperature: takes a temperature in degrees C; 'abc' is not a number"},
        INPUT_CASE{"temperature_too_high",
                   {"vid", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION",
                    "--temperature", "1e9"},
                   "the temperature 1e+09 C is not a junction temperature: one lies between absolute zero "
                   "(-273.15 C) and 1000 C"},
        INPUT_CASE{"temperature_below_absolute_zero",
                   {"savings", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model",
                    "PM_PRODUCTION", "--temperature", "-300", "--power", cli::k_power},
                   "the temperature -300 C is not a junction temperature"},
        INPUT_CASE{"voltage_not_whole",
                   {"mos", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PRODUCTION",
                    "--vid-voltage", "8.5"},
                   "mos: --vid-voltage: takes a voltage in whole millivolts; '8.5' is not a whole number"},
        INPUT_CASE{"die",
                   {"category", "--die", "Z1803", "--topcell", "T", "--molecule", "M"},
                   "has no die 'Z1803'; did you mean Z1801? (choices: Z1801, Z1802)"},
        INPUT_CASE{"molecule",
                   {"category", "--die", "Z1801", "--topcell", "TOP_EDGE", "--molecule", "LUT5"},
                   "has no molecule 'LUT5'; did you mean LUT6?"},
        INPUT_CASE{"attribute_value", with(k_lutram, {"--attr", "LUT_MODE=RAMX"}), "did you mean RAM?"},
        INPUT_CASE{"attribute", with(k_lutram, {"--attr", "LUT_MOD=RAM"}),
                   "has no attribute 'LUT_MOD'; did you mean LUT_MODE?"},
        INPUT_CASE{"attribute_twice", with(k_lutram, {"--attr", "LUT_MODE=RAM", "--attr", "LUT_MODE=ROM"}),
                   "--attr gives LUT_MODE twice"},
        INPUT_CASE{
            "attribute_of_a_plain_molecule",
            {"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6", "--attr", "A=B"},
            "is not attribute dependent"},
        INPUT_CASE{"attribute_without_value", with(k_lutram, {"--attr", "LUT_MODE"}),
                   "--attr takes KEY=VALUE"},
        INPUT_CASE{"all_with_attributes", with(k_lutram, {"--all", "--attr", "LUT_MODE=RAM"}),
                   "category: --attr and --all cannot be given together"},
        INPUT_CASE{"configuration", with(k_lutram, {"--config", "helix_prod"}),
                   "did you mean helix_production?"},
        INPUT_CASE{"device", with({"vid", "--device", "hx4150"}, k_grade), "did you mean hx4510?"},
        INPUT_CASE{"power_model",
                   {"vid", "--device", "hx4510", "--speed-grade", "SG_2", "--power-model", "PM_PROD"},
                   "did you mean PM_PRODUCTION?"},
        INPUT_CASE{"default_voltage",
                   with({"vid", "--device", "hx4510", "--default-voltage", "800"}, k_grade),
                   "have the default voltage 850 mV (its static scaler is 1.0), not 800 mV"},
        INPUT_CASE{"temperature_a_word",
                   with({"vid", "--device", "hx4510", "--temperature", "warm"}, k_grade),
                   "--temperature: takes a temperature in degrees C; 'warm' is not a number"},
        INPUT_CASE{"power_file_missing",
                   with({"savings", "--device", "hx4510", "--power", "/no/such.json"}, k_grade),
                   "cannot read the power file: No such file or directory"},
        INPUT_CASE{"power_file_is_a_folder",
                   with({"savings", "--device", "hx4510", "--power", k_sample_db}, k_grade),
                   "cannot read the power file: Is a directory"},
        INPUT_CASE{"bump", with({"som", "--die", "Z1801", "--bump", "VCCINT"}, k_grade),
                   "did you mean VCCINT_BUMP?"},
        INPUT_CASE{"correlation_voltage",
                   with({"mos", "--device", "hx4510", "--vid-voltage", "853"}, k_grade),
                   "has no voltage '853'; did you mean 850?"},
        INPUT_CASE{"package_rail", with({"mos", "--device", "hx4510", "--rail", "VCCIO"}, k_grade),
                   "did you mean VCC_IO?"},
        INPUT_CASE{"rail", {"rail", "--device", "hx4510", "--rail", "VCCAUX"}, "did you mean VCCAUX_PM?"},
        INPUT_CASE{"instance_rail_without_route",
                   {"rail", "--device", "hx4510", "--rail", "VCCAUX_PM"},
                   "no instance given for the instance tree of rail VCCAUX_PM below AUX_TOP; choices: "
                   "BANK_0, BANK_1"},
        INPUT_CASE{"instance_path",
                   {"rail", "--device", "hx4510", "--rail", "VCCAUX_PM", "--path", "BANK_1/AUX_LDO"},
                   "has no instance 'AUX_LDO'; did you mean AUX_LDO_1?"},
        INPUT_CASE{
            "path_and_first_branch",
            {"rail", "--device", "hx4510", "--rail", "VCCAUX_PM", "--path", "BANK_1", "--first-branch"},
            "rail: --path and --first-branch cannot be given together"},
        INPUT_CASE{"device_and_supply",
                   {"rail", "--device", "hx4510", "--supply", k_supply, "--rail", "VCCINT_PM"},
                   "rail: --device and --supply cannot be given together"},
        INPUT_CASE{"no_supply", {"rail", "--rail", "VCCINT_PM"}, "give --device or --supply"},
        INPUT_CASE{"supply_is_a_folder",
                   {"rail", "--supply", k_sample_db, "--rail", "VCCINT_PM"},
                   ": cannot be read: "},
        INPUT_CASE{
            "list_without_its_scope", {"list", "molecules"}, "list molecules needs --die and --topcell"},
        INPUT_CASE{"list_with_a_scope_it_does_not_take",
                   {"list", "dies", "--device", "hx4510"},
                   "list dies takes no --device"},
        INPUT_CASE{"list_name", {"list", "dis"}, "did you mean dies?"},
        INPUT_CASE{"tree_format",
                   {"tree", "--die", "Z1801", "--format", "svg"},
                   "tree: --format: takes text or dot; 'svg' is none of them"},
        INPUT_CASE{"tree_dot_and_json",
                   {"--json", "tree", "--die", "Z1801", "--format", "dot"},
                   "two different outputs"},
        INPUT_CASE{"model_names_topcell",
                   {"model-names", "--die", "Z1802", "--topcell", "TOP_EDGE"},
                   "has no topcell 'TOP_EDGE'; choices: TOP_FABRIC"},
        INPUT_CASE{"family", {"--family", "helx", "list"}, "has no family 'helx'; did you mean helix?"},
        INPUT_CASE{"tjmax_file",
                   {"tjmax", "--file", "/no/such.json", "--node", "A", "--tjmax", "T"},
                   "/no/such.json: cannot be read"}),
    [](const testing::TestParamInfo<INPUT_CASE>& info) { return std::string(info.param.label); });

// A plain TEST beside the parameterized one, since it needs a file of its own and the exact
// message. GoogleTest prefixes the instantiated suite with Commands/, so the shared suite name
// does not mix the two.
TEST(PdevInputError, ThePowerFileIsCheckedBeforeAnythingIsPrinted) {
  TEMP_DIR dir;
  // Keyed by the VID voltages as read, not after ITD boost.
  std::ofstream(dir.path() / "as_read.json")
      << "{\"unrealistic_total_thermal_power_w\": 60,\n"
         "  \"static_power_w\": {\"800\": {\"VCCINT\": 10},\n"
         "    \"850\": {\"VCCINT\": 11}, \"950\": {\"VCCINT\": 13}}}\n";
  // The stream above is a temporary, destroyed at the end of its statement. That flushes and
  // closes the file, so it is complete before the first run reads it.
  const std::string file = (dir.path() / "as_read.json").string();
  // At 0 C the command needs power at 805, 853 and 950 mV, while the file offers 800, 850 and 950.
  // Only 950 fits, because it gets no boost, so exactly 805 and 853 are reported as lacking.
  RUN run = sample(with({"savings", "--device", "hx4510", "--temperature", "0", "--power", file}, k_grade));
  EXPECT_EQ(run.exit_code, 2);
  // An empty stdout shows that the file is checked first; a report that broke off halfway would
  // leave its beginning here.
  EXPECT_EQ(run.out, "");
  // The place 2:3 is the key static_power_w itself: it stands on the second line of the file after
  // two spaces of indentation.
  EXPECT_EQ(run.err,
            "pdev: " + file +
                ":2:3: static_power_w: lacks static power at 805, 853 mV: it needs every one of the VID "
                "voltages after ITD boost (mV) of device hx4510, speed grade SG_2, power model PM_PRODUCTION "
                "at 0 C; choices: 805, 853, 950\n");
  // The same fault again, now as fields: a program can read the place, the key path and the
  // choices without taking the sentence apart.
  run = sample(
      with({"--json", "savings", "--device", "hx4510", "--temperature", "0", "--power", file}, k_grade));
  const nlohmann::json error = nlohmann::json::parse(run.out).at("error");
  EXPECT_EQ(error.at("type"), "input");
  EXPECT_EQ(error.at("kind"), "voltage");
  EXPECT_EQ(error.at("file"), file);
  EXPECT_EQ(error.at("line"), 2);
  EXPECT_EQ(error.at("column"), 3);
  EXPECT_EQ(error.at("key_path"), "static_power_w");
  // Three plain strings in braces become a JSON array. The voltages are strings here, as they are
  // keys in the power file, and not numbers.
  EXPECT_EQ(error.at("choices"), (nlohmann::json{"805", "853", "950"}));
}

// The overview shows every configuration with its dies, the default marked;
// --config narrows it to one.
TEST(PdevList, TheOverviewShowsEveryConfigurationWithItsDies) {
  // Both configurations contain die Z1801 but with different models, cat_r1 and cat_p1, so the
  // overview has to list dies under their configuration and not once for the family.
  RUN run = sample({"list"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.out,
                       "  configurations   helix_production, helix_prototype\n"
                       "  default          helix_production\n"))
      << run.out;
  EXPECT_TRUE(contains(run.out,
                       "  configuration helix_production (default)\n"
                       "    die Z1801      CATEGORY_MODEL_TYPE cat_r1\n"
                       "      topcells     TOP_EDGE, TOP_FABRIC\n"))
      << run.out;
  // The match runs on through the blank line to the first device. This shows that helix_prototype
  // has no second die and that the devices follow after the configurations, outside them.
  EXPECT_TRUE(contains(run.out,
                       "  configuration helix_prototype\n"
                       "    die Z1801      CATEGORY_MODEL_TYPE cat_p1\n"
                       "      topcells     TOP_FABRIC\n"
                       "      bumps        VCCAUX_BUMP, VCCINT_BUMP\n\n"
                       "  device hx2205"))
      << run.out;

  run = sample({"--json", "list"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("default_configuration"), "helix_production");
  const nlohmann::json& configurations = json.at("configurations");
  // An ASSERT, because the elements are read by index next; on a const json an index past the end
  // is undefined behaviour, not an exception.
  ASSERT_EQ(configurations.size(), 2u);
  EXPECT_EQ(configurations[0].at("name"), "helix_production");
  EXPECT_EQ(configurations[0].at("dies").size(), 2u);
  EXPECT_EQ(configurations[1].at("name"), "helix_prototype");
  ASSERT_EQ(configurations[1].at("dies").size(), 1u);
  EXPECT_EQ(configurations[1].at("dies")[0].at("model_ids"),
            (nlohmann::json{{"CATEGORY_MODEL_TYPE", "cat_p1"}}));
  // A single string in braces is still a list to nlohmann::json, so this is the array
  // ["TOP_FABRIC"] and not the bare string.
  EXPECT_EQ(configurations[1].at("dies")[0].at("topcells"), (nlohmann::json{"TOP_FABRIC"}));

  // Parses the output directly; as above, a refused command would make at() throw.
  json = nlohmann::json::parse(sample({"--json", "list", "--config", "helix_prototype"}).out);
  ASSERT_EQ(json.at("configurations").size(), 1u);
  EXPECT_EQ(json.at("configurations")[0].at("name"), "helix_prototype");
  // Narrowing the list does not change which configuration is the default: the prototype is shown,
  // the production one is still named.
  EXPECT_EQ(json.at("default_configuration"), "helix_production");
}

// Without a default file a family with several configurations has no
// default: the overview says so, and a question that names none is refused
// with the choices.
TEST(PdevList, SeveralConfigurationsWithoutADefault) {
  // Works on a copy because the next step deletes a file, which the tests on the sample database
  // still need.
  BROKEN_COPY copy;
  std::filesystem::remove(copy.file("helix/micro/default_configuration.json"));
  RUN run = copy.pdev({"list"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "  default          none (questions name one with --config)\n")) << run.out;
  // The mark "(default)" is looked for with its parentheses, as the word alone appears in the line
  // that says there is none.
  EXPECT_FALSE(contains(run.out, "(default)")) << run.out;
  // The key stays in the JSON with the value null. If it were left out, at() would throw, so a
  // reader can rely on finding it.
  EXPECT_TRUE(nlohmann::json::parse(copy.pdev({"--json", "list"}).out).at("default_configuration").is_null());
  // Three commands that each need one configuration and name none. Only the first list spells out
  // its type, which is enough for the others to be built as string vectors.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "dies"},
                                               {"model-names", "--die", "Z1801"},
                                               {"tree", "--die", "Z1801"}}) {
    run = copy.pdev(args);
    // Exit code 2, not 1: having no default is allowed, and the user can settle the question by
    // adding --config.
    EXPECT_EQ(run.exit_code, 2) << args[0];
    EXPECT_EQ(run.err,
              "pdev: the family helix has several model configurations and names no default in "
              "micro/default_configuration.json: name one; choices: helix_production, helix_prototype\n")
        << args[0];
  }
  // Naming the configuration is all it takes: the same question that was refused in the loop is
  // answered from the same copy.
  run = copy.pdev({"list", "dies", "--config", "helix_prototype"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Z1801\n");
}

// A default that names no configuration is broken data for every question
// that needs it, the overview among them; a question that names its
// configuration answers.
TEST(PdevList, ABadDefaultIsBrokenDataAtItsPlace) {
  BROKEN_COPY copy;
  // Replaces the default with a name that is close to helix_production but matches no
  // configuration, so the message can be checked for a suggestion as well.
  copy.write("helix/micro/default_configuration.json", "{\"DEFAULT_CONFIGURATION\": \"helix_prod\"}\n");
  // Column 27 is the value, not the key: one brace, the quoted key of 23 characters, a colon and a
  // space fill columns 1 to 26. The path is taken from the copy, as its folder is not known in
  // advance.
  const std::string expected =
      "pdev: broken data: " + copy.file("helix/micro/default_configuration.json") +
      ":1:27: DEFAULT_CONFIGURATION: the default configuration 'helix_prod' is not a "
      "model configuration of the family (configurations: helix_production, "
      "helix_prototype)\n";
  // The overview is included because it has to mark the default; in the test above, with the file
  // absent, the same command succeeded.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"list", "dies"}}) {
    const RUN run = copy.pdev(args);
    // The argument count tells the two cases apart in a failure message: 1 for list, 2 for list
    // dies.
    EXPECT_EQ(run.exit_code, 1) << args.size();
    // The error's line, then the check's finding for the same fault.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), expected);
    EXPECT_NE(run.err.find("did you mean helix_production?"), std::string::npos) << run.err;
  }
  // With --config the bad default is not needed, so the broken file does not stop the answer.
  const RUN named = copy.pdev({"list", "dies", "--config", "helix_production"});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.out, "Z1801\nZ1802\n");
}

TEST(PdevDataError, ExitsOneWithTheFileAndKeyPathAndNoCondition) {
  // One copy carries all three broken files. Each case below asks a command whose answer rests on
  // just one of them, so the faults do not hide each other.
  BROKEN_COPY copy;
  // The data lack SOM_CORRELATED_MAX_ES; the three tables that are there do not make up for it.
  copy.write("helix/ddb_helix_som_pwr.json",
             R"({"SOM": {"Z1801": {"SOM_SIMULATED_MAX": {"VCCINT_BUMP": {"SG_2": {"PM_PRODUCTION": 1.2}}},
                 "SOM_CORRELATED_MAX": {"VCCINT_BUMP": {"SG_2": {"PM_PRODUCTION": 0.9}}},
                 "SOM_MAX_TO_TYPICAL": {"SG_2": {"PM_PRODUCTION": 0.5}}}}})");
  // MOS_DEVICES is present but MOS_SUPPORTED is not, so whether the device can be used at all is
  // left unsaid.
  copy.write("helix/ddb_helix_mos_pwr.json", R"({"MOS": {"MOS_DEVICES": {"hx4510": 1}}})");
  // This file is valid JSON; the fault lies in the hierarchy, where PE_LOGIC is named below
  // PE_FABRIC but has nothing under it.
  copy.write(
      "helix/micro/Z1802/cat_r2.category.json",
      R"({"CATEGORY_DEFAULTS": {"PE_FABRIC": ""}, "CATEGORY_HIERARCHY": {"ROOT_CATEGORY": {"PE_FABRIC": ""},
                 "PE_FABRIC": {"PE_LOGIC": ""}, "PE_LOGIC": {}}})");
  struct CASE {
    const char* label;
    std::vector<std::string> args;
    std::string expected;
  };
  // A missing key has no place of its own, so the place given is that of an enclosing key that
  // exists. For the SOM file 1:10 is "Z1801", after the brace, "SOM", the colon, a space and the
  // next brace; for the MOS file 1:2 is "MOS". The category message gives the file without line
  // and column.
  for (const CASE& c :
       {CASE{"missing_scaler", with({"som", "--die", "Z1801", "--bump", "VCCINT_BUMP"}, k_grade),
             "pdev: broken data: " + copy.file("helix/ddb_helix_som_pwr.json") +
                 ":1:10: SOM/Z1801/SOM_CORRELATED_MAX_ES: the SOM scaler is missing or not a number\n"},
        CASE{"library_condition_hidden", with({"mos", "--device", "hx4510"}, k_grade),
             "pdev: broken data: " + copy.file("helix/ddb_helix_mos_pwr.json") +
                 ":1:2: MOS/MOS_SUPPORTED: the MOS data set does not say whether MOS is supported: the MOS "
                 "data set "
                 "has no MOS_SUPPORTED\n"},
        CASE{"library_sentence_shown",
             {"category", "--die", "Z1802", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"},
             "pdev: broken data: " + copy.file("helix/micro/Z1802/cat_r2.category.json") +
                 ": the category data of die model Z1802/cat_r2 do not parse: zNumber:Z1802 - Category "
                 "PE_LOGIC "
                 "has no subcategories or molecules under this category defined.\n"}}) {
    const RUN run = copy.pdev(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.label;
    // The error's own line first; the check's finding for it follows.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.expected) << c.label;
    // These fragments belong to C++ conditions. Finding one would mean that the text of a failed
    // check in the library had reached the user, in the first line or in the finding after it.
    EXPECT_FALSE(contains(run.err, "!=") || contains(run.err, "nullptr")) << c.label << ": " << run.err;
  }
}

}  // namespace

namespace {

// `pdev help` is --help, of the tool or of a command, and needs no database.
TEST(PdevHelp, IsTheHelpOfTheToolOrOfACommand) {
  // The path is meant not to exist, so a help command that opened the database would fail here.
  const std::vector<std::string> no_database = {"--db", "/nonexistent/pdev-db"};
  // Hides the with function above inside this test and works the other way round: it puts the
  // database option in front, because --db is an option of the tool and stands before the command.
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), no_database.begin(), no_database.end());
    return cli::pdev(args);
  };
  const cli::RUN help = with({"help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  // The reference is --help itself, run without --db. Comparing the two outputs keeps the test
  // valid when the help text changes.
  EXPECT_EQ(help.out, cli::pdev({"--help"}).out);
  // help is among the commands, so asking for help about help has to work like the others.
  for (const char* command : {"vid", "check", "help"}) {
    SCOPED_TRACE(command);
    const cli::RUN run = with({"help", command});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, cli::pdev({command, "--help"}).out);
  }
  // A wrong name is refused with exit code 2 even without a database, so the names of the commands
  // do not come from it.
  const cli::RUN unknown = with({"help", "vdi"});
  EXPECT_EQ(unknown.exit_code, 2);
  // The expected text stops after the first choice, so adding a command later in the list does not
  // break the test.
  EXPECT_TRUE(cli::contains(unknown.err, "'vdi' is not a command of pdev; did you mean vid? (choices: list,"))
      << unknown.err;
}

}  // namespace
