// Every category question of a database, asked through every door: the
// manager (PE2 and the set form), the question-level library by names and
// by keys, and the sweep of `pdev check` (DieModel::for_each_question), and
// compared with the answer worked out from the JSON alone. The database is
// the sample one with a generated die model added (plain and
// attribute-dependent molecules, definitions split over categories, one
// molecule with more definitions than a choice compares in turn). The
// answers are written to PDEV_DOORS_DIR/answers.tsv, with the database, for
// the Python module's test of the same questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pdev/pdev.h"
#include "power/interfaces/msg.h"
#include "power/interfaces/pe.h"
#include "power/pdev/pdev_manager.h"
#include "tests/api/api_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One question and its answer: die, topcell, molecule, combination by name.
struct ANSWER {
  std::string die, topcell, molecule;
  std::map<std::string, std::string> attributes;
  std::vector<std::string> path;
  bool operator<(const ANSWER& o) const {
    return std::tie(die, topcell, molecule, attributes) <
           std::tie(o.die, o.topcell, o.molecule, o.attributes);
  }
};

std::vector<std::string> names(const pdev::CategoryPath& path) {
  std::vector<std::string> out;
  for (const pdev::Category& category : path.path) out.push_back(category.name);
  return out;
}

// A die model of `categories` leaves under two levels, listing molecules on
// two topcells; every fifth molecule is attribute dependent (MODE x WIDTH,
// its combinations split over two categories), and GM_WIDE has twelve
// values of one attribute.
json generated_die_model(std::set<std::string>& hierarchy_names) {
  json hierarchy = json::object();
  hierarchy["ROOT_CATEGORY"] = {{"G_ROOT", ""}};
  hierarchy["G_ROOT"] = {{"G_A", ""}, {"G_B", ""}};
  const std::vector<std::string> leaves = {"G_A1", "G_A2", "G_B1"};
  hierarchy["G_A"] = {{"G_A1", ""}, {"G_A2", ""}};
  hierarchy["G_B"] = {{"G_B1", ""}};
  for (const char* name : {"G_ROOT", "G_A", "G_B", "G_A1", "G_A2", "G_B1"}) hierarchy_names.insert(name);
  std::map<std::string, json> listings;  // leaf -> topcell -> molecules
  for (const std::string& leaf : leaves) listings[leaf] = json::object();
  for (int m = 0; m < 40; ++m) {
    const std::string molecule = "GM_" + std::to_string(m);
    hierarchy_names.insert(molecule);
    for (const char* topcell : {"TOP_FABRIC", "TOP_EDGE"}) {
      const std::string& first = leaves[(m + (topcell[4] == 'E')) % leaves.size()];
      const std::string& second = leaves[(m + 1 + (topcell[4] == 'E')) % leaves.size()];
      if (m % 5 == 0) {
        listings[first][topcell][molecule] = {{"MODE", {{"SDP", {{"WIDTH", {{"W18", ""}, {"W36", ""}}}}}}}};
        listings[second][topcell][molecule] = {{"MODE", {{"TDP", {{"WIDTH", {{"W18", ""}, {"W36", ""}}}}}}}};
      } else {
        listings[first][topcell][molecule] = "";
      }
    }
  }
  json wide = json::object();
  for (int v = 0; v < 12; ++v) wide["V" + std::to_string(v)] = "";
  listings["G_A1"]["TOP_FABRIC"]["GM_WIDE"] = {{"LANES", wide}};
  hierarchy_names.insert("GM_WIDE");
  for (auto& [leaf, topcells] : listings) hierarchy[leaf]["LEAF_CATEGORY"] = topcells;
  return {{"CATEGORY_DEFAULTS", {{"G_ROOT", ""}}}, {"CATEGORY_HIERARCHY", hierarchy}};
}

// The answers that the category data of one die model give, read from the
// JSON alone.
void expected_answers(const std::string& die, const json& data, std::set<ANSWER>& out) {
  const json& hierarchy = data.at("CATEGORY_HIERARCHY");
  std::map<std::string, std::string> parent;
  for (const auto& [category, body] : hierarchy.items()) {
    if (category == "ROOT_CATEGORY") continue;
    for (const auto& [child, unused] : body.items()) {
      if (child != "LEAF_CATEGORY") parent[child] = category;
    }
  }
  for (const auto& [category, body] : hierarchy.items()) {
    if (category == "ROOT_CATEGORY" || !body.contains("LEAF_CATEGORY")) continue;
    std::vector<std::string> chain;
    for (std::string c = category;; c = parent.at(c)) {
      chain.insert(chain.begin(), c);
      if (parent.count(c) == 0) break;
    }
    for (const auto& [topcell, molecules] : body.at("LEAF_CATEGORY").items()) {
      for (const auto& [molecule, tree] : molecules.items()) {
        std::vector<std::string> path = chain;
        path.push_back(molecule);
        if (!tree.is_object()) {
          out.insert({die, topcell, molecule, {}, path});
          continue;
        }
        // Attribute, value, attribute, value ... down to each leaf.
        std::vector<std::pair<const json*, std::map<std::string, std::string>>> stack{{&tree, {}}};
        while (!stack.empty()) {
          auto [node, combination] = stack.back();
          stack.pop_back();
          const auto attribute = node->begin();
          for (const auto& [value, below] : attribute.value().items()) {
            auto more = combination;
            more[attribute.key()] = value;
            if (below.is_object()) {
              stack.push_back({&below, more});
            } else {
              out.insert({die, topcell, molecule, more, path});
            }
          }
        }
      }
    }
  }
}

class CategoryDoorsTest : public ::testing::Test {
 protected:
  static fs::path doors_dir() { return fs::path(PDEV_DOORS_DIR); }

  // The sample database with the generated die model ZGEN, in PDEV_DOORS_DIR/devdb.
  static std::string write_database(std::set<ANSWER>& expected) {
    const fs::path root = doors_dir() / "devdb";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(k_sample_db, root, fs::copy_options::recursive);
    std::set<std::string> new_names;
    const json generated = generated_die_model(new_names);
    fs::create_directories(root / "helix/micro/ZGEN");
    std::ofstream(root / "helix/micro/ZGEN/gen_r1.category.json") << generated.dump(1);
    json configuration = json::parse(std::ifstream(root / "helix/micro/model/helix_production.json"));
    configuration["ZGEN"] = {{"ZGEN", {{"CATEGORY_MODEL_TYPE", "gen_r1"}}}};
    std::ofstream(root / "helix/micro/model/helix_production.json") << configuration.dump(1);
    json categories = json::parse(std::ifstream(root / "hier_categories.json"));
    for (const std::string& name : new_names) categories[name] = "User name of " + name;
    std::ofstream(root / "hier_categories.json") << categories.dump(1);
    for (const auto& [die, model_id] : std::vector<std::pair<std::string, std::string>>{
             {"Z1801", "cat_r1"}, {"Z1802", "cat_r2"}, {"ZGEN", "gen_r1"}}) {
      expected_answers(die,
                       json::parse(std::ifstream(root / "helix/micro" / die / (model_id + ".category.json"))),
                       expected);
    }
    return root.string();
  }
};

TEST_F(CategoryDoorsTest, EveryDoorGivesTheAnswerOfTheData) {
  std::set<ANSWER> expected;
  const std::string root = write_database(expected);
  pdev::Database database(root);
  pdev::Family family = database.family("helix");
  // The manager reads the process-wide database, which a Database leaves alone.
  utn_open_device_database(root);
  PDEV_MANAGER manager("helix");
  const std::string configuration = family.configurations().front();

  std::set<ANSWER> swept;
  std::size_t wide_questions = 0;
  for (const std::string& die : family.dies()) {
    const pdev::DieModel die_model = family.die_model(die);
    const UTN_MICRO_TNODES_ENUM die_key = utn_get_utn_micro_tnodes_enum_by_string(die);
    die_model.for_each_question([&](const pdev::CategoryQuestion& question) {
      ANSWER answer{die,
                    family.name_of(question.topcell),
                    family.name_of(question.molecule),
                    {},
                    names(*question.path)};
      std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> values;
      for (const auto& [attribute, value] : question.attributes) {
        answer.attributes[family.name_of(attribute)] = family.name_of(value);
        values[static_cast<UTN_MICRO_TNODES_ENUM>(attribute.value)] =
            static_cast<UTN_MICRO_TNODES_ENUM>(value.value);
      }
      if (answer.molecule == "GM_WIDE") ++wide_questions;
      SCOPED_TRACE(die + " " + answer.topcell + " " + answer.molecule);
      // By keys and by names: the very path the table holds.
      EXPECT_EQ(&die_model.category(question.topcell, question.molecule, question.attributes), question.path);
      EXPECT_EQ(&family.category(die, answer.topcell, answer.molecule, answer.attributes), question.path);
      // The manager, as a power-estimator instance asks it.
      const PE2 pe(static_cast<UTN_MICRO_TNODES_ENUM>(question.topcell.value),
                   static_cast<UTN_MICRO_TNODES_ENUM>(question.molecule.value), values);
      const PDEV_PE_CATEGORY category = manager.get_molecule_category(pe, die_key, configuration);
      std::vector<std::string> from_manager;
      for (PE_HIER_CATEGORY_ENUM c : category.category_path)
        from_manager.push_back(pe_get_pe_hier_category_name(c));
      EXPECT_EQ(from_manager, answer.path);
      EXPECT_EQ(pe_get_pe_hier_category_name(category.category), question.path->category.name);
      const auto innermost =
          manager.get_molecule_category(pe.m_topcell, pe.m_molecule, die_key, configuration);
      EXPECT_EQ(innermost.count(category.category), 1u);
      // Every definition the molecule_categories door lists.
      const pdev::MoleculeCategories all = family.molecule_categories(die, answer.topcell, answer.molecule);
      EXPECT_TRUE(
          std::any_of(all.definitions.begin(), all.definitions.end(), [&](const pdev::CategoryDefinition& d) {
            return d.attributes == answer.attributes && names(d.path) == answer.path;
          }));
      EXPECT_TRUE(swept.insert(answer).second) << "asked twice";
    });
  }
  EXPECT_EQ(wide_questions, 12u);
  ASSERT_EQ(swept.size(), expected.size());
  auto e = expected.begin();
  for (const ANSWER& answer : swept) {
    EXPECT_EQ(answer.die + answer.topcell + answer.molecule, e->die + e->topcell + e->molecule);
    EXPECT_EQ(answer.attributes, e->attributes);
    EXPECT_EQ(answer.path, e->path);
    ++e;
  }

  // For the Python module's test: one line per question.
  std::ofstream out(doors_dir() / "answers.tsv");
  for (const ANSWER& answer : swept) {
    std::string attributes, path;
    for (const auto& [attribute, value] : answer.attributes)
      attributes += (attributes.empty() ? "" : ",") + attribute + "=" + value;
    for (const std::string& name : answer.path) path += (path.empty() ? "" : ">") + name;
    out << answer.die << '\t' << answer.topcell << '\t' << answer.molecule << '\t' << attributes << '\t'
        << path << '\n';
  }
}

}  // namespace
