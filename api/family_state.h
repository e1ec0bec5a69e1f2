// What a Database and a Family hold behind their handles.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/category_snapshot.h"
#include "api/family_manager.h"
#include "pdev/errors.h"
#include "pdev/family.h"
#include "power/interfaces/pe.h"
#include "power/interfaces/utn_database_view.h"
#include "power/interfaces/utn_load.h"

namespace pdev::detail {

// The lock of every question that is not a category question: they use the
// library's managers, which are not synchronised, and process-wide flags of
// the library.
std::mutex& question_mutex();

// InputError (kind value) unless `temperature_c` is a junction temperature
// the VID questions take (min_temperature_c to max_temperature_c).
void require_junction_temperature(float temperature_c);

struct DatabaseState {
  std::string root;  // canonical
  std::vector<std::string> families;
  // The store's database of this root, opened with the handle: its trees
  // live as long as the handle or any family of it.
  std::shared_ptr<UTN_DATABASE_VIEW> view;
  std::atomic<bool> closed{false};  // Database::close

  // Throws UsageError once the database is closed.
  void require_open() const;
};

// While it lives, the calling thread's library calls and store reads go to
// `database`'s view; requires it open (UsageError otherwise). Every public
// operation of a Database or a Family starts with one.
class DatabaseScope {
 public:
  explicit DatabaseScope(const DatabaseState& database) : m_scope(database.view.get()) {
    database.require_open();
  }

 private:
  UTN_DATABASE_SCOPE m_scope;
};

// A data tree handed in by the caller, or a device's supply tree, with the
// manager that answers rail questions about it (its answers are cached per
// rail, so each tree has its own).
struct TreeState {
  std::string source;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  UTN_ORIGINS origins;  // where each node came from, for errors
  // One manager per family that asked about this tree (under question_mutex()).
  mutable std::map<std::string, std::unique_ptr<FamilyManager>> managers;
};

struct FamilyState {
  FamilyState(std::shared_ptr<DatabaseState> database, std::string name);

  std::shared_ptr<DatabaseState> database;
  std::string name;
  std::string folder;  // <root>/<family>
  std::string som_file;
  std::string mos_file;
  std::string vid_file;
  std::vector<std::string> configurations;
  std::optional<DataError> configurations_fault;  // when micro/model cannot be listed
  // The model configurations; DataError when their folder cannot be listed.
  const std::vector<std::string>& configuration_names() const;

  // The file of a model configuration, and of the category data of a die model.
  std::string configuration_file(const std::string& configuration) const;
  std::string category_file(const std::string& die, const std::string& model_id) const;
  std::string supply_file(const std::string& device) const;

  // The file that names the family's default configuration, and what it
  // names: none when the file is absent; the DataError when it cannot be
  // read or does not name one of the configurations.
  std::string default_file() const;
  std::optional<std::string> named_default;
  std::optional<DataError> named_default_fault;

  // The configuration a question without one means: the one the default
  // file names, else the family's only one; empty when the family has
  // several and names none. DataError for a broken default file.
  std::string default_configuration() const;
  // The configuration a question means: `given`, else the default. InputError
  // when `given` is not one, or the family has several, names no default and
  // none is given.
  std::string resolve_configuration(const std::string& given) const;
  // The root of a model configuration's tree. DataError when it cannot be read.
  UTN_DAG_NODE configuration_root(const std::string& configuration) const;
  // The node of a die in a configuration; InputError when it has none.
  UTN_DAG_NODE die_node(const std::string& configuration, const std::string& die) const;

  // Model configurations, as the loader keeps them (it locks itself).
  std::unique_ptr<PE_MICRO_TNODES> loader;

  // ---- Under question_mutex() ----
  // The lists behind the choices of input errors.
  std::vector<std::string> supply_devices() const;
  std::vector<std::string> devices();
  void require_device(const std::string& device);  // InputError when the family lacks it
  std::vector<std::string> speed_grades(const std::string& device);
  std::vector<std::string> power_models(const std::string& device, const std::string& speed_grade);
  std::vector<std::string> som_dies() const;
  std::vector<std::string> package_rails(const std::string& device);

  std::unique_ptr<FamilyManager> questions;  // SOM, MOS, VID, model names
  bool vid_loaded = false;
  std::map<std::string, std::shared_ptr<const TreeState>> supply_trees;  // by device
  // The VID data set's root, loaded on first use; null when the family has
  // no VID data set. DataError when it cannot be read.
  UTN_DAG_NODE vid_root_or_null();
  // The VID node of a device, speed grade and power model; InputError for a
  // name the VID data lack.
  UTN_DAG_NODE vid_node(const std::string& device, const std::string& speed_grade,
                        const std::string& power_model);
  std::vector<int> vid_voltages(const std::string& device, const std::string& speed_grade,
                                const std::string& power_model);
  VidTable vid_table(const std::string& device, const std::string& speed_grade,
                     const std::string& power_model, float temperature_c);
  Savings savings(const std::string& device, const std::string& speed_grade, const std::string& power_model,
                  float temperature_c, const PowerFigures& figures, bool restricted);
  // A device's supply tree, read on first use. InputError when the device
  // has none, DataError when it cannot be read.
  const TreeState& device_supply_tree(const std::string& device);

  // ---- Categories ----
  std::mutex category_mutex;                  // held by a parse and its publication
  std::unique_ptr<FamilyManager> categories;  // parses die models
  std::atomic<const Snapshot*> snapshot;
  std::vector<std::unique_ptr<const Snapshot>> snapshots;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<DieModelTable>>
      die_models;  // (die, model ID)
  std::map<std::pair<std::string, std::string>, DataError> broken_die_models;

  // The table of a die model as (configuration as asked, die) names it,
  // parsing the die model first when needed. InputError for a configuration
  // or die the family lacks; DataError when the die model does not parse.
  const DieModelTable& die_model(const std::string& configuration, const std::string& die);
};

}  // namespace pdev::detail
