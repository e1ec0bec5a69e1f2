// pdev::diff between versions of the sample database, each open in its own
// Database in this one process.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/api/api_fixture.h"
#include "tests/support/next_version.h"

namespace {

// A change as the tests name it: "changed som_scalers Z1801/VCCINT_BUMP/SG_1/PM_PRODUCTION".
std::string named(const pdev::DiffChange& change) {
  std::string key;
  // Joins the parts of the key with slashes. A change whose key has no parts ends in a blank, as
  // in "changed default_configuration ".
  for (const std::string& name : change.key) key += (key.empty() ? "" : "/") + name;
  return std::string(pdev::to_string(change.kind)) + " " + pdev::to_identifier(change.subject) + " " + key;
}

// Keeps the order of the changes, so comparing the result with a list checks the order as well as
// the content.
std::vector<std::string> named(const pdev::FamilyDiff& diff) {
  std::vector<std::string> names;
  for (const pdev::DiffChange& change : diff.changes) names.push_back(named(change));
  return names;
}

pdev::FamilyDiff diff_of(const std::string& old_root, const std::string& new_root,
                         const pdev::DiffOptions& options = {}) {
  // Both Database objects are temporaries with their own root, so nothing one has loaded may leak
  // into the answers of the other.
  return pdev::diff(pdev::Database(old_root).family("helix"), pdev::Database(new_root).family("helix"),
                    options);
}

// The sample and its next version (tests/support/next_version.h).
class NextVersion : public ::testing::Test {
 protected:
  // The copy is a member and so exists before this body edits it. Googletest builds a new fixture
  // for each test, which gives each test its own next version.
  NextVersion() { next_version::make(m_next.root()); }
  std::string next() const { return m_next.root(); }

 private:
  SAMPLE_COPY m_next;
};

// Two bumps, two speed grades and two power models make eight entries, all of Z1801; the order is
// that of the names.
const std::vector<std::string> k_som_changes = {
    "changed som_scalers Z1801/VCCAUX_BUMP/SG_1/PM_PRELIMINARY",
    "changed som_scalers Z1801/VCCAUX_BUMP/SG_1/PM_PRODUCTION",
    "changed som_scalers Z1801/VCCAUX_BUMP/SG_2/PM_PRELIMINARY",
    "changed som_scalers Z1801/VCCAUX_BUMP/SG_2/PM_PRODUCTION",
    "changed som_scalers Z1801/VCCINT_BUMP/SG_1/PM_PRELIMINARY",
    "changed som_scalers Z1801/VCCINT_BUMP/SG_1/PM_PRODUCTION",
    "changed som_scalers Z1801/VCCINT_BUMP/SG_2/PM_PRELIMINARY",
    "changed som_scalers Z1801/VCCINT_BUMP/SG_2/PM_PRODUCTION",
};

// All differences between the sample and its next version: one device, two paths and eight SOM
// entries, eleven in all. Going back, the device is "removed" while the rest stay "changed", so
// the first word is the one part that varies.
std::vector<std::string> next_version_changes(const std::string& added) {
  std::vector<std::string> names = {
      added + " device hx3311",
      "changed category_path helix_production/Z1801/TOP_FABRIC/LUTRAM/LUT_MODE=RAM",
      "changed category_path helix_production/Z1801/TOP_FABRIC/LUTRAM/LUT_MODE=ROM",
  };
  names.insert(names.end(), k_som_changes.begin(), k_som_changes.end());
  return names;
}

TEST_F(NextVersion, NamesExactlyItsEditsInOrder) {
  const pdev::FamilyDiff diff = diff_of(k_sample_db, next());
  EXPECT_FALSE(diff.equal());
  EXPECT_EQ(named(diff), next_version_changes("added"));

  const pdev::DiffChange& device = diff.changes[0];
  EXPECT_TRUE(device.before.empty() && device.after.empty()) << "an item has no text";
  const pdev::DiffChange& path = diff.changes[1];
  EXPECT_EQ(path.before, "PE_FABRIC > PE_MEMORY > PE_DIST_RAM > LUTRAM");
  EXPECT_EQ(path.after, "PE_FABRIC > PE_MEMORY > PE_LUT_MEMORY > LUTRAM");
  // A path is text, so there is no number to measure the change by.
  EXPECT_FALSE(path.largest_relative_change);
  EXPECT_EQ(path.attributes, (pdev::Attributes{{"LUT_MODE", "RAM"}}));
  EXPECT_TRUE(device.attributes.empty());

  // Only the ES scaler moved: the values without ES stay, those with ES grow
  // by 1.12 / 1.1.
  for (std::size_t i = 3; i < diff.changes.size(); ++i) {
    const pdev::DiffChange& som = diff.changes[i];
    // Each side has two sets of three values, first those without ES and then those with it. The
    // count is asserted because the loop below indexes into both lists.
    ASSERT_EQ(som.before_values.size(), 6u) << som.before;
    ASSERT_EQ(som.after_values.size(), 6u) << som.after;
    for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(som.before_values[v], som.after_values[v]) << named(som);
    ASSERT_TRUE(som.largest_relative_change) << named(som);
    // The relative change is measured from the old value: 1.12 / 1.1 - 1 is about 0.01818. The
    // margin of 1e-6 allows for float rounding.
    EXPECT_NEAR(*som.largest_relative_change, 1.12 / 1.1 - 1.0, 1e-6) << named(som);
  }
}

TEST_F(NextVersion, ReverseDiffNamesTheInverses) {
  const pdev::FamilyDiff forward = diff_of(k_sample_db, next());
  const pdev::FamilyDiff reverse = diff_of(next(), k_sample_db);
  EXPECT_EQ(named(reverse), next_version_changes("removed"));
  ASSERT_EQ(reverse.changes.size(), forward.changes.size());
  // Starts at 1 because entry 0 is the device, which has no text on either side and whose change
  // of kind is covered by the list above.
  for (std::size_t i = 1; i < forward.changes.size(); ++i) {
    EXPECT_EQ(reverse.changes[i].before, forward.changes[i].after) << named(forward.changes[i]);
    EXPECT_EQ(reverse.changes[i].after, forward.changes[i].before) << named(forward.changes[i]);
    EXPECT_EQ(reverse.changes[i].before_values, forward.changes[i].after_values);
    EXPECT_EQ(reverse.changes[i].after_values, forward.changes[i].before_values);
  }
}

TEST_F(NextVersion, ToleranceDecidesWhetherFloatsDiffer) {
  // The ES scalers grow by 1.12 / 1.1, a difference of 1.786% of the larger
  // value (the tolerance is symmetric: the reverse diff agrees); names and
  // paths differ at any tolerance.
  const struct {
    // The limit lies at 0.02 / 1.12, about 0.01786, so 0.0178 still reports the scalers and 0.0179
    // does not. This is not the 0.01818 of largest_relative_change, which divides by the old value
    // instead of the larger one.
    double tolerance;
    bool som_changed;
  } cases[] = {{0.0, true}, {1e-6, true}, {0.0178, true}, {0.0179, false}, {0.5, false}};
  for (const auto& c : cases) {
    pdev::DiffOptions options;
    options.tolerance = c.tolerance;
    std::vector<std::string> expected = next_version_changes("added");
    // Keeps the device and the two paths, which come first, and drops the eight SOM entries.
    if (!c.som_changed) expected.resize(3);
    EXPECT_EQ(named(diff_of(k_sample_db, next(), options)), expected) << "tolerance " << c.tolerance;
  }
}

TEST(FamilyDiff, OfADatabaseWithItselfIsEmpty) {
  const pdev::Database database(k_sample_db);
  const pdev::FamilyDiff same_handle = pdev::diff(database.family("helix"), database.family("helix"));
  EXPECT_TRUE(same_handle.equal());
  // An empty diff proves something only if questions were asked, so a count of zero has to fail.
  EXPECT_GT(same_handle.questions, 0u);
  const pdev::FamilyDiff two_databases = diff_of(k_sample_db, k_sample_db);
  // The message is built only when the expectation fails, so front() is not called on the empty
  // list of a passing run.
  EXPECT_TRUE(two_databases.equal()) << named(two_databases).front();
  EXPECT_EQ(two_databases.questions, same_handle.questions);
}

// One edit of the sample each, and what the diff of the sample with it names.
TEST(FamilyDiff, NamesWhatEachEditChanges) {
  // The number of changes follows from how many answers an edit reaches. The enable value of
  // hx2205 counts for each of its two grades with two power models, so one digit gives four
  // changes. Taking out ROM gives two, the attribute value and the path placed by it, while a
  // renamed die gives one removal and one addition.
  const struct {
    const char* file;
    std::vector<std::pair<std::string, std::string>> edits;  // (from, to), each once
    std::vector<std::string> changes;
  } cases[] = {
      // A die gone is one change: nothing under it is listed.
      {"helix/micro/model/helix_production.json",
       {{"\"Z1801\": {", "\"Z1899\": {"}},
       {"removed die helix_production/Z1801", "added die helix_production/Z1899"}},
      // TOP_EDGE stays (its category data list it) but has no model names.
      {"helix/micro/model/helix_production.json",
       {{",\n    \"TOP_EDGE\": {\"STATIC_MODEL\": \"edge_static_r1\", "
         "\"DYNAMIC_MODEL\": \"edge_dynamic_r1\", \"SUPPLY_MAP\": \"edge_supply_r1\"}",
         ""}},
       {"removed model_names helix_production/Z1801/TOP_EDGE"}},
      {"helix/micro/model/helix_production.json",
       {{"\"fabric_static_r2\"", "\"fabric_static_r3\""}},
       {"changed model_names helix_production/Z1802/TOP_FABRIC"}},
      {"helix/micro/default_configuration.json",
       {{"helix_production", "helix_prototype"}},
       {"changed default_configuration "}},
      {"helix/micro/Z1801/cat_r1.category.json",
       {{"\"RAM\": \"\", \"ROM\": \"\"", "\"RAM\": \"\""}},
       {"removed attribute_value helix_production/Z1801/TOP_FABRIC/LUTRAM/LUT_MODE=ROM",
        "removed category_path helix_production/Z1801/TOP_FABRIC/LUTRAM/LUT_MODE=ROM"}},
      {"helix/ddb_helix_vid_pwr.json",
       {{"\"PM_PRODUCTION\": {\"800MV\": 0.9,", "\"PM_PRODUCTION\": {\"800MV\": 0.91,"}},
       {"changed vid_table hx4510/SG_2/PM_PRODUCTION"}},
      {"helix/ddb_helix_mos_pwr.json",
       {{"\"hx2205\": 0", "\"hx2205\": 1"}},
       {"changed mos_factors hx2205/SG_1/PM_PRELIMINARY", "changed mos_factors hx2205/SG_1/PM_PRODUCTION",
        "changed mos_factors hx2205/SG_2/PM_PRELIMINARY", "changed mos_factors hx2205/SG_2/PM_PRODUCTION"}},
      {"helix/supply/hx3310_supply.json",
       {{"\"REGULATOR\": 0", "\"REGULATOR\": 1"}},
       {"changed rail_answer hx3310/VCCAUX_PM"}},
      // PE_IO, a root, moved under PE_FABRIC: the paths of its plain
      // molecules, placed by the molecule alone.
      {"helix/micro/Z1801/cat_r1.category.json",
       {{"\"CATEGORY_DEFAULTS\": {\"PE_FABRIC\": \"\", \"PE_IO\": \"\"}",
         "\"CATEGORY_DEFAULTS\": {\"PE_FABRIC\": \"\"}"},
        {"\"ROOT_CATEGORY\": {\"PE_FABRIC\": \"\", \"PE_IO\": \"\"}",
         "\"ROOT_CATEGORY\": {\"PE_FABRIC\": \"\"}"},
        {"\"PE_CLOCKING\": \"\"}", "\"PE_CLOCKING\": \"\", \"PE_IO\": \"\"}"}},
       {"changed category_path helix_production/Z1801/TOP_EDGE/HPIO",
        "changed category_path helix_production/Z1801/TOP_EDGE/XPIO"}},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps the edits of one from adding to the next.
    SAMPLE_COPY edited;
    std::string text = read_text(k_sample_db + "/" + c.file);
    // Each edit works on the text left by the one before, which lets the PE_IO case take a
    // category out of two places and put it in a third.
    for (const auto& [from, to] : c.edits) text = replaced(text, from, to);
    edited.write(c.file, text);
    EXPECT_EQ(named(diff_of(k_sample_db, edited.root())), c.changes) << c.file << ": " << c.edits[0].first;
  }
}

// The text of `file` of the sample up to `from`, then `end`.
std::string cut(const std::string& file, const std::string& from, const std::string& end) {
  const std::string text = read_text(k_sample_db + "/" + file);
  const std::size_t at = text.find(from);
  // Throws when the mark is not in the sample, so a changed sample file cannot turn the edit into
  // one that does something else unnoticed.
  if (at == std::string::npos) throw std::logic_error("no " + from + " in " + file);
  return text.substr(0, at) + end;
}

TEST(FamilyDiff, ADieGoneStandsForItsSomDataToo) {
  SAMPLE_COPY edited;
  // Everything after the mark is dropped, so Z1802 has to be the last entry, and the new end has
  // to close what is still open: one object here, two in the SOM file below.
  edited.write("helix/micro/model/helix_production.json",
               cut("helix/micro/model/helix_production.json", ",\n  \"Z1802\": {", "\n}\n"));
  edited.write("helix/ddb_helix_som_pwr.json",
               cut("helix/ddb_helix_som_pwr.json", ",\n    \"Z1802\": {", "\n  }\n}\n"));
  // The SOM entries of Z1802 are gone as well, but the one removed die covers them.
  EXPECT_EQ(named(diff_of(k_sample_db, edited.root())),
            std::vector<std::string>{"removed die helix_production/Z1802"});
}

TEST(FamilyDiff, AttributeValuesAndCombinationsComeAsAttributes) {
  SAMPLE_COPY edited;
  const std::string file = "helix/micro/Z1801/cat_r1.category.json";
  // DSP58 under INT8 loses CASCADE=OFF.
  edited.write(file, replaced(read_text(k_sample_db + "/" + file),
                              "\"INT8\": {\"CASCADE\": {\"ON\": \"\", \"OFF\": \"\"}}",
                              "\"INT8\": {\"CASCADE\": {\"ON\": \"\"}}"));
  // The combination is written sorted by attribute name, CASCADE before DSP_MODE. No
  // attribute_value change is expected with it, unlike for LUT_MODE=ROM below, where the value
  // itself goes.
  const pdev::FamilyDiff diff = diff_of(k_sample_db, edited.root());
  ASSERT_EQ(named(diff),
            std::vector<std::string>{
                "removed category_path helix_production/Z1801/TOP_FABRIC/DSP58/CASCADE=OFF,DSP_MODE=INT8"});
  EXPECT_EQ(diff.changes[0].attributes, (pdev::Attributes{{"CASCADE", "OFF"}, {"DSP_MODE", "INT8"}}));

  SAMPLE_COPY fewer;
  fewer.write(file,
              replaced(read_text(k_sample_db + "/" + file), "\"RAM\": \"\", \"ROM\": \"\"", "\"RAM\": \"\""));
  const pdev::FamilyDiff value_gone = diff_of(k_sample_db, fewer.root());
  // The size is asserted first because the next lines index into the list; the attribute value
  // comes before the path that used it.
  ASSERT_EQ(value_gone.changes.size(), 2u) << named(value_gone).front();
  EXPECT_EQ(value_gone.changes[0].subject, pdev::DiffSubject::attribute_value);
  EXPECT_EQ(value_gone.changes[0].attributes, (pdev::Attributes{{"LUT_MODE", "ROM"}}));
}

TEST(FamilyDiff, ASupplyTreeGoneIsItsRailsGone) {
  SAMPLE_COPY edited;
  // A missing supply file counts as a device without rails, not as an error, so each rail is
  // listed as removed and the device itself stays.
  std::filesystem::remove(edited.root() + "/helix/supply/hx2205_supply.json");
  EXPECT_EQ(named(diff_of(k_sample_db, edited.root())),
            (std::vector<std::string>{"removed rail hx2205/VCCAUX_PM", "removed rail hx2205/VCCINT_PM"}));
}

TEST(FamilyDiff, AVidScalerChangeGivesItsLargestRelativeChange) {
  SAMPLE_COPY edited;
  const std::string file = "helix/ddb_helix_vid_pwr.json";
  // hx2205 SG_1 PM_PRODUCTION: 780MV 0.93 -> 0.95, the only scaler that moves
  // (25 C is above the device's ITD temperature cutoff: nothing is boosted).
  edited.write(file, replaced(read_text(k_sample_db + "/" + file), "{\"780MV\": 0.93,", "{\"780MV\": 0.95,"));
  const pdev::FamilyDiff diff = diff_of(k_sample_db, edited.root());
  ASSERT_EQ(named(diff), std::vector<std::string>{"changed vid_table hx2205/SG_1/PM_PRODUCTION"});
  ASSERT_TRUE(diff.changes[0].largest_relative_change);
  // Measured from the old scaler: 0.95 / 0.93 - 1 is about 0.0215. The scalers that did not move
  // give 0, so this is the largest.
  EXPECT_NEAR(*diff.changes[0].largest_relative_change, 0.95 / 0.93 - 1.0, 1e-6);
}

TEST(FamilyDiff, RefusesOptionsItCannotCompareWith) {
  // The same family stands on both sides, so the data cannot cause an error and any InputError
  // comes from the options.
  const pdev::Family family = pdev::Database(k_sample_db).family("helix");
  const struct {
    double tolerance;
    float temperature_c;
  } cases[] = {{-0.1, 25.0f},
               {std::numeric_limits<double>::quiet_NaN(), 25.0f},
               {std::numeric_limits<double>::infinity(), 25.0f},
               {0.0, 2000.0f},
               {0.0, -300.0f}};
  // Each case has one bad option beside an acceptable one. NaN needs its own case because it
  // compares false with any number, so a test for negative values alone would let it through.
  for (const auto& c : cases) {
    pdev::DiffOptions options;
    options.tolerance = c.tolerance;
    options.temperature_c = c.temperature_c;
    try {
      pdev::diff(family, family, options);
      ADD_FAILURE() << "no InputError for tolerance " << c.tolerance << ", temperature " << c.temperature_c;
    } catch (const pdev::InputError& error) {
      EXPECT_EQ(error.kind(), pdev::InputKind::value) << error.what();
    }
  }
}

TEST(FamilyDiff, ABrokenDieModelIsADataErrorNotARemoval) {
  SAMPLE_COPY broken;
  // The text ends after the colon, so the file exists but is not complete JSON.
  broken.write("helix/micro/Z1802/cat_r2.category.json", "{\"CATEGORY_HIERARCHY\": ");
  // The broken side is tried as the new and as the old one. Were the fault taken for absence, the
  // first would report Z1802 as removed and the second as added.
  for (bool broken_is_new : {true, false}) {
    try {
      broken_is_new ? diff_of(k_sample_db, broken.root()) : diff_of(broken.root(), k_sample_db);
      ADD_FAILURE() << "no DataError";
    } catch (const pdev::DataError& error) {
      EXPECT_NE(error.location().file.find("cat_r2.category.json"), std::string::npos) << error.what();
    }
  }
}

TEST(FamilyDiff, EverySubjectHasWordsAndAnIdentifierOfItsOwn) {
  std::set<std::string> identifiers;
  // Relies on the subjects being numbered from 0 without gaps and on rail_answer being the last. A
  // subject added after it is not covered until this bound moves, here and in the schema test
  // below.
  for (int i = 0; i <= static_cast<int>(pdev::DiffSubject::rail_answer); ++i) {
    const auto subject = static_cast<pdev::DiffSubject>(i);
    // insert() gives false in second when the identifier is already in the set, which is how two
    // subjects sharing one are found.
    EXPECT_TRUE(identifiers.insert(pdev::to_identifier(subject)).second) << pdev::to_identifier(subject);
    EXPECT_NE(std::string(pdev::to_string(subject)), "") << i;
    EXPECT_NE(std::string(pdev::to_plural(subject)), "") << i;
  }
  EXPECT_STREQ(pdev::to_plural(pdev::DiffSubject::category_path), "category paths");
}

TEST(FamilyDiff, TheToolsOutputSchemaNamesEverySubjectInOrder) {
  // The schema is read from the source tree, not from the sample database, so PDEV_SOURCE_DIR has
  // to point at the tree where the test runs.
  const nlohmann::json schema =
      nlohmann::json::parse(read_text(std::string(PDEV_SOURCE_DIR) + "/docs/schema/diff.schema.json"));
  std::vector<std::string> identifiers;
  for (int i = 0; i <= static_cast<int>(pdev::DiffSubject::rail_answer); ++i)
    identifiers.push_back(pdev::to_identifier(static_cast<pdev::DiffSubject>(i)));
  // Comparing lists and not sets makes the order count: a new subject has to enter the schema's
  // enum at the same position as in DiffSubject.
  EXPECT_EQ(schema["properties"]["changes"]["items"]["properties"]["subject"]["enum"]
                .get<std::vector<std::string>>(),
            identifiers);
}

}  // namespace
