#include "tools/pdev/check/sweep.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "pdev/pdev.h"
#include "power/interfaces/msg.h"
#include "power/pdev/pdev_manager.h"

namespace pdev_check {
namespace {

// A manager that works out ITD boosts for the check, as a device-specific
// manager does (from records the check fills).
class BOOST_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::get_vid_scalers_for_utn_data;
  using PDEV_MANAGER::PDEV_MANAGER;
};

// Internal errors raise exceptions while the object lives.
class THROWING_SCOPE {
 public:
  // Setting the handler returns the one in place before, which the destructor puts back, also when
  // an exception leaves the scope. Nested scopes must therefore end in reverse order, as local
  // objects do.
  THROWING_SCOPE() : m_previous(MSG_INTERNAL_ERROR::set_throwing_handler()) {}
  ~THROWING_SCOPE() { MSG_INTERNAL_ERROR::set_handler(m_previous); }
  // A copy would put the old handler back a second time, possibly while another scope is still
  // open.
  THROWING_SCOPE(const THROWING_SCOPE&) = delete;
  THROWING_SCOPE& operator=(const THROWING_SCOPE&) = delete;

 private:
  MSG_INTERNAL_ERROR::HANDLER m_previous;
};

UTN_MICRO_TNODES_ENUM key(const std::string& name) { return utn_get_utn_micro_tnodes_enum_by_string(name); }

// Cuts the last two characters and reads the rest: "850MV" gives 850. The name must have the form
// of a VID voltage; std::stoi throws when the text does not start with a number.
int millivolts(const std::string& voltage_name) {
  return std::stoi(voltage_name.substr(0, voltage_name.size() - 2));
}

// A whole number is written without decimals: 25.0f gives "25", while 37.5f gives "37.500000".
std::string temperature_text(float temperature_c) {
  const int whole = static_cast<int>(temperature_c);
  return static_cast<float>(whole) == temperature_c ? std::to_string(whole) : std::to_string(temperature_c);
}

// The ITD parameters of a device into a record of the given voltages.
PDEV_MANAGER::PDEV_VID_UTN_DATA itd_record(UTN_DAG_NODE itd) {
  // Only the three ITD parameters are set here. The caller must add the scalers and the default,
  // lowest and highest voltage before the record can be used.
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  data.itd_voltage_cutoff_mv =
      itd.get_child(UTN_MICRO_TNODES_ITD_VOLTAGE_CUTOFF).get_stored_value().get_float();
  data.itd_temp_cutoff_c = itd.get_child(UTN_MICRO_TNODES_ITD_TEMP_CUTOFF).get_stored_value().get_float();
  data.itd_slope = itd.get_child(UTN_MICRO_TNODES_ITD_SLOPE).get_stored_value().get_float();
  return data;
}

class ITD_PROBE {
 public:
  ITD_PROBE(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings)
      : m_files(files), m_model(model), m_findings(findings) {}

  // The ITD boost of every VID voltage at the lowest operating temperature,
  // each worked out alone by the library, keeps it below the next voltage.
  void check_itd_order() {
    std::unique_ptr<BOOST_MANAGER> manager;
    try {
      manager = std::make_unique<BOOST_MANAGER>(m_files.family());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return;  // the sweep reports it
    }
    const UTN_DAG_NODE itd_root = m_model.vid->root().get_child(UTN_MICRO_TNODES_ITD);
    const std::string temperature = temperature_text(k_lowest_operating_temperature_c);
    for (const VID_TABLE& table : m_model.vid_tables) {
      const UTN_DAG_NODE itd = itd_root.get_child(key(table.device.name));
      if (!itd) continue;
      std::vector<std::pair<int, const ITEM*>> voltages;
      for (const ITEM& voltage : table.voltages) voltages.emplace_back(millivolts(voltage.name), &voltage);
      std::sort(voltages.begin(), voltages.end());
      for (std::size_t i = 0; i < voltages.size(); ++i) {
        const auto [mv, voltage] = voltages[i];
        const PLACE place = m_model.vid->place(voltage->node, voltage->path);
        PDEV_MANAGER::PDEV_VID_UTN_DATA data = itd_record(itd);
        data.static_scalers = {{mv, 1.0f}};
        data.default_voltage_mv = data.min_voltage_mv = data.max_voltage_mv = mv;
        int boosted = 0;
        try {
          std::unordered_map<int, std::tuple<float, bool>> static_scalers, dynamic_scalers;
          manager->get_vid_scalers_for_utn_data(k_lowest_operating_temperature_c, data, static_scalers,
                                                dynamic_scalers);
          boosted = manager->get_vid_voltages_mv().at(mv);
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          m_findings.add("vid.itd-out-of-range", place,
                         {{"voltage", voltage->name}, {"temperature", temperature}},
                         "a boost that fits a voltage in mV", "none");
          break;
        }
        if (i + 1 < voltages.size() && boosted >= voltages[i + 1].first) {
          m_findings.add("vid.itd-reaches-next", place,
                         {{"temperature", temperature},
                          {"voltage", voltage->name},
                          {"boosted", std::to_string(boosted)},
                          {"next", voltages[i + 1].second->name}},
                         "below " + std::to_string(voltages[i + 1].first) + " mV",
                         std::to_string(boosted) + " mV");
        }
      }
    }
  }

 private:
  const DATABASE_FILES& m_files;
  const FAMILY_MODEL& m_model;
  FINDINGS& m_findings;
};

// Every question of the family, asked by name of the question-level library:
// what the tool and every other caller of it will ask.
class FAMILY_SWEEP {
 public:
  FAMILY_SWEEP(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings,
               const std::function<void(const std::string&)>& progress)
      : m_files(files), m_model(model), m_findings(findings), m_progress(progress) {}

  std::size_t run() {
    std::optional<pdev::Database> database;
    std::optional<pdev::Family> family;
    if (!ask(*m_model.som, "", "the family " + m_files.family(), [&] {
          database.emplace(m_files.root());
          family.emplace(database->family(m_files.family()));
        })) {
      return m_questions;
    }
    ask_model_configurations(*family);
    // Every die model parsed by one family, as a process that asks about
    // every die parses them; the questions of each die model are asked in
    // a fresh family of its own, as a process that asks about one die
    // parses only its die model, and that family goes with its answers:
    // the answers of only one die model are held at a time.
    const bool several = m_model.die_models.size() > 1;
    ask_categories(*family, nullptr, true, !several);
    if (several) {
      std::size_t done = 0;
      for (const DIE_MODEL& die_model : m_model.die_models) {
        say("asking every question of die model " + std::to_string(++done) + " of " +
            std::to_string(m_model.die_models.size()) + " (" + die_model.die + ")");
        std::optional<pdev::Family> fresh;
        if (ask(*m_model.som, "", "the family " + m_files.family(),
                [&] { fresh.emplace(database->family(m_files.family())); })) {
          ask_categories(*fresh, &die_model, false, true);
        }
      }
    }
    ask_vid(*family);
    ask_mos(*family);
    ask_som(*family);
    ask_rails(*family);
    return m_questions;
  }

 private:
  void say(const std::string& what) const {
    if (m_progress) m_progress(what);
  }

  // Runs one question; a stop becomes a gap finding: where the library says
  // the data are broken, else at `path` of `file`, where the question came from.
  template <class QUESTION>
  bool ask(const LOADED_FILE& file, const std::string& path, const std::string& what, QUESTION question) {
    return ask_placed([&] { return place_of(file, path); }, [&] { return what; }, question);
  }

  // The same where the place and the question's wording are worked out only
  // when it stops: a sweep asks hundreds of thousands of questions.
  template <class PLACE_OF, class WHAT, class QUESTION>
  bool ask_placed(const PLACE_OF& where, const WHAT& what_of, QUESTION question) {
    ++m_questions;
    try {
      question();
      return true;
    } catch (const std::bad_alloc&) {
      throw;  // out of memory says nothing of the data: the whole check stops
    } catch (...) {
      record_gap(where(), what_of());
      return false;
    }
  }

  // The finding for the question that just stopped (the exception in flight).
  void record_gap(PLACE place, const std::string& what) {
    std::string text;
    try {
      throw;
    } catch (const pdev::DataError& error) {
      text = error.reason();
      // The library's own text only when it is a sentence: the reason says
      // what a condition of its code means.
      if (error.library_text_is_sentence()) text += ": " + error.library_text();
      if (!error.location().file.empty()) {
        const pdev::Location& at = error.location();
        place = PLACE{std::filesystem::path(at.file).lexically_relative(m_files.root()).generic_string(),
                      at.line, at.column, at.key_path};
      }
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      text = error.text();
    } catch (const std::exception& error) {
      text = error.what();
    }
    m_findings.add("gap", place, {{"question", what}, {"text", text}}, "an answer to " + what, text);
  }

  // The place of the member at key path `path` of `file` (of the file when
  // there is no such member).
  static PLACE place_of(const LOADED_FILE& file, const std::string& path) {
    UTN_DAG_NODE node;
    if (!path.empty()) {
      node = file.root();
      std::size_t start = 0;
      // Takes one name per round: for "MOS/MOS_DEVICES" first the characters 0 to 2, then from 4
      // to the end. After the last name `start` is one past the size, which ends the loop; a name
      // that is not found leaves a null node and ends it as well.
      while (node && start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        node = child_named(node, path.substr(start, end - start));
        start = end + 1;
      }
    }
    PLACE place = node ? file.place(node, path) : file.place_of_file();
    // The path is kept even when no such member was found, so the finding still tells what was
    // asked about.
    place.path = path;
    return place;
  }

  void ask_model_configurations(const pdev::Family& family) {
    // The library reads the default file the rules passed, as every question
    // without a configuration will.
    for (const LOADED_FILE* file : m_files.of_kind("default_configuration"))
      ask(*file, "DEFAULT_CONFIGURATION", "the default configuration",
          [&] { family.default_configuration(); });
    for (const CONFIGURATION& configuration : m_model.configurations) {
      for (const CONFIGURED_DIE& die : configuration.dies) {
        ask(*configuration.file, die.own.path, "the model IDs of die " + die.die.name, [&] {
          family.model_ids(die.die.name, configuration.name);
          family.model_id(die.die.name, "CATEGORY_MODEL_TYPE", configuration.name);
        });
        for (const ITEM& topcell : die.topcells) {
          ask(*configuration.file, topcell.path, "the model names of topcell " + topcell.name,
              [&] { family.model_names(die.die.name, topcell.name, configuration.name); });
        }
      }
    }
  }

  // Every molecule of every die model the configurations name (only `only`
  // when given), under every combination of its attributes.
  // Each die model's parse; with `tree` its hierarchy, with `questions`
  // every question it answers.
  void ask_categories(const pdev::Family& family, const DIE_MODEL* only, bool tree, bool questions) {
    for (const CONFIGURATION& configuration : m_model.configurations) {
      for (const CONFIGURED_DIE& die : configuration.dies) {
        if (!die.model_id.node) continue;
        const DIE_MODEL* die_model =
            m_model.die_model(die.die.name, die.model_id.node.get_stored_value().get_string());
        if (die_model == nullptr || (only != nullptr && only != die_model)) continue;
        if (!ask_die_model(family, configuration, *die_model, tree, questions)) return;
      }
    }
  }

  bool ask_die_model(const pdev::Family& family, const CONFIGURATION& configuration,
                     const DIE_MODEL& die_model, bool tree, bool questions) {
    const std::string& die = die_model.die;
    const LOADED_FILE& file = *die_model.file;
    std::optional<pdev::DieModel> parsed;
    if (!ask(file, "", "the category data of die " + die,
             [&] { parsed.emplace(family.die_model(die, configuration.name)); }))
      return false;
    if (tree && !ask(file, "", "the category hierarchy of die " + die,
                     [&] { family.category_tree(die, configuration.name); }))
      return false;
    if (!questions) return true;
    // Every question the parsed table answers, asked again by keys, as
    // callers holding an instance's keys ask: no text is made per question.
    // A stop is placed at the molecule's listing, found only then.
    bool answered = true;
    parsed->for_each_question([&](const pdev::CategoryQuestion& question) {
      if (!answered) return;
      answered = ask_placed(
          [&] { return place_of(file, listing_path(die_model, family, question)); },
          [&] {
            std::string what = "the category of molecule " + family.name_of(question.molecule) +
                               " of topcell " + family.name_of(question.topcell) + " on die " + die;
            for (std::size_t i = 0; i < question.attributes.size(); ++i) {
              what += (i == 0 ? " with " : ", ") + family.name_of(question.attributes[i].first) + " " +
                      family.name_of(question.attributes[i].second);
            }
            return what;
          },
          [&] {
            if (&parsed->category(question.topcell, question.molecule, question.attributes) != question.path)
              throw std::logic_error(
                  "the die model answers this question with another path than its table holds");
          });
    });
    return answered;
  }

  // The key path of the listing of a question's molecule (of its
  // combination's leaf when it has attributes); "" when none is found.
  static std::string listing_path(const DIE_MODEL& die_model, const pdev::Family& family,
                                  const pdev::CategoryQuestion& question) {
    const std::string topcell = family.name_of(question.topcell);
    const std::string molecule = family.name_of(question.molecule);
    for (const CATEGORY_DEFINITION* definition : die_model.reached()) {
      for (const TOPCELL_LISTING& listing : definition->topcells) {
        if (listing.topcell.name != topcell) continue;
        for (const MOLECULE_LISTING& entry : listing.molecules) {
          if (entry.molecule.name == molecule) return entry.molecule.path;
        }
      }
    }
    return "";
  }

  void ask_vid(const pdev::Family& family) {
    if (m_model.vid == nullptr) return;
    const LOADED_FILE& file = *m_model.vid;
    for (const VID_TABLE& table : m_model.vid_tables) {
      const std::string& device = table.device.name;
      const std::string& speed_grade = table.speed_grade.name;
      const std::string& power_model = table.power_model.name;
      const std::string what = "the VID table of " + device + " " + speed_grade + " " + power_model;
      for (float temperature_c : k_sweep_temperatures_c) {
        const std::string at = " at " + temperature_text(temperature_c) + " degrees C";
        pdev::VidTable answer;
        if (!ask(file, table.node.path, what + at,
                 [&] { answer = family.vid_table(device, speed_grade, power_model, temperature_c); })) {
          // A failure ends the temperatures of this table, since the same fault would probably
          // show at each of them; the next table goes on.
          break;
        }
        if (!savings_temperature(temperature_c)) continue;
        // The savings are asked from the table just answered, so this must follow the question
        // above and be skipped when it fails.
        if (!ask(file, table.node.path,
                 "the VID and MOS savings of " + device + " " + speed_grade + " " + power_model + at,
                 [&] { ask_savings(family, answer, temperature_c); })) {
          break;
        }
      }
    }
  }

  // The savings depend on the temperature only through the VID table, whose
  // voltages after the boost the ITD rule keeps apart at every temperature of
  // the range: they are asked where the boost is largest and where there is
  // none for most devices.
  static bool savings_temperature(float temperature_c) {
    // The exact comparison works because 25 has an exact float form. Both temperatures take effect
    // only if k_sweep_temperatures_c contains them, as the caller passes nothing else.
    return temperature_c == k_lowest_operating_temperature_c || temperature_c == 25.0f;
  }

  // The savings for power figures that grow with the voltage: worst case, at
  // the default voltage, for a restricted device, and with VID off.
  static void ask_savings(const pdev::Family& family, const pdev::VidTable& table, float temperature_c) {
    for (bool restricted : {false, true}) {
      // The rails are asked for the device only where MOS is available to it; otherwise an empty
      // device name is passed.
      const bool mos = family.mos_available(table.device, restricted);
      const std::vector<std::string> rails = family.package_rails(mos ? table.device : "");
      if (rails.empty()) continue;  // no rail a design could give power for
      pdev::PowerFigures figures;
      double highest_w = 0.0;
      for (const pdev::VidVoltage& voltage : table.voltages) {
        double total_w = 0.0;
        for (const std::string& rail : rails) {
          // Made-up figures that follow the scalers. With scalers 0.8 and 0.9 a rail gets 1.8 W
          // static and 1.8 W dynamic, so two rails make 7.2 W at this voltage. The figures are
          // filed under the voltage after the boost, so two voltages boosted to the same value
          // would overwrite each other.
          const double static_w = 1.0 + voltage.static_scaler_after_itd;
          const double dynamic_w = 2.0 * voltage.dynamic_scaler_after_itd;
          figures.static_power_w[voltage.voltage_after_itd_mv][rail] = static_w;
          figures.dynamic_power_w[voltage.voltage_after_itd_mv][rail] = dynamic_w;
          total_w += static_w + dynamic_w;
        }
        highest_w = std::max(highest_w, total_w);
      }
      // A caller's total without VID lies above the total at every VID voltage.
      figures.unrealistic_total_thermal_power_w = 2.0 * highest_w + 1.0;
      family.savings(table.device, table.speed_grade, table.power_model, temperature_c, figures, restricted);
      // The fixed voltage and the case without VID are asked for the unrestricted device only.
      if (restricted) continue;
      // Set after the first call, which has to run without a fixed voltage. The figures are built
      // anew in each round, so the setting does not leak into the next.
      figures.fixed_vid_voltage_mv = table.default_voltage_after_itd_mv;
      family.savings(table.device, table.speed_grade, table.power_model, temperature_c, figures, false);
      pdev::PowerFigures vid_off;
      vid_off.vid_enabled = false;
      vid_off.unrealistic_total_thermal_power_w = figures.unrealistic_total_thermal_power_w;
      // With VID off, the static figures of a single voltage are passed and no dynamic ones. The
      // table must have at least one voltage, as begin() of an empty map must not be dereferenced.
      vid_off.static_power_w.insert(*figures.static_power_w.begin());
      family.savings(table.device, table.speed_grade, table.power_model, temperature_c, vid_off, false);
    }
  }

  void ask_mos(const pdev::Family& family) {
    const LOADED_FILE& file = *m_model.mos;
    const UTN_DAG_NODE mos = file.root().get_child(UTN_MICRO_TNODES_MOS);
    const UTN_DAG_NODE correlation = mos.get_child(UTN_MICRO_TNODES_MOS_CORRELATION_FACTOR);
    for (UTN_DAG_NODE device_node : mos.get_child(UTN_MICRO_TNODES_MOS_DEVICES).get_children()) {
      const std::string device = name_of(device_node);
      bool available = false;
      // Both forms of the question must succeed, but only the answer for the unrestricted device
      // decides whether its factors are asked. After a failure the next device still gets its
      // turn.
      if (!ask(file, "MOS/MOS_DEVICES/" + device, "the MOS availability of " + device, [&] {
            available = family.mos_available(device, false);
            family.mos_available(device, true);
          })) {
        continue;
      }
      if (!available) continue;
      // Speed grades and power models are taken from the tree of the file itself, not from the
      // family model.
      for (UTN_DAG_NODE speed_grade : correlation.get_child(device_node.key()).get_children()) {
        for (UTN_DAG_NODE power_model : speed_grade.get_children()) {
          const std::string sg = name_of(speed_grade), pm = name_of(power_model);
          ask(file, "MOS/MOS_CORRELATION_FACTOR/" + device + "/" + sg + "/" + pm,
              "the MOS factors of " + device + " " + sg + " " + pm, [&] {
                // All voltages of a power model make one question, so the first that fails hides
                // those after it and gives one finding.
                for (UTN_DAG_NODE voltage : power_model.get_children()) {
                  std::optional<int> mv;
                  // The default entry has no voltage in its name and is asked with no voltage;
                  // "850MV" is asked as 850.
                  if (voltage.key() != UTN_MICRO_TNODES_DEFAULT) mv = millivolts(name_of(voltage));
                  family.mos_factors(device, sg, pm, mv);
                  family.mos_factors(device, sg, pm, mv, {}, true);
                }
              });
        }
      }
    }
  }

  void ask_som(const pdev::Family& family) {
    const LOADED_FILE& file = *m_model.som;
    for (UTN_DAG_NODE die : file.root().get_child(UTN_MICRO_TNODES_SOM).get_children()) {
      for (UTN_DAG_NODE bump : die.get_child(UTN_MICRO_TNODES_SOM_SIMULATED_MAX).get_children()) {
        for (UTN_DAG_NODE speed_grade : bump.get_children()) {
          for (UTN_DAG_NODE power_model : speed_grade.get_children()) {
            // Spells out the way the loops came, so that a failure is placed at the power model's
            // own member.
            const std::string path = "SOM/" + name_of(die) + "/SOM_SIMULATED_MAX/" + name_of(bump) + "/" +
                                     name_of(speed_grade) + "/" + name_of(power_model);
            ask(file, path, "the SOM scalers of " + name_of(die) + " " + name_of(bump), [&] {
              // Both values of `es` belong to one question and add one to the count.
              for (bool es : {false, true})
                family.som_scalers(name_of(die), name_of(bump), name_of(speed_grade), name_of(power_model),
                                   "", es);
            });
          }
        }
      }
    }
  }

  void ask_rails(const pdev::Family& family) {
    for (const SUPPLY_TREE& tree : m_model.supply_trees) {
      // The model keeps the path relative to the database root; from_file() gets it joined to the
      // root.
      const std::string path = (std::filesystem::path(m_files.root()) / tree.file->relative).string();
      std::optional<pdev::Tree> supply;
      // A tree that cannot be read is reported once and its rails are left out.
      if (!ask(*tree.file, "", "the supply tree", [&] { supply.emplace(pdev::Tree::from_file(path)); }))
        continue;
      // The family reads <device>_supply.json itself, by device.
      const std::string name = std::filesystem::path(path).filename().string();
      const std::string suffix = "_supply.json";
      std::string device;
      // The size is tested first, because the subtraction in the next line would wrap around for a
      // shorter name. "abc_supply.json" gives the device "abc"; a file of another name, or one
      // that is only the suffix, leaves the device empty.
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        device = name.substr(0, name.size() - suffix.size());
      for (const SUPPLY_RAIL& rail : tree.rails) {
        // A rail that is not instance based is asked with an empty route. An instance-based one is
        // asked once for each of its instance paths and once more without instances but with the
        // flag set.
        std::vector<pdev::InstanceRoute> routes;
        if (!rail.instance_based) routes.push_back({});
        for (const std::vector<std::string>& instances : rail.instance_paths)
          routes.push_back({instances, false});
        if (rail.instance_based) routes.push_back({{}, true});
        ask(*tree.file, rail.rail.path, "the die rail of " + rail.rail.name, [&] {
          for (const pdev::InstanceRoute& route : routes) {
            // The same rail is asked twice: by device, where the library finds the supply file
            // itself, and from the tree read above. Without a device name only the second is
            // possible.
            if (!device.empty()) family.rail(device, rail.rail.name, route);
            family.rail(*supply, rail.rail.name, route);
          }
        });
      }
    }
  }

  const DATABASE_FILES& m_files;
  const FAMILY_MODEL& m_model;
  FINDINGS& m_findings;
  const std::function<void(const std::string&)>& m_progress;
  std::size_t m_questions = 0;
};

}  // namespace

void check_with_library(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings) {
  // Without one of the three files the probe is left out and adds no finding of its own.
  if (model.som == nullptr || model.mos == nullptr || model.vid == nullptr) return;
  // Must exist before the probe starts, whose catch blocks count on internal errors being thrown.
  // The old handler is back once the function returns.
  THROWING_SCOPE errors;
  ITD_PROBE(files, model, findings).check_itd_order();
}

std::size_t sweep_family(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings,
                         const std::function<void(const std::string&)>& progress) {
  THROWING_SCOPE errors;
  return FAMILY_SWEEP(files, model, findings, progress).run();
}

}  // namespace pdev_check
