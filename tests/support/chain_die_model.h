// Test support: a die model whose categories form one chain, each listing
// the next, added to a copy of the sample database: the deepest hierarchy a
// die model of n categories can have.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace chain_die_model {

// The die, its model ID, and the molecule listed under the last category.
inline const std::string k_die = "ZCHAIN";
inline const std::string k_model_id = "chain_r1";
inline const std::string k_molecule = "CHAIN_MOLECULE";

// The name of the category at `level` (1 for the root).
inline std::string category(int level) { return "CHAIN_" + std::to_string(level); }

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// `text`, a JSON object, with `members` ("name": value, ...) added last.
inline std::string with_members(const std::string& text, const std::string& members) {
  const std::size_t close = text.rfind('}');
  return text.substr(0, close) + ",\n" + members + "\n}\n";
}

// Adds die k_die to the model configuration of the sample database copied
// to `root`, with category data of `depth` categories CHAIN_1 > CHAIN_2 >
// ... (CHAIN_1 the default one), the last listing k_molecule on TOP_FABRIC;
// every name is added to hier_categories.json. The hierarchy is written
// flat, one definition per category, as the format has it.
inline void add(const std::filesystem::path& root, int depth) {
  std::string hierarchy = "\"ROOT_CATEGORY\": {\"" + category(1) + "\": \"\"}";
  std::string names = "\"" + k_molecule + "\": \"The chain's molecule\"";
  for (int level = 1; level <= depth; ++level) {
    hierarchy += ",\n\"" + category(level) + "\": ";
    hierarchy += level < depth ? "{\"" + category(level + 1) + "\": \"\"}"
                               : "{\"LEAF_CATEGORY\": {\"TOP_FABRIC\": {\"" + k_molecule + "\": \"\"}}}";
    names += ",\n\"" + category(level) + "\": \"Level " + std::to_string(level) + "\"";
  }
  const std::filesystem::path folder = root / "helix/micro" / k_die;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / (k_model_id + ".category.json"), std::ios::binary)
      << "{\"CATEGORY_DEFAULTS\": {\"" << category(1) << "\": \"\"},\n\"CATEGORY_HIERARCHY\": {\n"
      << hierarchy << "\n}}\n";

  const std::filesystem::path configuration = root / "helix/micro/model/helix_production.json";
  const std::string die = "\"" + k_die + "\": {\"" + k_die + "\": {\"CATEGORY_MODEL_TYPE\": \"" + k_model_id +
                          "\"}, \"TOP_FABRIC\": {\"STATIC_MODEL\": \"chain_static\", \"DYNAMIC_MODEL\": "
                          "\"chain_dynamic\", \"SUPPLY_MAP\": \"chain_supply\"}}";
  const std::string configured = with_members(read_text(configuration), die);
  std::ofstream(configuration, std::ios::binary) << configured;

  const std::filesystem::path table = root / "hier_categories.json";
  const std::string categories = with_members(read_text(table), names);
  std::ofstream(table, std::ios::binary) << categories;
}

}  // namespace chain_die_model
