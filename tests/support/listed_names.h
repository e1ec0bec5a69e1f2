// Test and fuzz support: every name a family's listings offer (what `pdev
// list` shows), asked the question it stands for, through the
// question-level library. A family that pdev check calls sound (no errors)
// answers them all; the check's tests and its fuzz target hold it to that.
//
// The walk, each listing with its questions:
//   - every die of every configuration: its model types and model IDs, its
//     die model (every question it answers must have a path), its category
//     tree and its topcells;
//   - every topcell: its model names and its molecules;
//   - every molecule: its attributes and definitions, and the category of
//     each definition's attribute values, which must be that definition's;
//   - every die's bumps and every bump's SOM scalers;
//   - every device: its MOS availability, package rails, speed grades, power
//     models, VID voltages and table, MOS factors (when MOS applies), supply
//     rails and each rail's die rail;
//   - the family's speed grades and each one's power models.
// Refusals the data allow, each an InputError of the name's own kind:
//   - a die without SOM data has no bumps (a warning of the check);
//   - a device without a supply tree has no supply rails (a warning);
//   - the family's speed grades and power models are a union over the SOM,
//     VID and MOS data, so a bump need not have each of them;
//   - an instance-based rail needs a route: it is asked by its first branches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pdev/pdev.h"

namespace listed_names {

// A name a listing offers whose question failed.
struct Fault {
  std::string question;  // "Z1801/TOP_FABRIC model names"
  std::string error;     // the exception's text
};

struct Walk {
  std::vector<Fault> faults;
  std::size_t questions = 0;
};

namespace detail {

class Walker {
 public:
  explicit Walker(const pdev::Family& family) : m_family(family) {}

  Walk run() {
    ask("the family's configurations", [&] {
      for (const std::string& configuration : m_family.configurations()) walk_configuration(configuration);
    });
    ask("the family's devices", [&] {
      for (const std::string& device : m_family.devices()) walk_device(device);
    });
    ask("the family's speed grades", [&] {
      for (const std::string& grade : m_family.speed_grades())
        ask("power models of speed grade " + grade, [&] { m_family.power_models("", grade); });
      m_family.package_rails();
    });
    return std::move(m_walk);
  }

 private:
  // Runs `question`; an exception is a fault, except an InputError of a
  // kind in `allowed`, where the data may refuse it. Answers whether it
  // answered.
  template <class QUESTION>
  bool ask(const std::string& what, const QUESTION& question,
           std::initializer_list<pdev::InputKind> allowed = {}) {
    ++m_walk.questions;
    try {
      question();
      return true;
    } catch (const pdev::InputError& error) {
      if (std::find(allowed.begin(), allowed.end(), error.kind()) != allowed.end()) return false;
      m_walk.faults.push_back({what, std::string("InputError: ") + error.what()});
    } catch (const std::exception& error) {
      m_walk.faults.push_back({what, error.what()});
    }
    return false;
  }

  void walk_configuration(const std::string& configuration) {
    std::vector<std::string> dies;
    if (!ask(configuration + " dies", [&] { dies = m_family.dies(configuration); })) return;
    for (const std::string& die : dies) {
      const std::string at = configuration + "/" + die;
      ask(at + " die model", [&] {
        const pdev::DieModel model = m_family.die_model(die, configuration);
        bool every_path = true;
        model.for_each_question([&](const pdev::CategoryQuestion& question) {
          every_path = every_path && question.path != nullptr;
        });
        if (!every_path) throw std::logic_error("a question of the die model has no category path");
      });
      ask(at + " category tree", [&] { m_family.category_tree(die, configuration); });
      ask(at + " model IDs", [&] {
        m_family.model_ids(die, configuration);
        for (const std::string& type : m_family.model_types(die, configuration))
          ask(at + " model ID " + type, [&] { m_family.model_id(die, type, configuration); });
      });
      std::vector<std::string> topcells;
      if (ask(at + " topcells", [&] { topcells = m_family.topcells(die, configuration); }))
        for (const std::string& topcell : topcells) walk_topcell(configuration, die, topcell);
      walk_bumps(die);
    }
  }

  void walk_topcell(const std::string& configuration, const std::string& die, const std::string& topcell) {
    const std::string at = configuration + "/" + die + "/" + topcell;
    ask(at + " model names", [&] { m_family.model_names(die, topcell, configuration); });
    std::vector<std::string> molecules;
    if (!ask(at + " molecules", [&] { molecules = m_family.molecules(die, topcell, configuration); })) return;
    for (const std::string& molecule : molecules) {
      const std::string where = at + "/" + molecule;
      ask(where + " attributes", [&] { m_family.attributes(die, topcell, molecule, configuration); });
      ask(where + " categories", [&] {
        const pdev::MoleculeCategories categories =
            m_family.molecule_categories(die, topcell, molecule, configuration);
        for (const pdev::CategoryDefinition& definition : categories.definitions) {
          const pdev::CategoryPath& path =
              m_family.category(die, topcell, molecule, definition.attributes, configuration);
          if (path.category.name != definition.path.category.name ||
              path.path.size() != definition.path.path.size())
            throw std::logic_error("the category of a definition's attribute values is another definition's");
        }
      });
    }
  }

  void walk_bumps(const std::string& die) {
    std::vector<std::string> bumps;
    ask(die + " bumps", [&] { bumps = m_family.bumps(die); }, {pdev::InputKind::die});
    if (bumps.empty()) return;
    std::vector<std::pair<std::string, std::string>> grades;  // (speed grade, power model) of the family
    for (const std::string& grade : m_family.speed_grades())
      for (const std::string& model : m_family.power_models("", grade)) grades.emplace_back(grade, model);
    for (const std::string& bump : bumps) {
      for (const auto& grade_and_model : grades) {
        // Named references: a lambda cannot capture a structured binding in C++17.
        const std::string& grade = grade_and_model.first;
        const std::string& model = grade_and_model.second;
        const std::string what = die + "/" + bump + " SOM scalers " + grade + " " + model;
        // A union over the data sets: the die's SOM data need not have this
        // speed grade or power model; otherwise both ways must answer.
        if (!ask(what, [&] { m_family.som_scalers(die, bump, grade, model, "", false); },
                 {pdev::InputKind::speed_grade, pdev::InputKind::power_model}))
          continue;
        ask(what + " with the ES scaler", [&] { m_family.som_scalers(die, bump, grade, model, "", true); });
      }
    }
  }

  void walk_device(const std::string& device) {
    bool mos = false;
    ask(device + " MOS availability", [&] {
      mos = m_family.mos_available(device);
      m_family.mos_available(device, true);
    });
    ask(device + " package rails", [&] { m_family.package_rails(device); });
    std::vector<std::string> grades;
    ask(device + " speed grades", [&] { grades = m_family.speed_grades(device); });
    for (const std::string& grade : grades) {
      std::vector<std::string> models;
      ask(device + " " + grade + " power models", [&] { models = m_family.power_models(device, grade); });
      for (const std::string& model : models) {
        const std::string at = device + " " + grade + " " + model;
        ask(at + " VID voltages", [&] { m_family.vid_voltages(device, grade, model); });
        ask(at + " VID table", [&] { m_family.vid_table(device, grade, model, 25.0f); });
        if (mos) ask(at + " MOS factors", [&] { m_family.mos_factors(device, grade, model); });
      }
    }
    std::vector<std::string> rails;
    ask(device + " supply rails", [&] { rails = m_family.supply_rails(device); }, {pdev::InputKind::device});
    for (const std::string& rail : rails) {
      // An instance-based rail needs a route; its first branches are one.
      if (ask(device + " rail " + rail, [&] { m_family.rail(device, rail); }, {pdev::InputKind::instance}))
        continue;
      ask(device + " rail " + rail + " by first branches", [&] { m_family.rail(device, rail, {{}, true}); });
    }
  }

  const pdev::Family& m_family;
  Walk m_walk;
};

}  // namespace detail

// Walks every listing of `family` and asks every name it offers its
// question (see above); the faults are the names that did not answer.
inline Walk ask_every_listed_name(const pdev::Family& family) { return detail::Walker(family).run(); }

// The faults as lines, for a test's or a fuzz run's message.
inline std::string describe(const Walk& walk) {
  std::string out;
  for (const Fault& fault : walk.faults) out += fault.question + ": " + fault.error + "\n";
  return out;
}

}  // namespace listed_names
