// Valid data that is hostile in size: a category hierarchy 100,000 levels
// deep and names of 50 KB. Every door of the tool answers or says what is
// wrong, in bounded time: none may recurse per level or per character.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/chain_die_model.h"
#include "tests/tools/cli_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace chain = chain_die_model;
using cli::contains;
using cli::RUN;

// A run of the tool that must end well within the tests' time.
RUN timed(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  RUN run = cli::pdev(args);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Generous, for sanitizer builds on two cores: work quadratic in these
  // sizes takes many minutes.
#if defined(PDEV_SANITIZED_BUILD)
  constexpr double k_bound_s = 90.0;
#else
  constexpr double k_bound_s = 30.0;
#endif
  EXPECT_LT(seconds, k_bound_s) << "pdev took " << seconds << " s";
  return run;
}

// The sample database with the chain die model of `depth` categories.
class CHAIN_COPY {
 public:
  explicit CHAIN_COPY(int depth) : m_root(m_dir.path() / "devdb") {
    fs::copy(cli::k_sample_db, m_root, fs::copy_options::recursive);
    chain::add(m_root, depth);
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    more.insert(more.begin(), {"--db", m_root.string()});
    return more;
  }

 private:
  cli::TEMP_DIR m_dir;
  fs::path m_root;
};

class DeepHierarchy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_deepest_tree = std::make_unique<CHAIN_COPY>(256);
    s_deep = std::make_unique<CHAIN_COPY>(100000);
  }
  static void TearDownTestSuite() {
    s_deepest_tree.reset();
    s_deep.reset();
  }
  // Exactly as deep as a category tree may be (pdev::max_category_tree_depth).
  static std::unique_ptr<CHAIN_COPY> s_deepest_tree;
  static std::unique_ptr<CHAIN_COPY> s_deep;  // 100,000 levels
};
std::unique_ptr<CHAIN_COPY> DeepHierarchy::s_deepest_tree;
std::unique_ptr<CHAIN_COPY> DeepHierarchy::s_deep;

const std::string k_too_deep =
    "the category hierarchy of die model ZCHAIN/chain_r1 is deeper than the 256 levels a "
    "category tree may have: category CHAIN_257 lies at level 257";

TEST_F(DeepHierarchy, EveryTreeFormatRefusesWithTheBound) {
  struct CASE {
    const char* name;
    std::vector<std::string> args;
  };
  for (const CASE& c : {CASE{"text", {"tree", "--die", "ZCHAIN"}},
                        CASE{"dot", {"tree", "--die", "ZCHAIN", "--format", "dot"}},
                        CASE{"json", {"--json", "tree", "--die", "ZCHAIN"}}}) {
    SCOPED_TRACE(c.name);
    const RUN run = timed(s_deep->args(c.args));
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, k_too_deep)) << run.err;
    if (std::string(c.name) == "json") {
      const nlohmann::json error = nlohmann::json::parse(run.out).at("error");
      EXPECT_EQ(error.at("type"), "data");
      EXPECT_EQ(error.at("reason"), k_too_deep);
      EXPECT_EQ(error.at("key_path"), "CATEGORY_HIERARCHY/CHAIN_257");
      EXPECT_GT(error.at("line").get<int>(), 0);
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST_F(DeepHierarchy, TreeAsDeepAsTheBoundIsWrittenInEveryFormat) {
  const std::string deepest = chain::category(256);
  RUN run = timed(s_deepest_tree->args({"tree", "--die", "ZCHAIN"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\n" + std::string(2 * 255 + 2, ' ') + deepest + "  Level 256\n")) << run.out;
  EXPECT_TRUE(contains(run.out, std::string(2 * 255 + 4, ' ') + "- CHAIN_MOLECULE  (TOP_FABRIC)\n"));

  run = timed(s_deepest_tree->args({"tree", "--die", "ZCHAIN", "--format", "dot"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "  \"CHAIN_255\" -> \"CHAIN_256\";\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "  \"CHAIN_256\" -> \"CHAIN_256/CHAIN_MOLECULE\";\n"));
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");

  run = timed(s_deepest_tree->args({"--json", "tree", "--die", "ZCHAIN"}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::ordered_json tree = nlohmann::ordered_json::parse(run.out);
  const nlohmann::ordered_json* node = &tree.at("categories").at(0);
  for (int level = 1; level < 256; ++level) {
    ASSERT_EQ(node->at("name"), chain::category(level));
    ASSERT_EQ(node->at("children").size(), 1u);
    node = &node->at("children").at(0);
  }
  EXPECT_EQ(node->at("name"), deepest);
  EXPECT_TRUE(node->at("children").empty());
  EXPECT_EQ(node->at("molecules").at(0).at("name"), "CHAIN_MOLECULE");
  // Written as print_json writes every other document.
  EXPECT_EQ(run.out, tree.dump(2) + "\n");
}

// The report's page nests a category per level as deep as the tree goes,
// and for a hierarchy beyond the bound it still writes the page, showing
// the error where the hierarchies would be.
TEST_F(DeepHierarchy, ReportPageNestsToTheBoundAndShowsTheErrorBeyondIt) {
  const cli::TEMP_DIR out;
  const std::string page = (out.path() / "page.html").string();
  RUN run = timed(s_deepest_tree->args({"report", "--output", page}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string html = cli::read_file(page);
  const std::size_t chain = html.find("data-die=\"ZCHAIN\"");
  ASSERT_NE(chain, std::string::npos);
  const std::size_t end = html.find("</div>\n", html.find("<div class=\"tree\">", chain));
  std::size_t levels = 0;
  for (std::size_t at = html.find("<details class=\"node\"", chain); at < end;
       at = html.find("<details class=\"node\"", at + 1))
    ++levels;
  EXPECT_EQ(levels, 256u);
  EXPECT_TRUE(
      contains(html, chain::category(256) + "</span> Level 256 <span class=\"count\" data-direct=\"1\""));

  run = timed(s_deep->args({"report", "--output", page}));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(contains(run.err, "pdev: report: broken data in Category hierarchies: ")) << run.err;
  EXPECT_TRUE(contains(run.err, k_too_deep)) << run.err;
  html = cli::read_file(page);
  const std::size_t categories = html.find("<section id=\"categories\">");
  ASSERT_NE(categories, std::string::npos);
  EXPECT_LT(html.find("class=\"failure\"", categories), html.find("<section id=\"vid\">"));
  EXPECT_TRUE(contains(html, "data-device=\"hx4510\""));  // the other sections are there
}

// The check holds data to the same bound: what it passes, the tree answers.
TEST_F(DeepHierarchy, CheckFindsTheLevelBeyondTheBoundAndPassesTheBound) {
  RUN run = timed(s_deep->args({"check"}));
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out,
                       "error: CHAIN_257 lies at level 257 of the hierarchy; a hierarchy has at most 256 "
                       "levels\n  at CATEGORY_HIERARCHY/CHAIN_256/CHAIN_257\n"))
      << run.out.substr(0, 2000);

  run = timed(s_deep->args({"--json", "check"}));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  std::vector<std::string> errors;
  for (const nlohmann::json& finding : report.at("findings"))
    if (finding.at("severity") == "error") errors.push_back(finding.at("rule"));
  EXPECT_EQ(errors, std::vector<std::string>{"category.too-deep"});

  run = timed(s_deepest_tree->args({"--json", "check"}));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(nlohmann::json::parse(run.out).at("swept").get<bool>());
}

// A name of 50 KB in a model configuration is a finding like any other.
TEST(LongNames, CheckGivesAFindingInTextAndJson) {
  const std::string long_name(50000, 'A');
  struct CASE {
    const char* name;
    std::string member;  // added to the model configuration
    const char* rule;    // the first finding
    std::string message;
    int exit_code;
  };
  const std::vector<CASE> cases = {
      {"bad character at the end", "\"" + long_name + "!\": {}", "shape.name",
       long_name + "! is not a valid name for a die", 1},
      {"two dots in the middle",
       "\"" + long_name.substr(0, 25000) + ".." + long_name.substr(0, 25000) + "\": {}", "shape.name",
       " is not a valid name for a die", 1},
      // A valid name, but no file can have it as a folder's name: the die has
      // no category data the library could read.
      {"valid name", "\"" + long_name + "\": {\"" + long_name + "\": {\"CATEGORY_MODEL_TYPE\": \"cat_r1\"}}",
       "som.die-without-data", "die " + long_name + " has no SOM data", 1},
      {"model ID of 50 KB", "\"Z1803\": {\"Z1803\": {\"CATEGORY_MODEL_TYPE\": \"" + long_name + " \"}}",
       "shape.text", "a model ID must be a text of letters, digits", 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    cli::BROKEN_COPY copy;
    const std::string configuration = "helix/micro/model/helix_production.json";
    copy.write(configuration, chain::with_members(chain::read_text(copy.file(configuration)), c.member));
    RUN run = timed({"--db", copy.root(), "check"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out.substr(0, 500);
    run = timed({"--db", copy.root(), "--json", "check"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    const nlohmann::json findings = nlohmann::json::parse(run.out).at("findings");
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.at(0).at("rule"), c.rule);
    EXPECT_TRUE(contains(findings.at(0).at("message"), c.message))
        << findings.at(0).at("message").get<std::string>().substr(0, 200);
  }
}

}  // namespace

namespace {

// The sample database with die ZWIDE, whose root category has `wide` child
// categories listing one molecule each, and die ZVALUES, whose molecule
// VALUED has `values` values of one attribute (every name added to
// hier_categories.json). Work quadratic in either would not end in time.
// The files are written as text: building them as JSON objects costs more
// than the questions.
class WIDE_COPY {
 public:
  WIDE_COPY(int wide, int values) : m_root(m_dir.path() / "devdb") {
    fs::copy(cli::k_sample_db, m_root, fs::copy_options::recursive);
    std::string children, definitions,
        names =
            "\"WIDE_ROOT\": \"Wide root\",\n\"VALUES_ROOT\": \"Values root\",\n"
            "\"VALUED\": \"Valued\"";
    for (int i = 0; i < wide; ++i) {
      const std::string n = std::to_string(i);
      children += (i == 0 ? "" : ", ") + std::string("\"WIDE_C") + n + "\": \"\"";
      definitions +=
          ",\n\"WIDE_C" + n + "\": {\"LEAF_CATEGORY\": {\"TOP_FABRIC\": {\"WIDE_M" + n + "\": \"\"}}}";
      names += ",\n\"WIDE_C" + n + "\": \"C" + n + "\",\n\"WIDE_M" + n + "\": \"M" + n + "\"";
    }
    write("helix/micro/ZWIDE/wide_r1.category.json",
          "{\"CATEGORY_DEFAULTS\": {\"WIDE_ROOT\": \"\"}, \"CATEGORY_HIERARCHY\": {\"ROOT_CATEGORY\": "
          "{\"WIDE_ROOT\": \"\"},\n\"WIDE_ROOT\": {" +
              children + "}" + definitions + "}}\n");
    std::string value_list;
    for (int v = 0; v < values; ++v)
      value_list += (v == 0 ? "" : ", ") + std::string("\"V") + std::to_string(v) + "\": \"\"";
    write("helix/micro/ZVALUES/values_r1.category.json",
          "{\"CATEGORY_DEFAULTS\": {\"VALUES_ROOT\": \"\"}, \"CATEGORY_HIERARCHY\": {\"ROOT_CATEGORY\": "
          "{\"VALUES_ROOT\": \"\"},\n\"VALUES_ROOT\": {\"LEAF_CATEGORY\": {\"TOP_FABRIC\": {\"VALUED\": "
          "{\"MODE\": {" +
              value_list + "}}}}}}}\n");
    write("hier_categories.json",
          chain::with_members(chain::read_text(m_root / "hier_categories.json"), names));
    std::string dies;
    for (const auto& [die, model_id] :
         {std::pair<std::string, std::string>{"ZWIDE", "wide_r1"}, {"ZVALUES", "values_r1"}}) {
      dies +=
          (dies.empty() ? "" : ",\n") + std::string("\"") + die + "\": {\"" + die +
          "\": {\"CATEGORY_MODEL_TYPE\": \"" + model_id +
          "\"}, \"TOP_FABRIC\": {\"STATIC_MODEL\": \"s\", \"DYNAMIC_MODEL\": \"d\", \"SUPPLY_MAP\": \"m\"}}";
    }
    const fs::path configuration = m_root / "helix/micro/model/helix_production.json";
    write("helix/micro/model/helix_production.json",
          chain::with_members(chain::read_text(configuration), dies));
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    more.insert(more.begin(), {"--db", m_root.string()});
    return more;
  }

 private:
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((m_root / relative).parent_path());
    std::ofstream(m_root / relative, std::ios::binary) << text;
  }
  cli::TEMP_DIR m_dir;
  fs::path m_root;
};

#if defined(PDEV_SANITIZED_BUILD)
constexpr int k_wide = 20000, k_values = 40000;
#else
constexpr int k_wide = 100000, k_values = 200000;
#endif

TEST(WideData, EveryDoorOfTheToolAnswersInBoundedTime) {
  const WIDE_COPY copy(k_wide, k_values);
  const std::string last_category = "WIDE_C" + std::to_string(k_wide - 1);
  const std::string last_molecule = "WIDE_M" + std::to_string(k_wide - 1);
  const std::string last_value = "V" + std::to_string(k_values - 1);
  struct CASE {
    const char* name;
    std::vector<std::string> args;
    std::string expected;  // in the output
  };
  const std::vector<CASE> cases = {
      {"category of the last of the categories",
       {"category", "--die", "ZWIDE", "--topcell", "TOP_FABRIC", "--molecule", last_molecule},
       "category: " + last_category + " (C" + std::to_string(k_wide - 1) + ")"},
      {"category chosen among the values",
       {"category", "--die", "ZVALUES", "--topcell", "TOP_FABRIC", "--molecule", "VALUED", "--attr",
        "MODE=" + last_value},
       "category: VALUES_ROOT (Values root)"},
      {"tree as wide as the hierarchy",
       {"tree", "--die", "ZWIDE"},
       "    - " + last_molecule + "  (TOP_FABRIC)\n"},
      {"tree of every combination", {"tree", "--die", "ZVALUES"}, "{MODE=" + last_value + "}"},
      {"check", {"check"}, "sound"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const RUN run = timed(copy.args(c.args));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, c.expected)) << run.out.substr(0, 500);
  }
}

}  // namespace
