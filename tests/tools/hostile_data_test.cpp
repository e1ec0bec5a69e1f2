// Valid data that is hostile in size: a category hierarchy 100,000 levels
// deep and names of 50 KB. Every door of the tool answers or says what is
// wrong, in bounded time: none may recurse per level or per character.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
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
  EXPECT_LT(seconds, 10.0) << "pdev took " << seconds << " s";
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
      {"valid name", "\"" + long_name + "\": {\"" + long_name + "\": {\"CATEGORY_MODEL_TYPE\": \"cat_r1\"}}",
       "som.die-without-data", "die " + long_name + " has no SOM data", 0},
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
