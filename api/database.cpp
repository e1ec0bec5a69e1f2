// Opening a database and a family: one database root per process.
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/family.h"
#include "power/interfaces/msg.h"

namespace pdev {

namespace detail {

namespace {

// The open database of the process, and the lock of opening.
struct OPEN_DATABASE {
  // Held from the look at the current state until the new one is stored, so two threads cannot
  // both open a database.
  std::mutex mutex;
  // A weak pointer, so this entry does not keep a database open: once the last owner of the state
  // is gone it expires, and another root may be opened.
  std::weak_ptr<DatabaseState> state;
};

OPEN_DATABASE& open_database() {
  // Never deleted, so it can still be used while other static objects are destroyed at exit.
  static OPEN_DATABASE* const instance = new OPEN_DATABASE;
  return *instance;
}

// The library's internal errors must throw for this library to report them;
// a handler the program installed itself is kept.
void install_throwing_handler() {
  // The previous handler is known only by replacing it, so the throwing one is set first and a
  // non-empty previous one is put back.
  MSG_INTERNAL_ERROR::HANDLER previous = MSG_INTERNAL_ERROR::set_throwing_handler();
  if (previous) MSG_INTERNAL_ERROR::set_handler(std::move(previous));
}

std::vector<std::string> list_families(const std::string& root) {
  std::vector<std::string> families;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty range and so an empty list,
  // not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory(ec) || !utn_is_valid_data_name(name)) continue;
    // A folder counts as a family only if it holds the SOM file bearing its own name: folder "abc"
    // needs "abc/ddb_abc_som_pwr.json".
    if (std::filesystem::is_regular_file(entry.path() / ("ddb_" + name + "_som_pwr.json"), ec)) {
      families.push_back(name);
    }
  }
  return sorted_unique(std::move(families));
}

std::vector<std::string> list_configurations(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path& path = entry.path();
    if (entry.is_regular_file(ec) && path.extension() == ".json" &&
        utn_is_valid_data_name(path.stem().string())) {
      // The name is the file name without its extension, so "abc.json" gives "abc", the form
      // configuration_file turns back into a path.
      names.push_back(path.stem().string());
    }
  }
  return sorted_unique(std::move(names));
}

}  // namespace

// One lock for the whole process, shared by all families; the public list methods take it before
// they use a family's managers.
std::mutex& question_mutex() {
  static std::mutex* const instance = new std::mutex;
  return *instance;
}

// The root is global to the process, so a state that outlived a change of root would read the
// other database's data. The constructor of FamilyState and configuration_root check it before
// they read.
void DatabaseState::require_open() const {
  const std::string open_root = utn_get_device_database_root();
  if (open_root != root) {
    throw UsageError("the database " + root + " is no longer open in this process (the open root is " +
                     (open_root.empty() ? std::string("none") : open_root) +
                     "): another part of the program opened another one");
  }
}

// The initializers use members set before them: folder needs database and name, and the file paths
// need folder. Members are initialized in the order of their declaration in the class, so that
// order must be kept.
FamilyState::FamilyState(std::shared_ptr<DatabaseState> database_, std::string name_)
    : database(std::move(database_)),
      name(std::move(name_)),
      folder(database->root + "/" + name),
      som_file(folder + "/ddb_" + name + "_som_pwr.json"),
      mos_file(folder + "/ddb_" + name + "_mos_pwr.json"),
      vid_file(folder + "/ddb_" + name + "_vid_pwr.json"),
      configurations(list_configurations(folder + "/micro/model")),
      loader(std::make_unique<PE_MICRO_TNODES>(name)),
      snapshot(nullptr) {
  database->require_open();
  // A manager reads both data sets when it is built; saying which one cannot
  // be read (and why) needs them asked for first.
  for (const auto& [set, file, what] :
       {std::tuple<std::string, std::string, std::string>{"_som_pwr", som_file, "the SOM data set"},
        {"_mos_pwr", mos_file, "the MOS data set"}}) {
    // The store is asked first, and the file is loaded directly only after a null answer, to get
    // the line, column and cause. If that direct load succeeds, the loop goes on and the managers
    // below report what is wrong.
    if (read_dag_from_pdb("ddb_" + name + set, name) != nullptr) continue;
    if (std::optional<DataError> error = unreadable(file, what)) throw *error;
  }
  // The empty key path makes an error name the family's folder without a search for a line.
  const PLACE where{folder, ""};
  questions = ask_library(where, "the family's data sets cannot be read",
                          [&] { return std::make_unique<FamilyManager>(name); });
  categories = ask_library(where, "the family's data sets cannot be read",
                           [&] { return std::make_unique<FamilyManager>(name); });
  snapshots.push_back(std::make_unique<Snapshot>());
  // The list owns the snapshot and the atomic pointer publishes it. The release store comes last,
  // so a reader that loads the pointer with acquire sees a fully built snapshot.
  snapshot.store(snapshots.back().get(), std::memory_order_release);
}

std::string FamilyState::configuration_file(const std::string& configuration) const {
  return folder + "/micro/model/" + configuration + ".json";
}

std::string FamilyState::category_file(const std::string& die, const std::string& model_id) const {
  return folder + "/micro/" + die + "/" + model_id + ".category.json";
}

std::string FamilyState::supply_file(const std::string& device) const {
  return folder + "/supply/" + device + "_supply.json";
}

// An empty name is accepted only when the family has exactly one configuration. A family with none
// is an error of the data, while an unknown name or an open choice is an error of the input and
// lists the choices.
std::string FamilyState::resolve_configuration(const std::string& given) const {
  const std::string scope = "the family " + name;
  if (!given.empty()) {
    if (!contains(configurations, given))
      throw InputError(InputKind::configuration, given, scope, configurations);
    return given;
  }
  if (configurations.size() == 1) return configurations.front();
  if (configurations.empty()) {
    throw data_error(PLACE{folder + "/micro/model"}, "the family has no model configuration");
  }
  // The problem text replaces the usual sentence, giving "the family abc has several model
  // configurations: name one; choices: x, y".
  throw InputError(InputKind::configuration, "", scope, configurations, std::nullopt,
                   "has several model configurations: name one");
}

// A null root is explained in two steps: if the file cannot be loaded, that error is thrown with
// its position; otherwise the file reads but the loader made no tree of it.
UTN_DAG_NODE FamilyState::configuration_root(const std::string& configuration) const {
  database->require_open();
  const UTN_DAG_NODE root = loader->fetch_micro_tnodes_dag("model", configuration, "").get_root();
  if (!root) {
    const std::string file = configuration_file(configuration);
    if (std::optional<DataError> error = unreadable(file, "the model configuration")) throw *error;
    throw data_error(PLACE{file}, "the model configuration gave the loader no tree");
  }
  return root;
}

UTN_DAG_NODE FamilyState::die_node(const std::string& configuration, const std::string& die) const {
  const UTN_DAG_NODE root = configuration_root(configuration);
  const UTN_DAG_NODE node = child_named(root, die);
  // A leaf is not a die, and the choices follow the same rule by listing branches only.
  if (!node || node.is_leaf()) {
    throw InputError(InputKind::die, die, "the model configuration " + configuration,
                     child_names(root, true));
  }
  return node;
}

}  // namespace detail

// The handler is installed first, so that internal errors during opening already throw. The state
// is then either shared with the database already open or built anew under the lock.
Database::Database(const std::string& root) {
  detail::install_throwing_handler();
  std::error_code ec;
  // The canonical path resolves links and relative parts, so two spellings of one folder compare
  // equal below. An empty root skips the call and is rejected by the next test.
  const std::filesystem::path resolved =
      root.empty() ? std::filesystem::path() : std::filesystem::canonical(root, ec);
  if (root.empty() || ec || !std::filesystem::is_directory(resolved, ec)) {
    throw InputError(
        InputKind::database, root, "", {}, std::nullopt,
        "the database '" + root + "' is not a folder" + (ec ? " (" + ec.message() + ")" : std::string()));
  }
  const std::string canonical = resolved.string();

  detail::OPEN_DATABASE& open = detail::open_database();
  std::lock_guard<std::mutex> lock(open.mutex);
  if (std::shared_ptr<detail::DatabaseState> current = open.state.lock()) {
    if (current->root != canonical) {
      throw UsageError("cannot open the database " + canonical + " while " + current->root +
                       " is open: the tree-node store reads one database per process (release every "
                       "Database and Family of the first one before opening another)");
    }
    // The same root shares the existing state, including its list of families, which is not read
    // again.
    m_state = std::move(current);
    return;
  }
  try {
    utn_open_device_database(canonical);
  } catch (const UTN_LOAD_EXCEPTION& error) {
    const UTN_LOAD_ERROR& fault = error.error();
    throw DataError(Location{fault.path, fault.line, fault.column, ""},
                    "the database cannot be opened: " + fault.cause);
  } catch (const std::runtime_error& error) {
    throw DataError(Location{canonical, 0, 0, ""}, "the database cannot be opened", error.what());
  }
  auto state = std::make_shared<detail::DatabaseState>();
  state->root = canonical;
  state->families = detail::list_families(canonical);
  // The state is published only once it is complete: if listing the families throws, the entry
  // stays empty and the next attempt opens again.
  open.state = state;
  m_state = std::move(state);
}

const std::string& Database::root() const { return m_state->root; }

std::vector<std::string> Database::families() const { return m_state->families; }

// Each call builds a new FamilyState and reads its data sets again. The state holds a share of the
// database's state, so a Family keeps the database open after its Database object is gone.
Family Database::family(const std::string& name) const {
  if (!detail::contains(m_state->families, name)) {
    throw InputError(InputKind::family, name, "the database " + m_state->root, m_state->families);
  }
  return Family(std::make_shared<detail::FamilyState>(m_state, name));
}

Family::Family(std::shared_ptr<detail::FamilyState> state) : m_state(std::move(state)) {}

const std::string& Family::name() const { return m_state->name; }

const std::string& Family::database_root() const { return m_state->database->root; }

}  // namespace pdev
