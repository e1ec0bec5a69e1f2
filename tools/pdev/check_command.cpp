// pdev check: every die model, configuration and VID device of a family,
// with every broken one reported in one run.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "power/interfaces/msg.h"
#include "tools/pdev/commands.h"
#include "tools/pdev/tool_manager.h"

namespace {

struct CHECK_OPTIONS {
  std::string config;
};

// Something broken, with what it concerns.
struct PROBLEM {
  std::string subject;                // what was being checked
  std::string file;                   // the data file concerned
  std::string text;                   // the library's own text
  std::string where;                  // the check that stopped, file:line of the library
  std::vector<std::string> messages;  // level-0 lines of the store while it ran
};

struct DIE_MODEL {
  UTN_MICRO_TNODES_ENUM die;
  std::string model_id;
  std::string configuration;  // the first configuration that names it
  std::string file;
  bool ok = false;
  std::size_t categories = 0;
  std::size_t molecules = 0;
  std::size_t attribute_dependent = 0;
  std::size_t defaults = 0;
};

// Collects the store's level-0 lines (why a file could not be read) and
// passes debug lines on to stderr when asked.
class MESSAGE_LOG {
 public:
  explicit MESSAGE_LOG(bool debug)
      : m_previous(
            msg_set_debug_sink([this, debug](const std::string& module, int level, const std::string& text) {
              if (level == 0) m_lines.push_back(module + ": " + text);
              if (debug && level <= 2) std::cerr << module << ": " << text << '\n';
            })) {}
  ~MESSAGE_LOG() { msg_set_debug_sink(m_previous); }
  MESSAGE_LOG(const MESSAGE_LOG&) = delete;
  MESSAGE_LOG& operator=(const MESSAGE_LOG&) = delete;

  std::vector<std::string> take() { return std::exchange(m_lines, {}); }

 private:
  std::vector<std::string> m_lines;
  MSG_DEBUG_SINK m_previous;
};

// One line on a terminal that says what is being checked; nothing elsewhere.
class PROGRESS {
 public:
  explicit PROGRESS(bool enabled) : m_enabled(enabled && isatty(STDERR_FILENO)) {}
  ~PROGRESS() { clear(); }
  PROGRESS(const PROGRESS&) = delete;
  PROGRESS& operator=(const PROGRESS&) = delete;
  void show(const std::string& text) {
    if (!m_enabled) return;
    std::fprintf(stderr, "\r\033[Kchecking %s", text.c_str());
    std::fflush(stderr);
  }
  void clear() {
    if (m_enabled) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool m_enabled;
};

class CHECK {
 public:
  CHECK(const GLOBAL_OPTIONS& options, const CHECK_OPTIONS& check_options)
      : m_options(options), m_check_options(check_options), m_log(options.debug), m_progress(!options.json) {}

  int run();

 private:
  // Runs `step`; an internal error (or an exception the library lets through)
  // becomes a problem of `subject` and `file`. Answers whether the step passed.
  template <class STEP>
  bool attempt(const std::string& subject, const std::string& file, STEP step) {
    try {
      step();
      m_log.take();
      return true;
    } catch (const INTERNAL_ERROR& error) {
      m_problems.push_back({subject, file, error.text, error.where(), m_log.take()});
    } catch (const std::logic_error& error) {  // std::invalid_argument, std::out_of_range
      m_problems.push_back({subject, file, error.what(), "", m_log.take()});
    }
    return false;
  }

  void check_die_model(DIE_MODEL& model);
  void check_die_models_together();
  void check_vid_devices(TOOL_MANAGER& manager);
  void print_report() const;
  void print_json_report() const;

  const GLOBAL_OPTIONS& m_options;
  const CHECK_OPTIONS& m_check_options;
  MESSAGE_LOG m_log;
  PROGRESS m_progress;
  std::vector<PROBLEM> m_problems;
  std::vector<DIE_MODEL> m_die_models;
  std::set<PE_HIER_CATEGORY_ENUM> m_categories;
  std::set<PE_HIER_CATEGORY_ENUM> m_defaults;
  std::size_t m_vid_devices = 0;
};

int CHECK::run() {
  const std::string som_file = database_path(m_options, "ddb_" + m_options.family + "_som_pwr.json");
  const std::string mos_file = database_path(m_options, "ddb_" + m_options.family + "_mos_pwr.json");
  const std::string vid_file = database_path(m_options, "ddb_" + m_options.family + "_vid_pwr.json");
  m_progress.show("the SOM and MOS data sets");
  std::unique_ptr<TOOL_MANAGER> manager;
  if (!attempt("SOM and MOS data sets", som_file + ", " + mos_file,
               [&] { manager = std::make_unique<TOOL_MANAGER>(m_options.family); })) {
    m_progress.clear();
    m_options.json ? print_json_report() : print_report();
    return k_exit_broken;
  }
  const bool has_vid = std::filesystem::exists(vid_file);
  if (has_vid) {
    m_progress.show("the VID data set");
    if (!attempt("VID data set", vid_file, [&] { manager->load_vid_dag(m_options.family); })) manager.reset();
  }

  // Every die model that some configuration names, once.
  std::set<std::pair<UTN_MICRO_TNODES_ENUM, std::string>> seen;
  TOOL_MANAGER configurations(m_options.family);
  for (const std::string& configuration : model_configurations(m_options, m_check_options.config)) {
    const std::string file = database_path(m_options, "micro/model/" + configuration + ".json");
    m_progress.show("model configuration " + configuration);
    if (!attempt("model configuration " + configuration, file,
                 [&] { configurations.load_model_configuration(configuration); })) {
      continue;
    }
    for (UTN_DAG_NODE die_node : configurations.model_configuration_root().get_children()) {
      const UTN_MICRO_TNODES_ENUM die = die_node.key();
      std::string model_id;
      if (!attempt(
              std::string("die ") + utn_get_debug_string(die) + " in model configuration " + configuration,
              file, [&] {
                model_id = configurations.get_model_id_for_die(die, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE,
                                                               configuration);
              })) {
        continue;
      }
      if (!seen.insert({die, model_id}).second) continue;
      DIE_MODEL model;
      model.die = die;
      model.model_id = model_id;
      model.configuration = configuration;
      model.file = database_path(
          m_options, std::string("micro/") + utn_get_debug_string(die) + "/" + model_id + ".category.json");
      m_die_models.push_back(model);
    }
  }

  for (std::size_t i = 0; i < m_die_models.size(); ++i) {
    DIE_MODEL& model = m_die_models[i];
    m_progress.show(std::string("die model ") + utn_get_debug_string(model.die) + "/" + model.model_id +
                    " (" + std::to_string(i + 1) + "/" + std::to_string(m_die_models.size()) + ")");
    check_die_model(model);
  }
  check_die_models_together();
  if (has_vid && manager) {
    m_progress.show("the VID devices");
    check_vid_devices(*manager);
  }
  m_progress.clear();
  m_options.json ? print_json_report() : print_report();
  return m_problems.empty() ? k_exit_ok : k_exit_broken;
}

// Each die model on a fresh manager, so that one broken model neither hides
// nor disturbs the others.
void CHECK::check_die_model(DIE_MODEL& model) {
  TOOL_MANAGER manager(m_options.family);
  const std::string subject =
      std::string("die model ") + utn_get_debug_string(model.die) + "/" + model.model_id;
  model.ok = attempt(subject, model.file, [&] { manager.parse_die_model(model.die, model.configuration); });
  if (!model.ok) return;
  model.categories = manager.get_category_hierarchy().size();
  model.defaults = manager.get_default_categories().size();
  for (const auto& [category, children] : manager.get_category_hierarchy()) m_categories.insert(category);
  for (PE_HIER_CATEGORY_ENUM category : manager.get_default_categories()) m_defaults.insert(category);
  if (const auto* parsed = manager.parsed_die_model(model.die, model.model_id)) {
    for (const auto& [topcell, molecules] : *parsed) {
      model.molecules += molecules.size();
      for (const auto& [molecule, info] : molecules) model.attribute_dependent += info.is_attribute_dependent;
    }
  }
}

// Rules that hold across die models (one parent per category, defaults that
// cover every root consistently) need them parsed on one manager. After a
// failure the manager is rebuilt from the models accepted so far.
void CHECK::check_die_models_together() {
  std::vector<const DIE_MODEL*> accepted;
  auto together = std::make_unique<TOOL_MANAGER>(m_options.family);
  for (const DIE_MODEL& model : m_die_models) {
    if (!model.ok) continue;
    const std::string subject = std::string("die model ") + utn_get_debug_string(model.die) + "/" +
                                model.model_id + " beside the die models before it";
    if (attempt(subject, model.file, [&] { together->parse_die_model(model.die, model.configuration); })) {
      accepted.push_back(&model);
      continue;
    }
    together = std::make_unique<TOOL_MANAGER>(m_options.family);
    for (const DIE_MODEL* previous : accepted)
      together->parse_die_model(previous->die, previous->configuration);
  }
}

void CHECK::check_vid_devices(TOOL_MANAGER& manager) {
  const std::string vid_file = database_path(m_options, "ddb_" + m_options.family + "_vid_pwr.json");
  for (UTN_DAG_NODE device : manager.vid_root().get_child(UTN_MICRO_TNODES_VID_SCALERS).get_children()) {
    ++m_vid_devices;
    const std::string device_name = utn_get_debug_string(device.key());
    for (UTN_DAG_NODE speed_grade : device.get_children()) {
      for (UTN_DAG_NODE power_model : speed_grade.get_children()) {
        const std::string subject = "VID device " + device_name + ", " +
                                    utn_get_debug_string(speed_grade.key()) + ", " +
                                    utn_get_debug_string(power_model.key());
        attempt(subject, vid_file, [&] {
          UTN_DAG_NODE vid_tnode, itd_tnode;
          if (!manager.get_vid_and_itd_tnodes(device_name, power_model.key(), speed_grade.key(), false,
                                              vid_tnode, itd_tnode)) {
            return;
          }
          const int default_mv = TOOL_MANAGER::default_vid_voltage_mv(vid_tnode);
          PDEV_MANAGER::PDEV_VID_UTN_DATA data;
          manager.get_vid_utn_data(vid_tnode, itd_tnode, default_mv, data);
          std::unordered_map<int, std::tuple<float, bool>> static_scalers, dynamic_scalers;
          manager.get_vid_scalers_for_utn_data(0.0f, data, static_scalers, dynamic_scalers);
        });
      }
    }
  }
}

void CHECK::print_report() const {
  std::cout << "family " << m_options.family << " in " << utn_get_device_database_root() << "\n\n";
  for (const DIE_MODEL& model : m_die_models) {
    std::printf("  %-7s %-10s %-10s %s\n", model.ok ? "ok" : "BROKEN", utn_get_debug_string(model.die),
                model.model_id.c_str(), model.file.c_str());
  }
  if (!m_problems.empty()) std::cout << '\n';
  for (const PROBLEM& problem : m_problems) {
    std::cout << "BROKEN  " << problem.subject << "\n  file:  " << problem.file
              << "\n  error: " << problem.text << '\n';
    if (!problem.where.empty()) std::cout << "  check: " << problem.where << '\n';
    for (const std::string& message : problem.messages) std::cout << "  " << message << '\n';
  }
  std::size_t molecules = 0, attribute_dependent = 0;
  std::set<UTN_MICRO_TNODES_ENUM> dies;
  for (const DIE_MODEL& model : m_die_models) {
    dies.insert(model.die);
    molecules += model.molecules;
    attribute_dependent += model.attribute_dependent;
  }
  std::printf("\n  %-32s %8zu\n", "dies", dies.size());
  std::printf("  %-32s %8zu\n", "model IDs", m_die_models.size());
  std::printf("  %-32s %8zu\n", "categories", m_categories.size());
  std::printf("  %-32s %8zu\n", "molecules", molecules);
  std::printf("  %-32s %8zu\n", "attribute-dependent molecules", attribute_dependent);
  std::printf("  %-32s %8zu\n", "default categories", m_defaults.size());
  std::printf("  %-32s %8zu\n", "VID devices", m_vid_devices);
  if (m_problems.empty()) {
    std::cout << "\nresult: ok\n";
  } else {
    std::cout << "\nresult: " << m_problems.size() << (m_problems.size() == 1 ? " problem" : " problems")
              << '\n';
  }
}

void CHECK::print_json_report() const {
  nlohmann::ordered_json report;
  report["family"] = m_options.family;
  report["database"] = utn_get_device_database_root();
  report["ok"] = m_problems.empty();
  report["die_models"] = nlohmann::ordered_json::array();
  std::set<UTN_MICRO_TNODES_ENUM> dies;
  std::size_t molecules = 0, attribute_dependent = 0;
  for (const DIE_MODEL& model : m_die_models) {
    dies.insert(model.die);
    molecules += model.molecules;
    attribute_dependent += model.attribute_dependent;
    report["die_models"].push_back({{"die", utn_get_debug_string(model.die)},
                                    {"model_id", model.model_id},
                                    {"configuration", model.configuration},
                                    {"file", model.file},
                                    {"ok", model.ok},
                                    {"categories", model.categories},
                                    {"molecules", model.molecules},
                                    {"attribute_dependent_molecules", model.attribute_dependent},
                                    {"default_categories", model.defaults}});
  }
  report["problems"] = nlohmann::ordered_json::array();
  for (const PROBLEM& problem : m_problems) {
    report["problems"].push_back({{"subject", problem.subject},
                                  {"file", problem.file},
                                  {"error", problem.text},
                                  {"check", problem.where},
                                  {"messages", problem.messages}});
  }
  report["summary"] = {{"dies", dies.size()},
                       {"model_ids", m_die_models.size()},
                       {"categories", m_categories.size()},
                       {"molecules", molecules},
                       {"attribute_dependent_molecules", attribute_dependent},
                       {"default_categories", m_defaults.size()},
                       {"vid_devices", m_vid_devices}};
  print_json(report);
}

}  // namespace

COMMAND_RUNNER add_check_command(CLI::App& app) {
  auto options = std::make_shared<CHECK_OPTIONS>();
  CLI::App* command = app.add_subcommand("check",
                                         "Validate a family: SOM, MOS and VID data sets, model "
                                         "configurations, every die model, every VID device");
  command->add_option("--config", options->config, "Check only this model configuration");
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return CHECK(global, *options).run();
  };
}
