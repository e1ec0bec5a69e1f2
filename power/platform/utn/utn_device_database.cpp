// The open device database and the process-wide store of its data sets.
//
// Locking: opening is serialised by its own mutex (pins, the category table
// and the root are replaced together). The store has one mutex held only to
// find or create the entry of a file path; each entry has its own mutex held
// while that file loads. So different files load in parallel, a file asked
// for by several threads at once is read once, and a caller served from the
// cache never waits for another file's load.
//
// Failure: an open, or a read that fails (std::bad_alloc included), changes
// nothing: an open makes its pins last but one and withdraws them if the
// category table then fails; the root changes last, without allocating. A
// failed read leaves no entry in the store.
#include "power/platform/utn/utn_device_database.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "power/interfaces/msg.h"
#include "power/interfaces/pe.h"
#include "power/platform/utn/utn_database_view.h"
#include "power/platform/utn/utn_json_loader.h"
#include "power/platform/utn/utn_json_rules.h"
#include "power/platform/utn/utn_key_registry.h"

namespace utn_detail {

const char* data_name_fault(std::string_view name) noexcept {
  if (name.empty()) return "is empty";
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '_' || c == '.' || c == '-';
    if (!allowed)
      return c == '/' || c == '\\' ? "contains a path separator"
                                   : "contains a character other than letters, digits, '_', '.' and '-'";
  }
  if (name.front() == '.') return "starts with a dot";
  if (name.find("..") != std::string_view::npos) return "contains \"..\"";
  return nullptr;
}

}  // namespace utn_detail

namespace {

struct DATABASE {
  std::mutex open_mutex;  // serialises utn_open_device_database
  std::mutex root_mutex;  // guards root
  std::string root;       // absolute and canonical; empty when none is open
};

// Both are never destroyed: trees read from the store live for the process,
// static destructors of other parts included.
DATABASE& database() {
  static DATABASE* const instance = new DATABASE;
  return *instance;
}
utn_detail::TREE_STORE& store() {
  static utn_detail::TREE_STORE* const instance = new utn_detail::TREE_STORE;
  return *instance;
}

// The database of the calling thread: a view while a scope of it is active.
thread_local const UTN_DATABASE_VIEW* t_view = nullptr;

std::string join_path(const std::string& directory, const std::string& name) {
  return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The pins of `<root>/keys.json`; none when the file does not exist.
std::vector<utn_detail::KEY_PIN> read_pins(const std::string& root, const std::string& path) {
  UTN_LOAD_ERROR error;
  if (!utn_path_stays_in_root(root, path, error)) throw UTN_LOAD_EXCEPTION(std::move(error));
  std::string contents;
  if (!utn_detail::read_padded_file(path, &contents, &error)) {
    if (error.fault == UTN_LOAD_FAULT::NOT_FOUND) return {};
    throw UTN_LOAD_EXCEPTION(std::move(error));
  }
  std::vector<utn_detail::KEY_PIN> pins;
  if (!utn_detail::parse_key_pins(std::string_view(contents.data(), contents.size()), path, &pins, &error)) {
    throw UTN_LOAD_EXCEPTION(std::move(error));
  }
  return pins;
}

void report(const std::string& text) { msg_local_debug("UTN", MSG_D_LEVEL_0, "%s", text.c_str()); }

// The detail line of a file read. It comes after the tree is in the store,
// so a line that cannot be formatted for want of memory is dropped rather
// than failing a read that has succeeded.
void report_read(const std::string& path, const UTN_MICRO_TNODES_DAG& tree) noexcept {
  try {
    msg_local_debug("UTN", MSG_D_LEVEL_1, "read %s: %zu nodes, %zu bytes", path.c_str(),
                    tree.get_node_count(), tree.get_memory_bytes());
  } catch (const std::bad_alloc&) {
  }
}

// Takes `entry` (whose load failed) out of the store, unless another took
// its place already.
void drop(utn_detail::TREE_STORE& cache, const std::string& path,
          const std::shared_ptr<utn_detail::STORE_ENTRY>& entry) noexcept {
  entry->dropped = true;
  std::lock_guard<std::mutex> lock(cache.mutex);
  const auto found = cache.entries.find(path);
  if (found != cache.entries.end() && found->second == entry) cache.entries.erase(found);
}

}  // namespace

namespace {

// `root` absolute and canonical; std::runtime_error when it is no directory.
std::string canonical_root_of(const std::string& root) {
  std::error_code fault;
  const std::filesystem::path resolved =
      root.empty() ? std::filesystem::path() : std::filesystem::canonical(root, fault);
  if (root.empty() || fault || !std::filesystem::is_directory(resolved, fault)) {
    throw std::runtime_error("device database root " + utn_detail::quoted(root) + " is not a directory" +
                             (fault ? ": " + fault.message() : std::string()));
  }
  return resolved.string();
}

// Reads the pins of `<root>/keys.json`, then the category table with
// `load_categories`. The pins go in first and are withdrawn if the table
// fails: the table is read without interning, so the order matters only in
// that the pins are the one part that can be taken back, and an open that
// fails leaves the process's keys as they were.
template <class LOAD>
void open_tables(const std::string& root, LOAD load_categories) {
  const std::string keys_path = join_path(root, "keys.json");
  const std::vector<std::string> added = utn_detail::add_pins(keys_path, read_pins(root, keys_path));
  try {
    load_categories();
  } catch (...) {
    utn_detail::withdraw_pins(added);
    throw;
  }
}

}  // namespace

const UTN_DATABASE_VIEW* utn_detail::current_view() noexcept { return t_view; }

std::size_t utn_detail::stored_file_count() {
  utn_detail::TREE_STORE& cache = store();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.entries.size();
}

namespace {

// `path` resolved as std::filesystem::canonical resolves it, for a path
// below the canonical `root`: the root's own components, which hold no
// link, are not looked at again (every file of the database is checked, and
// most of the look-ups were the root's), only those below it, each link
// followed where it points. False where canonical fails: a component
// missing, unreadable or not a folder, or links nested more than 40 deep.
bool resolve_below_root(const std::string& root, const std::string& path, std::string& resolved) {
  constexpr int k_most_links = 40;   // as the kernel's own bound on nested links
  std::vector<std::string> pending;  // the components still to resolve, the next one last
  const auto push_components = [&pending](std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
      const std::size_t slash = text.rfind('/', end - 1);
      const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
      if (end > begin) pending.emplace_back(text.substr(begin, end - begin));
      if (slash == std::string_view::npos) break;
      end = slash;
    }
  };
  push_components(std::string_view(path).substr(root.size()));
  // Both paths in buffers of the longest path, so that how often this
  // allocates does not depend on the root's length (the allocation-failure
  // sweeps count on that).
  std::string current, next;
  current.reserve(PATH_MAX);
  next.reserve(PATH_MAX);
  current.assign(root);
  int links = 0;
  std::vector<char> target(PATH_MAX);
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      const std::size_t slash = current.rfind('/');
      current.erase(slash == 0 ? 1 : slash);
      continue;
    }
    next.assign(current);
    if (next != "/") next += '/';
    next += part;
    const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
    if (length < 0) {
      if (errno != EINVAL) return false;  // EINVAL: there, and not a link
      current.swap(next);
      continue;
    }
    if (static_cast<std::size_t>(length) == target.size() || ++links > k_most_links) return false;
    const std::string_view to(target.data(), static_cast<std::size_t>(length));
    if (!to.empty() && to.front() == '/') current.assign("/");
    push_components(to);
  }
  resolved = current;
  return true;
}

}  // namespace

bool utn_path_stays_in_root(const std::string& root, const std::string& path, UTN_LOAD_ERROR& error) {
  std::string target;
  const bool below = root.size() > 1 && path.size() > root.size() + 1 &&
                     path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
  if (below) {
    if (!resolve_below_root(root, path, target)) return true;
  } else {
    std::error_code fault;
    target = std::filesystem::canonical(path, fault).string();
    if (fault) return true;
  }
  const bool inside = root == "/" || target == root ||
                      (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
                       target[root.size()] == '/');
  if (inside) return true;
  error.path = path;
  error.line = 0;
  error.column = 0;
  error.cause = "it resolves to " + target + ", outside the device database root " + root;
  error.fault = UTN_LOAD_FAULT::CANNOT_OPEN;
  return false;
}

void utn_open_device_database(const std::string& root) {
  DATABASE& db = database();
  std::lock_guard<std::mutex> open_lock(db.open_mutex);

  std::string canonical_root = canonical_root_of(root);
  open_tables(canonical_root, [&] { pe_load_hier_categories(canonical_root); });
  std::lock_guard<std::mutex> root_lock(db.root_mutex);
  db.root.swap(canonical_root);
}

std::shared_ptr<UTN_DATABASE_VIEW> utn_open_database_view(const std::string& root) {
  auto view = std::make_shared<UTN_DATABASE_VIEW>();
  view->root = canonical_root_of(root);
  open_tables(view->root, [&] { pe_detail::load_category_names(view->root, view->categories); });
  return view;
}

const std::string& utn_database_view_root(const UTN_DATABASE_VIEW& view) noexcept { return view.root; }

UTN_DATABASE_SCOPE::UTN_DATABASE_SCOPE(const UTN_DATABASE_VIEW* view) noexcept : m_previous(t_view) {
  t_view = view;
}

UTN_DATABASE_SCOPE::~UTN_DATABASE_SCOPE() { t_view = m_previous; }

std::string utn_get_device_database_root() {
  if (t_view != nullptr) return t_view->root;
  DATABASE& db = database();
  std::lock_guard<std::mutex> lock(db.root_mutex);
  return db.root;
}

UTN_MICRO_TNODES_DAG* read_dag_from_pdb(std::string name, std::string family) {
  const std::string root = utn_get_device_database_root();
  utn_detail::TREE_STORE& cache = t_view != nullptr ? t_view->trees : store();
  if (root.empty()) {
    report("read_dag_from_pdb(" + utn_detail::quoted(name) + ", " + utn_detail::quoted(family) +
           "): no device database is open");
    return nullptr;
  }
  // Names are checked before any path is built, so nothing outside the root is read.
  if (const char* why = utn_detail::data_name_fault(name)) {
    report("read_dag_from_pdb: invalid data-set name " + utn_detail::quoted(name) + ": " + why);
    return nullptr;
  }
  if (const char* why = utn_detail::data_name_fault(family)) {
    report("read_dag_from_pdb: invalid family name " + utn_detail::quoted(family) + ": " + why);
    return nullptr;
  }
  const std::string path = join_path(root, family) + "/" + name + ".json";

  for (;;) {
    std::shared_ptr<utn_detail::STORE_ENTRY> entry;
    {
      std::lock_guard<std::mutex> lock(cache.mutex);
      const auto [slot, fresh] = cache.entries.try_emplace(path);
      if (fresh) {
        try {
          slot->second = std::make_shared<utn_detail::STORE_ENTRY>();
        } catch (...) {
          cache.entries.erase(slot);
          throw;
        }
      }
      entry = slot->second;
    }
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (entry->tree != nullptr) return entry->tree.get();
    // A load that failed while this caller waited: it starts over with the
    // entry that now stands for the path, if any.
    if (entry->dropped) continue;

    struct DROP_UNLESS_LOADED {
      utn_detail::TREE_STORE& cache;
      const std::string& path;
      const std::shared_ptr<utn_detail::STORE_ENTRY>& entry;
      ~DROP_UNLESS_LOADED() {
        if (entry->tree == nullptr) drop(cache, path, entry);
      }
    } drop_unless_loaded{cache, path, entry};
    UTN_LOAD_ERROR error;
    // Names cannot leave the root, but a symbolic link inside it can.
    if (!utn_path_stays_in_root(root, path, error)) {
      report(error.text());
      return nullptr;
    }
    std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = utn_load_json_file(path, error);
    if (tree == nullptr) {
      report(error.text());
      return nullptr;
    }
    entry->tree = std::move(tree);
    report_read(path, *entry->tree);
    return entry->tree.get();
  }
}

bool utn_is_valid_data_name(std::string_view name) { return utn_detail::data_name_fault(name) == nullptr; }
