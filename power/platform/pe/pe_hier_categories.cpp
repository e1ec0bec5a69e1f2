// The hierarchy-category table. A category name keeps one number for the
// whole process (first come, first numbered), so that numbers stored by
// callers stay meaningful when another database is opened; the open
// database's table decides which names are categories and their user names
// (a view's own table on a thread where a scope of the view is active,
// utn_database_view.h).
//
// Every name ever read is an entry in an append-only array, at its number,
// found by name through the platform's concurrent index; an entry's user
// name is the open table's, or none when the open table lacks the name.
// Lookups take no lock and allocate nothing (the library converts a key to
// its category on every lookup). Loading a table makes all the room it
// needs first and then sets every entry's user name, so a load that fails
// leaves the open table as it was; a lookup that runs while a table is
// loaded sees each entry's old or new user name. Texts are never freed:
// pointers handed out stay valid. Memory grows with the names read, not
// with the opens.
#include <atomic>
#include <cstring>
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
#include "power/platform/common/stable_array.h"
#include "power/platform/common/text_arena.h"
#include "power/platform/utn/utn_database_view.h"

namespace {

// One cache line per entry, with the name inside it when it fits: finding a
// category by name then reads the index slot and the entry, and no text
// elsewhere (a parse looks up thousands of names once each, in a table that
// holds every name of the database, so each read is a miss).
struct alignas(64) PE_CATEGORY_ENTRY {
  static constexpr std::size_t INLINE_BYTES = 44;  // for a name and its terminating NUL

  const char* name;                    // inline_name, or a text of the arena for a longer name
  std::atomic<const char*> user_name;  // null: not a category of the open table
  uint32_t length;
  char inline_name[INLINE_BYTES];

  static bool fits_inline(std::size_t length) noexcept { return length < INLINE_BYTES; }
};
static_assert(sizeof(PE_CATEGORY_ENTRY) == 64, "an entry fills one cache line");

struct PE_CATEGORY_TABLE {
  std::mutex mutex;                                          // serialises loads
  platform_detail::STABLE_ARRAY<PE_CATEGORY_ENTRY> entries;  // by category number
  platform_detail::HASH_INDEX by_name{true};                 // entries by name
  platform_detail::TEXT_ARENA texts;                         // every name and user name read

  uint32_t find(std::string_view name, uint32_t hash) const noexcept {
    return by_name.find(hash, [&](uint32_t ref) {
      const PE_CATEGORY_ENTRY& entry = entries[ref];
      return entry.length == name.size() && platform_detail::same_bytes(entry.name, name.data(), name.size());
    });
  }
};

// Never destroyed: texts handed out live for the process.
PE_CATEGORY_TABLE& pe_table() {
  static PE_CATEGORY_TABLE* const table = new PE_CATEGORY_TABLE;
  return *table;
}

// The user name of the category numbered `number` in the calling thread's
// table (a view's, or the open one), or null when it is none of its
// categories. Requires a number the process's table holds.
const char* user_name_of(const PE_CATEGORY_TABLE& table, std::size_t number) noexcept {
  if (const UTN_DATABASE_VIEW* view = utn_detail::current_view()) {
    const std::vector<const char*>& names = view->categories.user_names;
    return number < names.size() ? names[number] : nullptr;
  }
  return table.entries[number].user_name.load(std::memory_order_acquire);
}

// The user name of `category` in the calling thread's table, or null.
const PE_CATEGORY_ENTRY* pe_open_entry(PE_HIER_CATEGORY_ENUM category, const char** user_name) noexcept {
  const PE_CATEGORY_TABLE& table = pe_table();
  const auto index = static_cast<std::size_t>(category);
  if (category < 0 || index >= table.entries.size()) return nullptr;
  *user_name = user_name_of(table, index);
  return *user_name != nullptr ? &table.entries[index] : nullptr;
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
  const PE_CATEGORY_TABLE& table = pe_table();
  const std::string_view text(name);
  const uint32_t number = table.find(text, platform_detail::hash_bytes(text.data(), text.size()));
  if (number == platform_detail::HASH_INDEX::NONE || user_name_of(table, number) == nullptr) {
    return PE_HIER_CATEGORY_INVALID;
  }
  return static_cast<PE_HIER_CATEGORY_ENUM>(number);
}

const char* pe_get_user_string(PE_HIER_CATEGORY_ENUM category) {
  const char* user_name = nullptr;
  return pe_open_entry(category, &user_name) != nullptr ? user_name : "";
}

const char* pe_get_pe_hier_category_name(PE_HIER_CATEGORY_ENUM category) {
  const char* user_name = nullptr;
  const PE_CATEGORY_ENTRY* entry = pe_open_entry(category, &user_name);
  return entry != nullptr ? entry->name : "";
}

namespace {

// The members of `<root>/hier_categories.json`, each a name and its user
// name; none when the file does not exist.
std::vector<UTN_TABLE_MEMBER> read_table(const std::string& root, std::string& path) {
  path = (std::filesystem::path(root) / "hier_categories.json").string();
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
  return members;
}

// Numbers every member's name in the process's table (under its lock) and
// answers, by number, the user name of each category of `members`: `keep`
// gives the text to hand out for a member whose name has number `number`.
// Makes all the room it needs before the table changes; `keep` may allocate
// only before it is first called for a fresh name's text.
template <class KEEP>
std::vector<const char*> number_names(PE_CATEGORY_TABLE& table, const std::vector<UTN_TABLE_MEMBER>& members,
                                      std::size_t text_bytes_wanted, KEEP keep) {
  std::vector<uint32_t> hashes;
  hashes.reserve(members.size());
  std::vector<uint32_t> numbers(members.size(), platform_detail::HASH_INDEX::NONE);
  std::size_t fresh = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    hashes.push_back(platform_detail::hash_bytes(members[i].name.data(), members[i].name.size()));
    numbers[i] = table.find(members[i].name, hashes[i]);
    if (numbers[i] == platform_detail::HASH_INDEX::NONE) {
      ++fresh;
      if (!PE_CATEGORY_ENTRY::fits_inline(members[i].name.size())) bytes += members[i].name.size() + 1;
    }
  }
  std::vector<const char*> user_names(table.entries.size() + fresh, nullptr);
  table.entries.reserve(table.entries.size() + fresh);
  table.by_name.reserve(fresh);
  table.texts.reserve(bytes + text_bytes_wanted);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (numbers[i] == platform_detail::HASH_INDEX::NONE) {
      numbers[i] = static_cast<uint32_t>(table.entries.size());
      const std::string& name = members[i].name;
      const bool fits = PE_CATEGORY_ENTRY::fits_inline(name.size());
      const char* stored = fits ? nullptr : table.texts.copy(name);
      table.entries.append([&](PE_CATEGORY_ENTRY& entry) {
        if (fits) {
          std::memcpy(entry.inline_name, name.data(), name.size());
          entry.inline_name[name.size()] = '\0';
          stored = entry.inline_name;
        }
        entry.name = stored;
        entry.length = static_cast<uint32_t>(name.size());
        entry.user_name.store(nullptr, std::memory_order_relaxed);
      });
      table.by_name.insert(hashes[i], numbers[i]);
    }
    user_names[numbers[i]] = keep(numbers[i], members[i].text);
  }
  return user_names;
}

std::size_t text_bytes(const std::vector<UTN_TABLE_MEMBER>& members) {
  std::size_t bytes = 0;
  for (const UTN_TABLE_MEMBER& member : members) bytes += member.text.size() + 1;
  return bytes;
}

}  // namespace

void pe_load_hier_categories(const std::string& root) {
  std::string path;
  const std::vector<UTN_TABLE_MEMBER> members = read_table(root, path);
  PE_CATEGORY_TABLE& table = pe_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Room for every name new to the table, and for every text to keep;
  // then nothing below allocates, and the open table changes all at once.
  const std::vector<const char*> user_names =
      number_names(table, members, text_bytes(members), [&](uint32_t number, const std::string& text) {
        const char* current = table.entries[number].user_name.load(std::memory_order_relaxed);
        return current != nullptr && text == current ? current : table.texts.copy(text);
      });
  for (std::size_t number = 0; number < user_names.size(); ++number) {
    table.entries[number].user_name.store(user_names[number], std::memory_order_release);
  }
}

void pe_detail::load_category_names(const std::string& root, CATEGORY_NAMES& names) {
  std::string path;
  const std::vector<UTN_TABLE_MEMBER> members = read_table(root, path);
  names.texts.reserve(text_bytes(members));
  PE_CATEGORY_TABLE& table = pe_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // The view's texts are its own, freed with it; the process's table gains
  // only the numbers of names it had not met.
  names.user_names = number_names(table, members, 0,
                                  [&](uint32_t, const std::string& text) { return names.texts.copy(text); });
}
