// The bytes as the category data of a die model, asked for through
// get_full_category_info and get_molecule_category: every question gets an
// answer that holds together, or an internal-error report. Nothing else may
// happen (a crash, a sanitizer report, another exception, a hang).
//
// Database: family "fam", configuration "cfg" with die Z_FUZZ (model ID
// fuzz_r1, the input) and die Z1801 (model ID cat_r1, the sample database's
// model). Inputs of even length first parse Z1801 in the same manager, so
// that the fuzzed model also meets the cross-model rules (one parent per
// category) and must leave Z1801's cached answers as they were.
//
// After a report, what comes next is checked too, on the same manager: the
// manager's category state is what it was before the question; the same
// question stops again with the same text and still changes nothing; and
// Z1801's questions answer (or stop) as on a new manager that asked what
// succeeded before.
//
// The input may be a recipe (fuzz_shapes.h): the category table names
// FZ0 .. FZ29999 besides the sample's and the fixtures' categories, so that
// a few bytes make a chain of 30,000 categories each listing the next, a
// hierarchy 30,000 wide, a molecule with 10^5 attribute values or a name of
// a megabyte. Recipes stand for at most 1 MiB here: a parse of 1 MiB of
// category data takes about 6 s under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/pe.h"
#include "power/pdev/pdev_manager.h"
#include "tests/support/category_state.h"
#include "tests/support/internal_error.h"

namespace {

// The unit tests' fixture names, added to the sample database's table.
const char* const k_fixture_categories = R"(
  "ROOT": "Root", "ROOT2": "Second root", "CORE": "Core", "LOGIC": "Logic", "MEMORY": "Memory",
  "IO": "I/O", "CLK": "Clocking", "LUT": "LUT", "FF": "Flip-flop", "RAM": "Block RAM", "DSP": "DSP"
})";

using FUZZ_MANAGER = CATEGORY_STATE_MANAGER;

// Categories FZ0 .. FZ<k_generated_categories - 1>, for the recipes' chains and
// wide hierarchies.
constexpr int k_generated_categories = 30000;

// The sample database's category table with the fixture and generated names.
std::string fuzz_categories() {
  std::string table = fuzz_source_file("data/devdb/hier_categories.json");
  table.resize(table.rfind('}'));
  table += ",";
  for (int i = 0; i < k_generated_categories; ++i) {
    table += "\"FZ" + std::to_string(i) + "\": \"Generated " + std::to_string(i) + "\",";
  }
  return table + k_fixture_categories;
}

// At most this many molecules of an input are asked for.
constexpr std::size_t MAX_QUESTIONS = 24;

struct STATE {
  FUZZ_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
  UTN_MICRO_TNODES_ENUM z_fuzz, z1801, top_fabric, lut6, ramb36, ram_mode, sdp;
  // Z1801's answers from a manager that parsed nothing else.
  PDEV_CATEGORY_PATH lut6_path, ramb36_sdp_path;
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    auto* s = new STATE;
    s->database.write_empty_som_and_mos();
    s->database.write("fam/micro/model/cfg.json",
                      R"({"Z_FUZZ": {"Z_FUZZ": {"CATEGORY_MODEL_TYPE": "fuzz_r1"}},
                          "Z1801": {"Z1801": {"CATEGORY_MODEL_TYPE": "cat_r1"}}})");
    s->database.write("fam/micro/Z1801/cat_r1.category.json",
                      fuzz_source_file("data/devdb/helix/micro/Z1801/cat_r1.category.json"));
    s->database.write("hier_categories.json", fuzz_categories());
    s->database.open();
    s->z_fuzz = utn_intern_utn_micro_tnodes_enum("Z_FUZZ");
    s->z1801 = utn_intern_utn_micro_tnodes_enum("Z1801");
    s->top_fabric = utn_intern_utn_micro_tnodes_enum("TOP_FABRIC");
    s->lut6 = utn_intern_utn_micro_tnodes_enum("LUT6");
    s->ramb36 = utn_intern_utn_micro_tnodes_enum("RAMB36");
    s->ram_mode = utn_intern_utn_micro_tnodes_enum("RAM_MODE");
    s->sdp = utn_intern_utn_micro_tnodes_enum("SDP");
    PDEV_MANAGER reference("fam");
    s->lut6_path = reference.get_full_category_info(s->top_fabric, s->lut6, s->z1801, "cfg")
                       .category_paths.begin()
                       ->second;
    s->ramb36_sdp_path =
        reference
            .get_molecule_category(PE2(s->top_fabric, s->ramb36, {{s->ram_mode, s->sdp}}), s->z1801, "cfg")
            .category_path;
    return s;
  }();
  return *instance;
}

PE_HIER_CATEGORY_ENUM category_of(UTN_MICRO_TNODES_ENUM key) {
  return pe_get_pe_hier_category_enum_by_string(utn_get_debug_string(key));
}

// What a successful lookup must satisfy.
void check_info(const PDEV_PE_CATEGORY_INFO& info, UTN_MICRO_TNODES_ENUM molecule) {
  FUZZ_CHECK(!info.category_paths.empty());
  if (!info.is_attribute_dependent) {
    FUZZ_CHECK(info.category_paths.size() == 1);
    FUZZ_CHECK(info.category_paths.begin()->first.empty());
  }
  for (const auto& [attributes, path] : info.category_paths) {
    FUZZ_CHECK(attributes.empty() != info.is_attribute_dependent);
    FUZZ_CHECK(path.size() >= 2);
    for (const PE_HIER_CATEGORY_ENUM element : path) {
      FUZZ_CHECK(element != PE_HIER_CATEGORY_INVALID);
      FUZZ_CHECK(*pe_get_pe_hier_category_name(element) != '\0');
    }
    FUZZ_CHECK(path.back() == category_of(molecule));
  }
}

// The definition that an instance with `values` must get: the one whose
// combination equals its values of the first stored combination's
// attributes; null when there is none (the lookup must then stop).
const PDEV_CATEGORY_PATH* expected_definition(const PDEV_PE_CATEGORY_INFO& info,
                                              const PDEV_ATTRIBUTE_MAP& values) {
  if (!info.is_attribute_dependent) return &info.category_paths.begin()->second;
  PDEV_ATTRIBUTE_MAP projection;
  for (const auto& attribute : info.category_paths.begin()->first) {
    const auto value = values.find(attribute.first);
    projection.emplace(attribute.first, value != values.end() ? value->second : UTN_MICRO_TNODES_INVALID);
  }
  const auto found = info.category_paths.find(projection);
  return found != info.category_paths.end() ? &found->second : nullptr;
}

// The lookup of one instance, checked against expected_definition. A lookup
// that stops parses nothing, so the manager stays usable.
void ask_instance(PDEV_MANAGER& manager, const PDEV_PE_CATEGORY_INFO& info, UTN_MICRO_TNODES_ENUM topcell,
                  UTN_MICRO_TNODES_ENUM molecule, const PDEV_ATTRIBUTE_MAP& values) {
  const PDEV_CATEGORY_PATH* expected = expected_definition(info, values);
  try {
    const PDEV_PE_CATEGORY found = manager.get_molecule_category(
        PE2(topcell, molecule, {values.begin(), values.end()}), state().z_fuzz, "cfg");
    FUZZ_CHECK(&found.category_path == expected);
    FUZZ_CHECK(found.category == (*expected)[expected->size() - 2]);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    FUZZ_CHECK(expected == nullptr);
    FUZZ_CHECK(error.text() == "Category not found!");
  }
}

// The (topcell, molecule) pairs that the input's leaf categories name, in
// stored order, and one that no model has.
std::vector<std::pair<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>> questions(std::string_view input) {
  std::vector<std::pair<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>> result;
  if (const std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = fuzz_tree(input)) {
    const UTN_DAG_NODE hierarchy = tree->get_root().get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
    for (const UTN_DAG_NODE category : hierarchy.get_children()) {
      for (const UTN_DAG_NODE topcell : category.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY).get_children()) {
        for (const UTN_DAG_NODE molecule : topcell.get_children()) {
          if (result.size() < MAX_QUESTIONS) result.emplace_back(topcell.key(), molecule.key());
        }
      }
    }
  }
  result.emplace_back(state().top_fabric, utn_intern_utn_micro_tnodes_enum("NO_SUCH_MOLECULE"));
  return result;
}

// Asks everything of one molecule; answers the text of the report it stops
// with, or "" when it answers.
std::string ask(FUZZ_MANAGER& manager, UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule) {
  const STATE& s = state();
  const PDEV_PE_CATEGORY_INFO* info = nullptr;
  std::unordered_set<PE_HIER_CATEGORY_ENUM> innermost;
  try {
    info = &manager.get_full_category_info(topcell, molecule, s.z_fuzz, "cfg");
    innermost = manager.get_molecule_category(topcell, molecule, s.z_fuzz, "cfg");
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    FUZZ_CHECK(!error.text().empty());
    return error.text();
  }
  check_info(*info, molecule);
  std::unordered_set<PE_HIER_CATEGORY_ENUM> expected;
  for (const auto& definition : info->category_paths) {
    expected.insert(definition.second[definition.second.size() - 2]);
    ask_instance(manager, *info, topcell, molecule, definition.first);
  }
  FUZZ_CHECK(innermost == expected);
  // An instance without attribute values.
  ask_instance(manager, *info, topcell, molecule, {});
  // The cache answers the same record again.
  try {
    FUZZ_CHECK(&manager.get_full_category_info(topcell, molecule, s.z_fuzz, "") == info);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
    FUZZ_CHECK(!"a cached lookup stopped");
  }
  return "";
}

// Z1801's answers on `manager`: the paths of two of its molecules, or the
// text of the report that asking stops with.
std::string ask_sample(FUZZ_MANAGER& manager) {
  const STATE& s = state();
  try {
    const PDEV_CATEGORY_PATH& lut6 =
        manager.get_full_category_info(s.top_fabric, s.lut6, s.z1801, "cfg").category_paths.begin()->second;
    const PDEV_CATEGORY_PATH& ramb36 =
        manager.get_molecule_category(PE2(s.top_fabric, s.ramb36, {{s.ram_mode, s.sdp}}), s.z1801, "cfg")
            .category_path;
    std::string answer;
    for (const PDEV_CATEGORY_PATH* path : {&lut6, &ramb36}) {
      for (const PE_HIER_CATEGORY_ENUM element : *path) answer += std::to_string(element) + " ";
      answer += "| ";
    }
    return answer;
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    return "stop: " + error.text();
  }
}

// After the question (topcell, molecule) stopped with `stop`: the manager is
// as it was, and stops again the same way. With `against_fresh`, it also
// answers Z1801's questions as a new manager with the same successful
// history does.
void check_after_stop(FUZZ_MANAGER& manager, const CATEGORY_STATE& before, const std::string& stop,
                      UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, bool sibling_first,
                      bool against_fresh) {
  const STATE& s = state();
  FUZZ_CHECK(manager.category_state() == before);
  FUZZ_CHECK(ask(manager, topcell, molecule) == stop);
  FUZZ_CHECK(manager.category_state() == before);
  if (!against_fresh) return;
  FUZZ_MANAGER fresh("fam");
  if (sibling_first) fresh.get_full_category_info(s.top_fabric, s.lut6, s.z1801, "cfg");
  if (manager.has_parsed(s.z_fuzz)) {
    try {
      fresh.parse_die_model(s.z_fuzz, "cfg");
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
      FUZZ_CHECK(!"a die model that parsed once did not parse again");
    }
  }
  FUZZ_CHECK(ask_sample(manager) == ask_sample(fresh));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const STATE& s = state();
  std::string storage;
  const std::string_view input = fuzz_text(data, size, storage, std::size_t(1) << 20);
  s.database.write("fam/micro/Z_FUZZ/fuzz_r1.category.json", input.data(), input.size());
  const bool sibling_first = size % 2 == 0;

  FUZZ_MANAGER manager("fam");
  if (sibling_first) manager.get_full_category_info(s.top_fabric, s.lut6, s.z1801, "cfg");
  bool stopped = false;
  for (const auto& [topcell, molecule] : questions(input)) {
    const CATEGORY_STATE before = manager.category_state();
    const std::string stop = ask(manager, topcell, molecule);
    if (stop.empty()) continue;
    // Every stop is asked again; the first is also compared with a new
    // manager (each comparison parses again).
    check_after_stop(manager, before, stop, topcell, molecule, sibling_first, !stopped);
    stopped = true;
  }
  if (sibling_first) {
    // Z1801 was parsed before the input and answers as it did alone.
    try {
      FUZZ_CHECK(manager.get_full_category_info(s.top_fabric, s.lut6, s.z1801, "cfg")
                     .category_paths.begin()
                     ->second == s.lut6_path);
      FUZZ_CHECK(
          manager.get_molecule_category(PE2(s.top_fabric, s.ramb36, {{s.ram_mode, s.sdp}}), s.z1801, "cfg")
              .category_path == s.ramb36_sdp_path);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
      FUZZ_CHECK(!"a parsed die model stopped answering");
    }
  }
  return 0;
}
