// The hierarchy-category table. A category name keeps one number for the
// whole process (first come, first numbered), so that numbers stored by
// callers stay meaningful when another database is opened; the open
// database's table decides which names are categories and their user names.
//
// The table is an immutable snapshot: every name ever numbered, its user
// name and whether the open table has it, and a flat index from names to
// numbers. Lookups read the current snapshot without a lock or an
// allocation (the library converts a key to its category on every lookup).
// Loading a table builds the next snapshot whole and then makes it current
// with one store, so a load that fails leaves the current one as it was.
// Snapshots and texts are never freed: pointers handed out stay valid.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/common/bytes.h"
#include "power/platform/common/hash.h"
#include "power/platform/common/hash_index.h"
#include "power/platform/common/text_arena.h"
#include "power/platform/common/vector_growth.h"

namespace {

struct PE_CATEGORY_ENTRY {
  const char* name;
  uint32_t length;
  const char* user_name;
  bool in_table;
};

struct PE_CATEGORY_SNAPSHOT {
  std::vector<PE_CATEGORY_ENTRY> entries;  // by category number
  platform_detail::HASH_INDEX by_name;     // entries by name

  uint32_t find(std::string_view name, uint32_t hash) const noexcept {
    return by_name.find(hash, [&](uint32_t ref) {
      const PE_CATEGORY_ENTRY& entry = entries[ref];
      return entry.length == name.size() && platform_detail::same_bytes(entry.name, name.data(), name.size());
    });
  }
};

struct PE_CATEGORY_TABLE {
  std::mutex mutex;  // serialises loads
  std::atomic<const PE_CATEGORY_SNAPSHOT*> current{nullptr};
  std::vector<std::unique_ptr<PE_CATEGORY_SNAPSHOT>> snapshots;  // every one made, the current last
  platform_detail::TEXT_ARENA texts;                             // every name and user name read
};

// Never destroyed: texts handed out live for the process.
PE_CATEGORY_TABLE& pe_table() {
  static PE_CATEGORY_TABLE* const table = new PE_CATEGORY_TABLE;
  return *table;
}

// The entry of `category` in the open table, or null.
const PE_CATEGORY_ENTRY* pe_open_entry(PE_HIER_CATEGORY_ENUM category) noexcept {
  const PE_CATEGORY_SNAPSHOT* snapshot = pe_table().current.load(std::memory_order_acquire);
  const auto index = static_cast<std::size_t>(category);
  if (snapshot == nullptr || category < 0 || index >= snapshot->entries.size() ||
      !snapshot->entries[index].in_table) {
    return nullptr;
  }
  return &snapshot->entries[index];
}

[[noreturn]] void throw_fault(const std::string& path, const UTN_TABLE_MEMBER& member) {
  UTN_LOAD_ERROR error;
  error.path = path;
  error.line = member.value_at.line;
  error.column = member.value_at.column;
  error.cause = "category " + member.name + " must map to its user name, a text";
  error.fault = UTN_LOAD_FAULT::TEXT;
  throw UTN_LOAD_EXCEPTION(std::move(error));
}

}  // namespace

PE_HIER_CATEGORY_ENUM pe_get_pe_hier_category_enum_by_string(const char* name) {
  if (name == nullptr) return PE_HIER_CATEGORY_INVALID;
  const PE_CATEGORY_SNAPSHOT* snapshot = pe_table().current.load(std::memory_order_acquire);
  if (snapshot == nullptr) return PE_HIER_CATEGORY_INVALID;
  const std::string_view text(name);
  const uint32_t number = snapshot->find(text, platform_detail::hash_bytes(text.data(), text.size()));
  if (number == platform_detail::HASH_INDEX::NONE || !snapshot->entries[number].in_table) {
    return PE_HIER_CATEGORY_INVALID;
  }
  return static_cast<PE_HIER_CATEGORY_ENUM>(number);
}

const char* pe_get_user_string(PE_HIER_CATEGORY_ENUM category) {
  const PE_CATEGORY_ENTRY* entry = pe_open_entry(category);
  return entry != nullptr ? entry->user_name : "";
}

const char* pe_get_pe_hier_category_name(PE_HIER_CATEGORY_ENUM category) {
  const PE_CATEGORY_ENTRY* entry = pe_open_entry(category);
  return entry != nullptr ? entry->name : "";
}

void pe_load_hier_categories(const std::string& root) {
  const std::string path = (std::filesystem::path(root) / "hier_categories.json").string();
  std::error_code ec;
  // The table must lie inside the root (it may be reached through a link).
  const std::filesystem::path canonical_root = std::filesystem::canonical(root, ec);
  UTN_LOAD_ERROR error;
  if (!utn_path_stays_in_root(ec ? root : canonical_root.string(), path, error)) {
    throw UTN_LOAD_EXCEPTION(std::move(error));
  }
  // Read without interning: the table names categories, not keys.
  std::vector<UTN_TABLE_MEMBER> members;
  if (!utn_read_json_table_file(path, members, error)) {
    // Only a missing table is an empty one; any other fault stops the load.
    if (error.fault != UTN_LOAD_FAULT::NOT_FOUND) throw UTN_LOAD_EXCEPTION(std::move(error));
    members.clear();
  }
  for (const UTN_TABLE_MEMBER& member : members) {
    if (member.kind != UTN_TABLE_MEMBER::KIND::TEXT) throw_fault(path, member);
  }

  PE_CATEGORY_TABLE& table = pe_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const PE_CATEGORY_SNAPSHOT* current = table.current.load(std::memory_order_relaxed);
  // The next snapshot: every name numbered so far, out of the open table,
  // then this table's names numbered and their user names set.
  auto next = std::make_unique<PE_CATEGORY_SNAPSHOT>();
  if (current != nullptr) next->entries = current->entries;
  for (PE_CATEGORY_ENTRY& entry : next->entries) entry.in_table = false;
  next->entries.reserve(next->entries.size() + members.size());
  next->by_name.reserve(next->entries.capacity());
  std::size_t bytes = 0;
  for (const UTN_TABLE_MEMBER& member : members) bytes += member.name.size() + member.text.size() + 2;
  table.texts.reserve(bytes);
  platform_detail::reserve_one_more(table.snapshots);
  // Nothing below allocates: the new snapshot is made current all at once.
  for (std::size_t number = 0; number < next->entries.size(); ++number) {
    const PE_CATEGORY_ENTRY& entry = next->entries[number];
    next->by_name.insert(platform_detail::hash_bytes(entry.name, entry.length),
                         static_cast<uint32_t>(number));
  }
  for (const UTN_TABLE_MEMBER& member : members) {
    const uint32_t hash = platform_detail::hash_bytes(member.name.data(), member.name.size());
    uint32_t number = next->find(member.name, hash);
    if (number == platform_detail::HASH_INDEX::NONE) {
      number = static_cast<uint32_t>(next->entries.size());
      next->entries.push_back(PE_CATEGORY_ENTRY{table.texts.copy(member.name),
                                                static_cast<uint32_t>(member.name.size()), "", false});
      next->by_name.insert(hash, number);
    }
    PE_CATEGORY_ENTRY& entry = next->entries[number];
    if (member.text != entry.user_name) entry.user_name = table.texts.copy(member.text);
    entry.in_table = true;
  }
  table.current.store(next.get(), std::memory_order_release);
  table.snapshots.push_back(std::move(next));
}
