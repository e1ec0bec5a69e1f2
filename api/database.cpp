// Opening a database and a family: one database root per process.
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "api/data_access.h"
#include "api/family_state.h"
#include "api/json_reader.h"
#include "pdev/family.h"
#include "power/interfaces/msg.h"

namespace pdev {

namespace detail {

namespace {

// The library's internal errors must throw for this library to report them;
// a handler the program installed itself is kept.
void install_throwing_handler() {
  // The previous handler is known only by replacing it, so the throwing one is set first and a
  // non-empty previous one is put back.
  MSG_INTERNAL_ERROR::HANDLER previous = MSG_INTERNAL_ERROR::set_throwing_handler();
  if (previous) MSG_INTERNAL_ERROR::set_handler(std::move(previous));
}

// The folders of the root that hold a SOM data set. A family folder or a
// SOM data set that cannot be told apart from one (a link loop, no
// permission to look) counts: opening the family then says what is wrong,
// rather than that the database has no such family.
std::vector<std::string> list_families(const std::string& root) {
  std::vector<std::string> families;
  for (const std::string& name : folder_entries(root, "the database folder")) {
    if (!utn_is_valid_data_name(name)) continue;
    const std::string folder = root + "/" + name;
    // One look at the entry: only a missing one is not there.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(folder, ec);
    const bool folder_like =
        ec ? ec != std::errc::no_such_file_or_directory : std::filesystem::is_directory(status);
    if (folder_like && present(folder + "/ddb_" + name + "_som_pwr.json")) families.push_back(name);
  }
  return families;
}

// The model configurations of a family: every <name>.json of micro/model
// that is there, whatever it is (one that cannot be read says so when asked).
std::vector<std::string> list_configurations(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& file : folder_entries(folder, "the folder of model configurations")) {
    const std::filesystem::path path(file);
    if (path.extension() == ".json" && utn_is_valid_data_name(path.stem().string())) {
      names.push_back(path.stem().string());
    }
  }
  return sorted_unique(std::move(names));
}

// "a, b, c"; "none" for no names.
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

// The member of the default file that names the default configuration.
constexpr const char* k_default_member = "DEFAULT_CONFIGURATION";

// The configuration the default file `file` names, one of `configurations`;
// none when there is no such file. Read by the store's rules (a file out of
// the root is refused, the size limit comes before any byte is read), and
// parsed without giving its member names key numbers: the numbers of every
// later data set stay as they are without the file.
std::optional<std::string> read_named_default(const std::string& file,
                                              const std::vector<std::string>& configurations) {
  if (!present(file)) return std::nullopt;
  const std::string what = "the default configuration file";
  const std::string root = utn_get_device_database_root();
  std::string text;
  UTN_LOAD_ERROR error;
  if ((!root.empty() && !utn_path_stays_in_root(root, file, error)) ||
      !utn_read_text_file(file, text, error)) {
    throw DataError(Location{file, 0, 0, ""}, what + " cannot be read: " + error.cause);
  }
  JSON_VALUE top;
  try {
    top = read_json(text);
  } catch (const JSON_SYNTAX_ERROR& fault) {
    throw DataError(Location{file, fault.line, fault.column, ""},
                    what + " is not valid JSON: " + fault.what());
  }
  if (top.type != JSON_VALUE::TYPE::OBJECT) {
    throw DataError(Location{file, top.line, top.column, ""},
                    what + " holds an object with " + k_default_member + ", not " + top.type_name());
  }
  const JSON_VALUE* named = nullptr;
  for (const JSON_VALUE::MEMBER& member : top.members) {
    if (member.name == k_default_member) {
      named = &member.value;
    } else if (member.name != "$schema") {
      throw DataError(
          Location{file, member.line, member.column, member.name},
          what + " has a member '" + member.name + "'; it holds " + k_default_member + " (and $schema) only");
    }
  }
  if (named == nullptr) {
    throw DataError(Location{file, top.line, top.column, ""}, what + " lacks " + k_default_member);
  }
  const Location at{file, named->line, named->column, k_default_member};
  if (named->type != JSON_VALUE::TYPE::STRING) {
    throw DataError(at, std::string(k_default_member) + " is a text (a model configuration's name), not " +
                            named->type_name());
  }
  if (!contains(configurations, named->text)) {
    throw DataError(at, "the default configuration '" + named->text +
                            "' is not a model configuration of the family (configurations: " +
                            listed(configurations) + ")");
  }
  return named->text;
}

}  // namespace

// One lock for the whole process, shared by all families; the public list methods take it before
// they use a family's managers.
std::mutex& question_mutex() {
  static std::mutex* const instance = new std::mutex;
  return *instance;
}

void DatabaseState::require_open() const {
  if (closed.load(std::memory_order_acquire)) {
    throw UsageError("the database " + root + " was closed: open it again to ask it");
  }
}

FamilyState::FamilyState(std::shared_ptr<DatabaseState> database_, std::string name_)
    : database(std::move(database_)),
      name(std::move(name_)),
      folder(database->root + "/" + name),
      som_file(folder + "/ddb_" + name + "_som_pwr.json"),
      mos_file(folder + "/ddb_" + name + "_mos_pwr.json"),
      vid_file(folder + "/ddb_" + name + "_vid_pwr.json"),
      loader(std::make_unique<PE_MICRO_TNODES>(name)),
      snapshot(nullptr) {
  database->require_open();
  // A folder of configurations that cannot be listed stops the questions
  // that need a configuration, not the others.
  try {
    configurations = list_configurations(folder + "/micro/model");
  } catch (const DataError& error) {
    configurations_fault = error;
  }
  // A broken default file stops the questions that do not name their
  // configuration, not the others.
  if (!configurations_fault) {
    try {
      named_default = read_named_default(default_file(), configurations);
    } catch (const DataError& error) {
      named_default_fault = error;
    }
  }
  // A manager reads both data sets when it is built; saying which one cannot
  // be read (and why) needs them asked for first.
  for (const auto& [set, file, what] :
       {std::tuple<std::string, std::string, std::string>{"_som_pwr", som_file, "the SOM data set"},
        {"_mos_pwr", mos_file, "the MOS data set"}}) {
    if (read_dag_from_pdb("ddb_" + name + set, name) != nullptr) continue;
    if (std::optional<DataError> error = unreadable(file, what)) throw *error;
  }
  const PLACE where{folder, ""};
  questions = ask_library(where, "the family's data sets cannot be read",
                          [&] { return std::make_unique<FamilyManager>(name); });
  categories = ask_library(where, "the family's data sets cannot be read",
                           [&] { return std::make_unique<FamilyManager>(name); });
  snapshots.push_back(std::make_unique<Snapshot>());
  snapshot.store(snapshots.back().get(), std::memory_order_release);
}

const std::vector<std::string>& FamilyState::configuration_names() const {
  if (configurations_fault) throw *configurations_fault;
  return configurations;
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

std::string FamilyState::default_file() const { return folder + "/micro/default_configuration.json"; }

std::string FamilyState::default_configuration() const {
  const std::vector<std::string>& configurations = configuration_names();
  if (named_default_fault) throw *named_default_fault;
  if (named_default) return *named_default;
  if (configurations.size() == 1) return configurations.front();
  if (configurations.empty()) {
    throw data_error(PLACE{folder + "/micro/model"}, "the family has no model configuration");
  }
  return "";
}

std::string FamilyState::resolve_configuration(const std::string& given) const {
  const std::string scope = "the family " + name;
  const std::vector<std::string>& configurations = configuration_names();
  if (!given.empty()) {
    if (!contains(configurations, given))
      throw InputError(InputKind::configuration, given, scope, configurations);
    return given;
  }
  std::string chosen = default_configuration();
  if (chosen.empty()) {
    throw InputError(InputKind::configuration, "", scope, configurations, std::nullopt,
                     "has several model configurations and names no default in micro/"
                     "default_configuration.json: name one");
  }
  return chosen;
}

UTN_DAG_NODE FamilyState::configuration_root(const std::string& configuration) const {
  database->require_open();
  const UTN_DAG_NODE root = loader->fetch_micro_tnodes_dag("model", configuration, "").get_root();
  if (!root) {
    const std::string file = configuration_file(configuration);
    if (std::optional<DataError> error = unreadable(file, "the model configuration")) {
      throw *error;
    }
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

Database::Database(const std::string& root) {
  detail::install_throwing_handler();
  std::error_code ec;
  const std::filesystem::path resolved =
      root.empty() ? std::filesystem::path() : std::filesystem::canonical(root, ec);
  if (root.empty() || ec || !std::filesystem::is_directory(resolved, ec)) {
    throw InputError(
        InputKind::database, root, "", {}, std::nullopt,
        "the database '" + root + "' is not a folder" + (ec ? " (" + ec.message() + ")" : std::string()));
  }
  const std::string canonical = resolved.string();

  // A database of its own for the store, beside any other open one: its
  // files are read as they are from now on, whatever the process read before.
  std::shared_ptr<UTN_DATABASE_VIEW> view;
  try {
    view = utn_open_database_view(canonical);
  } catch (const UTN_LOAD_EXCEPTION& error) {
    const UTN_LOAD_ERROR& fault = error.error();
    if (fault.fault == UTN_LOAD_FAULT::PIN_CLASH) {
      throw UsageError("cannot open the database " + canonical +
                       " beside the key numbers this process holds: " + fault.text() +
                       " (a process holds one number per key name: databases whose keys.json disagree "
                       "cannot be open in one process)");
    }
    throw DataError(Location{fault.path, fault.line, fault.column, ""},
                    "the database cannot be opened: " + fault.cause);
  } catch (const std::runtime_error& error) {
    throw DataError(Location{canonical, 0, 0, ""}, "the database cannot be opened", error.what());
  }
  auto state = std::make_shared<detail::DatabaseState>();
  state->root = canonical;
  state->view = std::move(view);
  state->families = detail::list_families(canonical);
  m_state = std::move(state);
}

const std::string& Database::root() const { return m_state->root; }

void Database::close() noexcept { m_state->closed.store(true, std::memory_order_release); }

bool Database::closed() const noexcept { return m_state->closed.load(std::memory_order_acquire); }

std::vector<std::string> Database::families() const {
  m_state->require_open();
  return m_state->families;
}

Family Database::family(const std::string& name) const {
  const detail::DatabaseScope scope(*m_state);
  if (!detail::contains(m_state->families, name)) {
    throw InputError(InputKind::family, name, "the database " + m_state->root, m_state->families);
  }
  return Family(std::make_shared<detail::FamilyState>(m_state, name));
}

Family::Family(std::shared_ptr<detail::FamilyState> state) : m_state(std::move(state)) {}

const std::string& Family::name() const { return m_state->name; }

const std::string& Family::database_root() const { return m_state->database->root; }

}  // namespace pdev
