// No false ok: one structural edit of the sample database per input, or a
// growth (a member made 2048 wide, a name or a text 65,535 characters
// longer) for an input that starts with 0xF5 (check_edits.h); then pdev
// check. Two oracles:
//   - whenever the check passes the edited database, it has also asked the
//     library every question its own reading of the data supports
//     (tools/pdev/check/sweep.h); a question that stopped is a "gap"
//     finding, and a gap fails the run;
//   - whenever the check reports no error, every name the question-level
//     library's listings offer answers its question without an exception:
//     every die of every configuration (its die model, category tree and
//     model IDs), model type (its model ID), topcell (its molecules),
//     molecule (its attributes and definitions, and the category of each
//     definition's values, which must be that definition's path), device
//     (its VID tables, MOS factors and supply rails, each rail's die rail)
//     and bump (its SOM scalers). Where a listing is a union over data sets
//     (a device's speed grades, the family's speed grades for a bump), a
//     combination the data set lacks may be refused as an InputError; no
//     question may fail in any other way. This finds what the check's own
//     model of the data misses and the library still lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/check_edits.h"
#include "fuzz/fuzz_support.h"
#include "pdev/pdev.h"
#include "tools/pdev/check/check.h"

namespace {

struct STATE {
  FUZZ_DATABASE folder;
  CHECK_EDITS edits{std::string(PDEV_SOURCE_DIR) + "/data/devdb"};
  std::size_t inputs = 0;
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    return new STATE;
  }();
  return *instance;
}

// Runs `question`; an exception fails the run, but an InputError only when
// `exact` (the names come from one listing of the data it reads).
template <class QUESTION>
bool answers(const std::string& what, bool exact, const QUESTION& question) {
  try {
    question();
    return true;
  } catch (const pdev::InputError& error) {
    if (!exact) return false;
    std::fprintf(stderr, "%s: InputError: %s\n", what.c_str(), error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), error.what());
  }
  FUZZ_CHECK(!"a name the family lists does not answer its question");
  return false;
}

void ask_categories(const pdev::Family& family) {
  for (const std::string& configuration : family.configurations()) {
    for (const std::string& die : family.dies(configuration)) {
      const std::string at = configuration + "/" + die;
      answers(at + " die model", true, [&] {
        const pdev::DieModel model = family.die_model(die, configuration);
        model.for_each_question([](const pdev::CategoryQuestion& question) { FUZZ_CHECK(question.path); });
      });
      answers(at + " category tree", true, [&] { family.category_tree(die, configuration); });
      answers(at + " model IDs", true, [&] { family.model_ids(die, configuration); });
      for (const std::string& type : family.model_types(die, configuration)) {
        answers(at + " model ID " + type, true, [&] { family.model_id(die, type, configuration); });
      }
      for (const std::string& topcell : family.topcells(die, configuration)) {
        // A topcell only the category data list has no model names.
        answers(at + "/" + topcell + " model names", false,
                [&] { family.model_names(die, topcell, configuration); });
        std::vector<std::string> molecules;
        answers(at + "/" + topcell + " molecules", true,
                [&] { molecules = family.molecules(die, topcell, configuration); });
        for (const std::string& molecule : molecules) {
          const std::string where = at + "/" + topcell + "/" + molecule;
          answers(where + " attributes", true,
                  [&] { family.attributes(die, topcell, molecule, configuration); });
          answers(where + " categories", true, [&] {
            const pdev::MoleculeCategories categories =
                family.molecule_categories(die, topcell, molecule, configuration);
            for (const pdev::CategoryDefinition& definition : categories.definitions) {
              const pdev::CategoryPath& path =
                  family.category(die, topcell, molecule, definition.attributes, configuration);
              FUZZ_CHECK(path.category.name == definition.path.category.name);
              FUZZ_CHECK(path.path.size() == definition.path.path.size());
            }
          });
        }
      }
      // A die of the configuration need not have SOM data.
      std::vector<std::string> bumps;
      answers(die + " bumps", false, [&] { bumps = family.bumps(die); });
      for (const std::string& bump : bumps) {
        for (const std::string& grade : family.speed_grades()) {
          for (const std::string& model : family.power_models("", grade)) {
            for (const bool es : {false, true}) {
              answers(die + "/" + bump + " SOM " + grade + " " + model, false,
                      [&] { family.som_scalers(die, bump, grade, model, "", es); });
            }
          }
        }
      }
    }
  }
}

void ask_devices(const pdev::Family& family) {
  for (const std::string& device : family.devices()) {
    const bool mos = family.mos_available(device);
    family.mos_available(device, true);
    for (const std::string& grade : family.speed_grades(device)) {
      for (const std::string& model : family.power_models(device, grade)) {
        const std::string at = device + " " + grade + " " + model;
        if (answers(at + " VID voltages", false, [&] { family.vid_voltages(device, grade, model); })) {
          answers(at + " VID table", true, [&] { family.vid_table(device, grade, model, 25.0f); });
        }
        if (mos) answers(at + " MOS factors", false, [&] { family.mos_factors(device, grade, model); });
      }
    }
    for (const std::string& rail : family.supply_rails(device)) {
      // An instance-based rail needs a route; the first branches are one.
      if (!answers(device + " rail " + rail, false, [&] { family.rail(device, rail); })) {
        answers(device + " rail " + rail + " by first branches", true, [&] {
          family.rail(device, rail, {{}, true});
        });
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  STATE& s = state();
  const CHECK_EDITS::EDIT edit = s.edits.edit(data, size);
  if (!edit.changed) return 0;
  // A folder per input: the store keeps what it read of a path.
  const std::filesystem::path root = std::filesystem::path(s.folder.root()) / std::to_string(s.inputs++);
  s.edits.write(root, edit);
  const pdev_check::CHECK_RESULT result = pdev_check::run_check({root.string(), "helix"});
  for (const pdev_check::FINDING& finding : result.findings) {
    if (finding.rule != "gap") continue;
    std::fprintf(stderr, "%s: %s:%d:%d: %s\n  at %s\n", edit.file.c_str(), finding.file.c_str(), finding.line,
                 finding.column, finding.message.c_str(), finding.path.c_str());
  }
  for (const pdev_check::FINDING& finding : result.findings) FUZZ_CHECK(finding.rule != "gap");
  if (result.errors == 0) {
    std::optional<pdev::Database> database;
    std::optional<pdev::Family> family;
    answers("the family", true, [&] {
      database.emplace(root.string());
      family.emplace(database->family("helix"));
    });
    ask_categories(*family);
    ask_devices(*family);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
