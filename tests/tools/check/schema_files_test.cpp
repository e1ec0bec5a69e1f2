// The JSON Schema files in data/schema and the reference in
// docs/data-format.md are what the rule tables generate (`make schema`
// writes both), and the tables keep the promises the generator relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "tools/pdev/check/schema_writer.h"
#include "tools/pdev/check/shape.h"

namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::filesystem::path k_source = PDEV_SOURCE_DIR;

TEST(SchemaFiles, CommittedFilesAreTheGeneratedOnes) {
  std::set<std::string> committed;
  for (const auto& entry : std::filesystem::directory_iterator(k_source / "data/schema"))
    committed.insert(entry.path().filename().string());
  std::set<std::string> generated;
  for (const auto& [name, text] : pdev_check::generate_schema_files()) {
    generated.insert(name);
    EXPECT_EQ(read(k_source / "data/schema" / name), text)
        << "data/schema/" << name << " is stale: run make schema";
  }
  EXPECT_EQ(committed, generated) << "data/schema holds other files than the generated ones: run make schema";
}

TEST(SchemaFiles, DataFormatReferenceIsTheGeneratedOne) {
  const std::string docs = read(k_source / "docs/data-format.md");
  EXPECT_NE(docs.find(pdev_check::generate_format_reference()), std::string::npos)
      << "the generated part of docs/data-format.md is stale: run make schema";
}

// The pattern each name rule gives the schemas accepts exactly the names its
// function accepts (the check's and, for data names, the store's own rule).
// Short names only: a regular expression recurses per character.
TEST(SchemaFiles, NamePatternsAcceptWhatTheRulesAccept) {
  const std::vector<std::string> names = {
      "cat_r1",     "Z1801",       "a.b-c",        "x..y", ".hidden",  "",       "a/b",
      "a b",        "..",          "-x",           "a.",   "\xc3\xa9", "a\nb",   std::string("a\0b", 3),
      "850MV",      "850mv",       "0850MV",       "850",  "0",        "1",      "999999999",
      "1000000000", "999999999MV", "1000000000MV", "MV",   "85 0MV",   "850MVX", "-850MV",
      "850.5MV"};
  const std::vector<const pdev_check::NAME_RULE*> rules = pdev_check::name_rules();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(pdev_check::data_name_rule().accepts, &utn_is_valid_data_name);
  for (const pdev_check::NAME_RULE* rule : rules) {
    const std::regex pattern(rule->pattern, std::regex::ECMAScript);
    for (const std::string& name : names) {
      SCOPED_TRACE(rule->pattern + " on \"" + name + "\"");
      EXPECT_EQ(pdev_check::matches(*rule, name), std::regex_search(name, pattern));
    }
  }
}

// A member listed by name never also matches the name pattern of the others
// beside it: JSON Schema would hold it to both shapes, the check to one.
TEST(SchemaFiles, ListedMembersNeverMatchTheirSiblingPattern) {
  std::set<const pdev_check::SHAPE*> seen;
  std::vector<const pdev_check::SHAPE*> pending;
  for (const pdev_check::FILE_KIND& kind : pdev_check::file_kinds()) pending.push_back(kind.root);
  while (!pending.empty()) {
    const pdev_check::SHAPE* shape = pending.back();
    pending.pop_back();
    if (!seen.insert(shape).second) continue;
    for (const pdev_check::MEMBER& member : shape->members) {
      if (shape->other_names != nullptr) {
        EXPECT_FALSE(pdev_check::matches(*shape->other_names, member.name))
            << shape->id << "/" << member.name;
      }
      if (member.shape != nullptr) pending.push_back(member.shape);
    }
    if (shape->others != nullptr) pending.push_back(shape->others);
    for (const pdev_check::SHAPE* alternative : shape->any_of) pending.push_back(alternative);
  }
}

TEST(SchemaFiles, FilesAreClassifiedByPath) {
  const struct {
    const char* path;
    const char* kind;  // "" for none
  } cases[] = {
      {"hier_categories.json", "hier_categories"},
      {"keys.json", "keys"},
      {"helix/ddb_helix_som_pwr.json", "som"},
      {"helix/ddb_other_som_pwr.json", ""},
      {"other/ddb_other_som_pwr.json", ""},
      {"helix/micro/model/helix_production.json", "model"},
      {"helix/micro/Z1801/cat_r1.category.json", "category"},
      {"helix/micro/Z1801/cat_r1.json", ""},
      {"helix/micro/Z1801/deeper/cat_r1.category.json", ""},
      {"helix/supply/hx4510_supply.json", "supply"},
      {"helix/examples/hx4510_power_0c.json", "power"},
      {"helix/micro/default_configuration.json", "default_configuration"},
      {"helix/default_configuration.json", ""},
      {"helix/examples/helix_tjmax.json", "tjmax_data"},
      {"helix/examples/helix_tjmax_0c.json", "power"},
      {"helix/notes.json", ""},
  };
  for (const auto& c : cases) {
    const pdev_check::FILE_KIND* kind = pdev_check::file_kind_of(c.path, "helix");
    EXPECT_EQ(kind != nullptr ? kind->id : std::string(), c.kind) << c.path;
  }
}

}  // namespace
