#include "tools/pdev/check/sweep.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "power/interfaces/msg.h"
#include "power/interfaces/thermal_calc_mos.h"
#include "power/pdev/pdev_manager.h"

namespace pdev_check {
namespace {

// A manager that reaches the protected operations, as a device-specific
// manager does, and answers from the trees the check loaded (the store keeps
// the first tree it read of a path for the process).
class SWEEP_MANAGER : public PDEV_MANAGER {
 public:
  SWEEP_MANAGER(const std::string& family, const FAMILY_MODEL& model) : PDEV_MANAGER(family) {
    m_som_dag_root = model.som->root();
    m_mos_dag_root = model.mos->root();
    if (model.vid != nullptr) m_vid_dag_root = model.vid->root();
  }
  using PDEV_MANAGER::compute_vid_and_mos_power_savings;
  using PDEV_MANAGER::get_combined_correlation_factor;
  using PDEV_MANAGER::get_die_bump_rail;
  using PDEV_MANAGER::get_leakage_scaler;
  using PDEV_MANAGER::get_vid_and_itd_tnodes;
  using PDEV_MANAGER::get_vid_scalers_for_utn_data;
  using PDEV_MANAGER::get_vid_utn_data;
  using PDEV_MANAGER::mos_is_available;
};

// Internal errors raise exceptions while the object lives.
class THROWING_SCOPE {
 public:
  THROWING_SCOPE() : m_previous(MSG_INTERNAL_ERROR::set_throwing_handler()) {}
  ~THROWING_SCOPE() { MSG_INTERNAL_ERROR::set_handler(m_previous); }
  THROWING_SCOPE(const THROWING_SCOPE&) = delete;
  THROWING_SCOPE& operator=(const THROWING_SCOPE&) = delete;

 private:
  MSG_INTERNAL_ERROR::HANDLER m_previous;
};

UTN_MICRO_TNODES_ENUM key(const std::string& name) { return utn_get_utn_micro_tnodes_enum_by_string(name); }

int millivolts(const std::string& voltage_name) {
  return std::stoi(voltage_name.substr(0, voltage_name.size() - 2));
}

std::string temperature_text(float temperature_c) {
  const int whole = static_cast<int>(temperature_c);
  return static_cast<float>(whole) == temperature_c ? std::to_string(whole) : std::to_string(temperature_c);
}

// The ITD parameters of a device into a record of the given voltages.
PDEV_MANAGER::PDEV_VID_UTN_DATA itd_record(UTN_DAG_NODE itd) {
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  data.itd_voltage_cutoff_mv =
      itd.get_child(UTN_MICRO_TNODES_ITD_VOLTAGE_CUTOFF).get_stored_value().get_float();
  data.itd_temp_cutoff_c = itd.get_child(UTN_MICRO_TNODES_ITD_TEMP_CUTOFF).get_stored_value().get_float();
  data.itd_slope = itd.get_child(UTN_MICRO_TNODES_ITD_SLOPE).get_stored_value().get_float();
  return data;
}

class SWEEP {
 public:
  SWEEP(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings)
      : m_files(files), m_model(model), m_findings(findings) {}

  std::size_t run() {
    std::unique_ptr<SWEEP_MANAGER> manager;
    if (!ask(*m_model.som, "", "the SOM and MOS data sets",
             [&] { manager = std::make_unique<SWEEP_MANAGER>(m_files.family(), m_model); })) {
      return m_questions;
    }
    ask_model_configurations(*manager);
    ask_categories(*manager);
    if (m_model.die_models.size() > 1) {
      for (const DIE_MODEL& die_model : m_model.die_models) {
        std::unique_ptr<SWEEP_MANAGER> fresh;
        if (ask(*m_model.som, "", "the SOM and MOS data sets",
                [&] { fresh = std::make_unique<SWEEP_MANAGER>(m_files.family(), m_model); })) {
          ask_categories(*fresh, &die_model);
        }
      }
    }
    ask_vid(*manager);
    ask_mos(*manager);
    ask_som(*manager);
    ask_rails(*manager);
    return m_questions;
  }

  // The ITD boost of every VID voltage at the lowest operating temperature,
  // each worked out alone by the library, keeps it below the next voltage.
  void check_itd_order() {
    std::unique_ptr<SWEEP_MANAGER> manager;
    try {
      manager = std::make_unique<SWEEP_MANAGER>(m_files.family(), m_model);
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
  // Runs one question; a stop becomes a gap finding at `path` of `file`.
  template <class QUESTION>
  bool ask(const LOADED_FILE& file, const std::string& path, const std::string& what, QUESTION question) {
    ++m_questions;
    std::string text;
    try {
      question();
      return true;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      text = error.text();
    } catch (const std::exception& error) {
      text = error.what();
    }
    UTN_DAG_NODE node;
    if (!path.empty()) {
      node = file.root();
      std::size_t start = 0;
      while (node && start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        node = child_named(node, path.substr(start, end - start));
        start = end + 1;
      }
    }
    PLACE place = node ? file.place(node, path) : file.place_of_file();
    place.path = path;
    m_findings.add("gap", place, {{"question", what}, {"text", text}});
    return false;
  }

  void ask_model_configurations(SWEEP_MANAGER& manager) {
    for (const CONFIGURATION& configuration : m_model.configurations) {
      for (const CONFIGURED_DIE& die : configuration.dies) {
        const UTN_MICRO_TNODES_ENUM die_key = key(die.die.name);
        ask(*configuration.file, die.own.path, "the category model ID of die " + die.die.name, [&] {
          manager.get_model_id_for_die(die_key, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, configuration.name);
        });
        for (const ITEM& topcell : die.topcells) {
          ask(*configuration.file, topcell.path, "the model names of topcell " + topcell.name, [&] {
            std::string static_model, dynamic_model, supply_map;
            manager.retrieve_model_name_for_topcell(configuration.name, die_key, key(topcell.name),
                                                    static_model, dynamic_model, supply_map);
          });
        }
      }
    }
  }

  // Every molecule of every die model the configurations name (only `only`
  // when given), under every combination of its attributes.
  void ask_categories(SWEEP_MANAGER& manager, const DIE_MODEL* only = nullptr) {
    for (const CONFIGURATION& configuration : m_model.configurations) {
      for (const CONFIGURED_DIE& die : configuration.dies) {
        if (!die.model_id.node) continue;
        const DIE_MODEL* die_model =
            m_model.die_model(die.die.name, die.model_id.node.get_stored_value().get_string());
        if (die_model == nullptr || (only != nullptr && only != die_model)) continue;
        if (!ask_die_model(manager, configuration, *die_model)) return;
      }
    }
  }

  bool ask_die_model(SWEEP_MANAGER& manager, const CONFIGURATION& configuration, const DIE_MODEL& die_model) {
    const UTN_MICRO_TNODES_ENUM die = key(die_model.die);
    const LOADED_FILE& file = *die_model.file;
    for (const CATEGORY_DEFINITION* definition : die_model.reached()) {
      for (const TOPCELL_LISTING& topcell : definition->topcells) {
        const UTN_MICRO_TNODES_ENUM topcell_key = key(topcell.topcell.name);
        for (const MOLECULE_LISTING& listing : topcell.molecules) {
          const UTN_MICRO_TNODES_ENUM molecule = key(listing.molecule.name);
          const std::string what = "the categories of molecule " + listing.molecule.name + " of topcell " +
                                   topcell.topcell.name + " on die " + die_model.die;
          const bool answered = ask(file, listing.molecule.path, what, [&] {
            manager.get_full_category_info(topcell_key, molecule, die, configuration.name);
            manager.get_molecule_category(topcell_key, molecule, die, configuration.name);
          });
          if (!answered) return false;
          std::vector<std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>> combinations;
          std::vector<std::string> texts;
          if (!listing.attribute_dependent) {
            combinations.emplace_back();
            texts.emplace_back("");
          }
          for (const COMBINATION& combination : listing.combinations) {
            auto& attributes = combinations.emplace_back();
            std::string text;
            for (const auto& [attribute, value] : combination.pairs) {
              attributes[key(attribute)] = key(value);
              text += (text.empty() ? " with " : ", ") + attribute + " " + value;
            }
            texts.push_back(text);
          }
          for (std::size_t i = 0; i < combinations.size(); ++i) {
            const PE2 pe(topcell_key, molecule, combinations[i]);
            const std::string path =
                listing.attribute_dependent ? listing.combinations[i].leaf.path : listing.molecule.path;
            if (!ask(file, path, "the category of molecule " + listing.molecule.name + texts[i],
                     [&] { manager.get_molecule_category(pe, die, configuration.name); })) {
              return false;
            }
          }
        }
      }
    }
    return true;
  }

  // The package rails a device has sigma factors for; a design asks its own.
  std::unordered_set<UTN_MICRO_TNODES_ENUM> sigma_rails(const std::string& device) const {
    std::unordered_set<UTN_MICRO_TNODES_ENUM> rails;
    const UTN_DAG_NODE factors =
        m_model.mos->root().move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_SIGMA_FACTOR});
    for (UTN_DAG_NODE rail : factors.get_child(key(device)).get_children()) rails.insert(rail.key());
    return rails;
  }

  void ask_vid(SWEEP_MANAGER& manager) {
    if (m_model.vid == nullptr) return;
    const LOADED_FILE& file = *m_model.vid;
    for (const VID_TABLE& table : m_model.vid_tables) {
      const std::string& device = table.device.name;
      const UTN_MICRO_TNODES_ENUM speed_grade = key(table.speed_grade.name);
      const UTN_MICRO_TNODES_ENUM power_model = key(table.power_model.name);
      const std::string what =
          "the VID table of " + device + " " + table.speed_grade.name + " " + table.power_model.name;
      int default_mv = POWER_OPEN;
      for (const ITEM& voltage : table.voltages)
        if (voltage.node.get_stored_value().get_float() == 1.0f) default_mv = millivolts(voltage.name);
      PDEV_MANAGER::PDEV_VID_UTN_DATA data;
      const bool found = ask(file, table.node.path, what, [&] {
        UTN_DAG_NODE vid_tnode, itd_tnode;
        if (!manager.get_vid_and_itd_tnodes(device, power_model, speed_grade, false, vid_tnode, itd_tnode))
          throw std::logic_error("the device has no VID data");
        manager.get_vid_utn_data(vid_tnode, itd_tnode, default_mv, data);
      });
      if (!found) continue;
      const std::unordered_set<UTN_MICRO_TNODES_ENUM> rails = sigma_rails(device);
      for (float temperature_c : k_sweep_temperatures_c) {
        const bool answered =
            ask(file, table.node.path, what + " at " + temperature_text(temperature_c) + " degrees C",
                [&] { ask_vid_savings(manager, table, data, temperature_c, rails); });
        if (!answered) break;
      }
    }
  }

  // VID voltages and scalers at `temperature_c`, then the VID and MOS
  // savings for power figures that grow with the voltage: worst case, at a
  // fixed voltage, for a restricted device, and with VID off.
  void ask_vid_savings(SWEEP_MANAGER& manager, const VID_TABLE& table,
                       const PDEV_MANAGER::PDEV_VID_UTN_DATA& data, float temperature_c,
                       std::unordered_set<UTN_MICRO_TNODES_ENUM> rails) {
    const std::string& device = table.device.name;
    const UTN_MICRO_TNODES_ENUM speed_grade = key(table.speed_grade.name);
    const UTN_MICRO_TNODES_ENUM power_model = key(table.power_model.name);
    std::unordered_map<int, std::tuple<float, bool>> static_scalers, dynamic_scalers;
    manager.get_vid_scalers_for_utn_data(temperature_c, data, static_scalers, dynamic_scalers);
    if (rails.empty()) rails.insert(key(device));
    std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>> static_w, dynamic_w;
    for (const auto& [voltage_mv, boosted_mv] : manager.get_vid_voltages_mv()) {
      static_cast<void>(voltage_mv);
      for (UTN_MICRO_TNODES_ENUM rail : rails) {
        static_w[boosted_mv][rail] = 1.0 + std::get<0>(static_scalers.at(boosted_mv));
        dynamic_w[boosted_mv][rail] = 2.0 * std::get<0>(dynamic_scalers.at(boosted_mv));
      }
    }
    // A caller's total without VID lies above the total at every VID voltage.
    double highest_w = 0.0;
    for (const auto& [boosted_mv, rails_w] : static_w) {
      double total_w = 0.0;
      for (const auto& [rail, watts] : rails_w) total_w += watts + dynamic_w[boosted_mv][rail];
      highest_w = std::max(highest_w, total_w);
    }
    const double unrealistic_w = 2.0 * highest_w + 1.0;
    const int default_boosted_mv = manager.get_vid_voltages_mv().at(data.default_voltage_mv);
    const bool mos = manager.mos_is_available(device, false);
    for (const auto& [restricted, fixed_mv] :
         {std::make_pair(false, POWER_OPEN), std::make_pair(true, POWER_OPEN),
          std::make_pair(false, default_boosted_mv)}) {
      THERMAL_CALC_MOS calculator;
      if (mos)
        manager.populate_mos_calculator(key(device), power_model, speed_grade, rails, calculator, POWER_OPEN);
      double vid_w = 0.0, mos_w = 0.0;
      int solved_mv = POWER_OPEN;
      manager.compute_vid_and_mos_power_savings(device, power_model, speed_grade, restricted, calculator,
                                                unrealistic_w, static_w, dynamic_w, true, fixed_mv, vid_w,
                                                mos_w, solved_mv);
    }
    THERMAL_CALC_MOS calculator;
    double vid_w = 0.0, mos_w = 0.0;
    int solved_mv = POWER_OPEN;
    const std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>> one_set = {
        *static_w.begin()};
    manager.compute_vid_and_mos_power_savings(device, power_model, speed_grade, false, calculator,
                                              unrealistic_w, one_set, {}, false, POWER_OPEN, vid_w, mos_w,
                                              solved_mv);
  }

  void ask_mos(SWEEP_MANAGER& manager) {
    const LOADED_FILE& file = *m_model.mos;
    const UTN_DAG_NODE mos = m_model.mos->root().get_child(UTN_MICRO_TNODES_MOS);
    const UTN_DAG_NODE correlation = mos.get_child(UTN_MICRO_TNODES_MOS_CORRELATION_FACTOR);
    for (UTN_DAG_NODE device_node : mos.get_child(UTN_MICRO_TNODES_MOS_DEVICES).get_children()) {
      const std::string device = name_of(device_node);
      const std::string path = "MOS/MOS_DEVICES/" + device;
      bool available = false;
      if (!ask(file, path, "the MOS availability of " + device, [&] {
            available = manager.mos_is_available(device, false);
            manager.mos_is_available(device, true);
          })) {
        continue;
      }
      if (!available) continue;
      const std::unordered_set<UTN_MICRO_TNODES_ENUM> rails = sigma_rails(device);
      for (UTN_DAG_NODE speed_grade : correlation.get_child(device_node.key()).get_children()) {
        for (UTN_DAG_NODE power_model : speed_grade.get_children()) {
          const std::string where = "MOS/MOS_CORRELATION_FACTOR/" + device + "/" + name_of(speed_grade) +
                                    "/" + name_of(power_model);
          ask(file, where,
              "the MOS factors of " + device + " " + name_of(speed_grade) + " " + name_of(power_model), [&] {
                THERMAL_CALC_MOS calculator;
                manager.populate_mos_calculator(device_node.key(), power_model.key(), speed_grade.key(),
                                                rails, calculator, POWER_OPEN);
                for (UTN_DAG_NODE voltage : power_model.get_children()) {
                  const int mv =
                      voltage.key() == UTN_MICRO_TNODES_DEFAULT ? POWER_OPEN : millivolts(name_of(voltage));
                  manager.get_combined_correlation_factor(device_node.key(), power_model.key(),
                                                          speed_grade.key(), mv);
                  manager.set_combined_correlation_factor_for_mos_calculator(
                      device, power_model.key(), speed_grade.key(), false, calculator, mv);
                }
              });
        }
      }
    }
  }

  void ask_som(SWEEP_MANAGER& manager) {
    const LOADED_FILE& file = *m_model.som;
    for (UTN_DAG_NODE die : m_model.som->root().get_child(UTN_MICRO_TNODES_SOM).get_children()) {
      for (UTN_DAG_NODE bump : die.get_child(UTN_MICRO_TNODES_SOM_SIMULATED_MAX).get_children()) {
        for (UTN_DAG_NODE speed_grade : bump.get_children()) {
          for (UTN_DAG_NODE power_model : speed_grade.get_children()) {
            const std::string path = "SOM/" + name_of(die) + "/SOM_SIMULATED_MAX/" + name_of(bump) + "/" +
                                     name_of(speed_grade) + "/" + name_of(power_model);
            ask(file, path, "the SOM scalers of " + name_of(die) + " " + name_of(bump), [&] {
              for (UTN_MICRO_TNODES_ENUM characterisation :
                   {UTN_MICRO_TNODES_TYPICAL, UTN_MICRO_TNODES_MAXIMUM})
                for (bool es : {false, true})
                  manager.get_leakage_scaler("", die.key(), characterisation, bump.key(), power_model.key(),
                                             speed_grade.key(), es);
            });
          }
        }
      }
    }
  }

  void ask_rails(SWEEP_MANAGER& manager) {
    int tree_number = 0;
    for (const SUPPLY_TREE& tree : m_model.supply_trees) {
      // The instance-based answer is cached per four keys: one set per tree.
      const auto tree_key = static_cast<UTN_MICRO_TNODES_ENUM>(tree_number++);
      const UTN_DAG_NODE supply = tree.file->root();
      for (const SUPPLY_RAIL& rail : tree.rails) {
        const UTN_MICRO_TNODES_ENUM rail_key = key(rail.rail.name);
        ask(*tree.file, rail.rail.path, "the die rail of " + rail.rail.name, [&] {
          manager.is_pm_rail_instance_based(tree_key, tree_key, tree_key, rail_key, supply);
          bool regulator = false, followed = false;
          manager.get_die_bump_rail(rail_key, supply, {}, regulator, followed, true);
          if (!rail.instance_based)
            manager.get_die_bump_rail(rail_key, supply, {}, regulator, followed, false);
          for (const std::vector<std::string>& names : rail.instance_paths) {
            std::vector<UTN_MICRO_TNODES_ENUM> path;
            for (const std::string& name : names) path.push_back(key(name));
            manager.get_die_bump_rail(rail_key, supply, path, regulator, followed, false);
          }
        });
      }
    }
  }

  const DATABASE_FILES& m_files;
  const FAMILY_MODEL& m_model;
  FINDINGS& m_findings;
  std::size_t m_questions = 0;
};

}  // namespace

void check_with_library(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings) {
  if (model.som == nullptr || model.mos == nullptr || model.vid == nullptr) return;
  THROWING_SCOPE errors;
  SWEEP(files, model, findings).check_itd_order();
}

std::size_t sweep_family(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings) {
  THROWING_SCOPE errors;
  return SWEEP(files, model, findings).run();
}

}  // namespace pdev_check
