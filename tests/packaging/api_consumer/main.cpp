// Asks one question of each kind of the installed sample database through
// the installed question-level library only, and checks each answer and each
// kind of error against what the database holds.
//
//   pdev_api_consumer <installed sample database> <scratch folder>
#include <pdev/pdev.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Counts the checks that did not hold. A failed check does not stop the run, so one run reports
// them all, and main turns a count above zero into exit code 1.
int failures = 0;

// The do/while wrapper makes the macro one statement that takes a semicolon. The preprocessor
// splits arguments at commas outside parentheses, even inside braces, so a condition with a braced
// list needs parentheses of its own around the list.
#define EXPECT(condition)                                                       \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::cerr << __FILE__ << ":" << __LINE__ << ": not so: " #condition "\n"; \
      ++failures;                                                               \
    }                                                                           \
  } while (false)

// ERROR has to be named by the caller, while CALL is deduced. Only an ERROR is turned into its
// text; an exception of another type passes through to the caller.
template <class ERROR, class CALL>
std::string message_of(CALL call) {
  try {
    call();
  } catch (const ERROR& error) {
    return error.what();
  }
  return "(no error)";
}

// The expected values are the contents of the sample database, so a change to that data needs the
// same change here.
void ask_the_sample(const std::string& root) {
  const pdev::Database database(root);
  const pdev::Family helix = database.family("helix");

  // What the family holds.
  EXPECT(helix.dies() == (std::vector<std::string>{"Z1801", "Z1802"}));
  EXPECT(helix.devices() == (std::vector<std::string>{"hx2205", "hx3310", "hx4510"}));
  EXPECT(helix.attributes("Z1801", "TOP_FABRIC", "LUTRAM").at("LUT_MODE") ==
         (std::vector<std::string>{"RAM", "ROM", "SHIFT"}));

  // Categories.
  const pdev::CategoryPath& path = helix.category("Z1801", "TOP_FABRIC", "RAMB36", {{"RAM_MODE", "TDP"}});
  EXPECT(path.category.name == "PE_BLOCK_RAM" && path.category.user_name == "Block RAM");
  // The path runs from the outermost category to the molecule itself, so its four elements include
  // RAMB36.
  EXPECT(path.path.size() == 4 && path.path.front().name == "PE_FABRIC" && path.path.back().name == "RAMB36");
  EXPECT(helix.die_model("Z1801").category("TOP_FABRIC", "LUTRAM", {{"LUT_MODE", "SHIFT"}}).category.name ==
         "PE_LOGIC");
  const pdev::MoleculeCategories lutram = helix.molecule_categories("Z1801", "TOP_FABRIC", "LUTRAM");
  EXPECT(lutram.attribute_dependent && lutram.definitions.size() == 3 &&
         lutram.innermost_categories.size() == 2);
  EXPECT(helix.category_tree("Z1802").roots.at(0).children.at(1).category.name == "PE_CLOCKING");

  // Model configuration.
  EXPECT(helix.model_id("Z1801") == "cat_r1");
  EXPECT(helix.model_names("Z1801", "TOP_EDGE").supply_map == "edge_supply_r1");

  // VID, with the default voltage found from the data, and the savings.
  const pdev::VidTable table = helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION", 0.0f);
  // The question is asked at a temperature of 0.0, where ITD raises the default from 850 to 853
  // mV. The two differ, so a mix-up of the fields would show.
  EXPECT(table.default_voltage_mv == 850 && table.default_voltage_after_itd_mv == 853);
  EXPECT(table.voltages.size() == 3 && table.voltages[0].voltage_after_itd_mv == 805);
  const pdev::Savings savings =
      helix.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0f,
                    pdev::read_power_figures(root + "/helix/examples/hx4510_power_0c.json"));
  EXPECT(savings.vid_voltage_solved_mv == 950);
  // The savings are compared within a tolerance because they come out of floating-point
  // arithmetic, where an exact 16.0 is not certain.
  EXPECT(std::fabs(savings.vid_power_savings_w - 16.0) < 1e-9);
  EXPECT(savings.mos_power_savings_w > 0.0);

  // SOM, MOS, lifespan.
  EXPECT(helix.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION").leakage_typical ==
         (0.9f * 1.2f) * 0.5f);
  EXPECT(helix.mos_available("hx4510") && !helix.mos_available("hx2205", true));
  // The suffix matters in an exact comparison: 0.8f and 0.8 are different values once widened to
  // double.
  EXPECT(helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 850).correlation_factor == 0.8f);
  EXPECT(pdev::Family::reliability_lifespan().years == 11.4);

  // Rails, and the Tj max choice of a tree handed in.
  const pdev::RailAnswer rail = helix.rail("hx4510", "VCCAUX_PM", {{"BANK_1", "AUX_LDO_1"}, false});
  EXPECT(rail.die_rail == "VCCAUX_BUMP" && rail.regulator && rail.instance_based &&
         rail.instance_path_followed);
  const pdev::Tree tree = pdev::Tree::from_json(R"({"M": {"LUT6": {"TJ_100": 2, "DEFAULT": 1}}})", "tj.json");
  // The tree has no TJ_85 under M/LUT6, only TJ_100 and DEFAULT, so the choice falls back to
  // DEFAULT rather than to the other temperature.
  EXPECT(tree.tjmax_child({"M", "LUT6"}, "TJ_85").child == "DEFAULT");

  // Input errors name the choices and the closest one.
  EXPECT(message_of<pdev::InputError>([&] { helix.category("Z1803", "TOP_FABRIC", "LUT6"); }) ==
         "the model configuration helix_production has no die 'Z1803'; did you mean Z1801? (choices: Z1801, "
         "Z1802)");
  // The try is written out because the kind, the closest name and the choices are checked here,
  // not the message alone.
  try {
    helix.vid_table("hx4150", "SG_2", "PM_PRODUCTION");
    // A negated string literal is false, so reaching this line counts as a failure and prints the
    // text as the reason.
    EXPECT(!"answered for a device the family lacks");
  } catch (const pdev::InputError& error) {
    // hx4150 is hx4510 with two digits swapped. The three choices are the family's devices, as
    // checked above.
    EXPECT(error.kind() == pdev::InputKind::device && error.closest() == "hx4510" &&
           error.choices().size() == 3);
  }
  EXPECT(pdev::closest_match("PM_PROD", {"PM_PRELIMINARY", "PM_PRODUCTION"}) == "PM_PRODUCTION");
}

// Works on a copy, so the installed sample stays as it was. The folder devdb under scratch is
// deleted first, with whatever it holds.
void ask_a_broken_copy(const std::string& root, const std::string& scratch) {
  const std::string copy = scratch + "/devdb";
  // Leftovers of an earlier run must go first: without an overwrite option, the recursive copy
  // fails on a file that already exists.
  std::filesystem::remove_all(copy);
  std::filesystem::copy(root, copy, std::filesystem::copy_options::recursive);
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the database is opened. The new text has SOM_SIMULATED_MAX but no SOM_CORRELATED_MAX, which
  // the question below needs.
  std::ofstream(copy + "/helix/ddb_helix_som_pwr.json", std::ios::binary | std::ios::trunc)
      << R"({"SOM": {"Z1801": {"SOM_SIMULATED_MAX": {"VCCINT_BUMP": {"SG_2": {"PM_PRODUCTION": 1.2}}}}}})";
  const pdev::Database database(copy);
  // The file name is compared as an exact string, so the copy's path is made absolute and free of
  // links first.
  const std::string file = std::filesystem::canonical(copy).string() + "/helix/ddb_helix_som_pwr.json";
  // A data error names the file, its line and column, and the key path.
  try {
    database.family("helix").som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION");
    EXPECT(!"answered from a broken data set");
  } catch (const pdev::DataError& error) {
    EXPECT(error.location().file == file &&
           error.location().key_path == "SOM/Z1801/SOM_CORRELATED_MAX/VCCINT_BUMP/SG_2/PM_PRODUCTION");
    // Column 10 is where "Z1801" starts in the text written above, after the nine characters up to
    // the second opening brace. It is the last key of the path that the file still has.
    EXPECT(error.location().line == 1 && error.location().column == 10);
    EXPECT(std::string(error.what()) ==
           file + ":1:10: SOM/Z1801/SOM_CORRELATED_MAX/VCCINT_BUMP/SG_2/PM_PRODUCTION: " +
               "the SOM scaler is missing or not a number");
  }
  // A second database beside this one answers from its own files.
  const pdev::Database sample(root);
  // The broken copy is still open here, so a positive scaler shows that the two databases do not
  // share their SOM data.
  EXPECT(
      sample.family("helix").som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION").typical_to_maximum >
      0.0f);
  // A closed database answers nothing.
  pdev::Database closing(copy);
  closing.close();
  // Asking after close is a UsageError, not an InputError or a DataError. Only a part of its text
  // is checked.
  EXPECT(message_of<pdev::UsageError>([&] { closing.family("helix"); }).find("was closed") !=
         std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pdev_api_consumer <sample database> <scratch folder>\n";
    // Exit code 2 marks a wrong call, apart from 1 for a failed check or an unexpected error.
    return 2;
  }
  try {
    ask_the_sample(argv[1]);
    ask_a_broken_copy(argv[1], argv[2]);
  } catch (const pdev::Error& error) {
    // An error that no check expected ends the run here, so the questions after it are not asked.
    std::cerr << "unexpected error: " << error.what() << '\n';
    return 1;
  }
  if (failures == 0) std::cout << "every question answered as the sample database says\n";
  return failures == 0 ? 0 : 1;
}
