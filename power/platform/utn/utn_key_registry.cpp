// The registry of key names (see utn_key_registry.h).
#include "power/platform/utn/utn_key_registry.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/common/hash_index.h"
#include "power/platform/common/stable_array.h"
#include "power/platform/common/text_arena.h"
#include "power/platform/common/vector_growth.h"

namespace utn_detail {

namespace {

// One row of the fixed table: a number known at build time and its name. The name points at a
// string literal, so it outlives every use of the table.
struct FIXED_KEY {
  int32_t number;
  const char* name;
};

// Stringises the suffix so number and name cannot drift apart: UTN_FIXED_KEY(ITD) becomes {
// UTN_MICRO_TNODES_ITD, "ITD" }.
#define UTN_FIXED_KEY(name) \
  { UTN_MICRO_TNODES_##name, #name }
// The registry's constructor loads this table, and is_fixed searches it to tell a fixed key from a
// pin. A fixed number left out would have no debug name, and its text would be interned under a
// different number.
constexpr FIXED_KEY FIXED_KEYS[] = {
    UTN_FIXED_KEY(INVALID),
    UTN_FIXED_KEY(DEFAULT),
    UTN_FIXED_KEY(STATIC_MODEL),
    UTN_FIXED_KEY(DYNAMIC_MODEL),
    UTN_FIXED_KEY(TYPICAL),
    UTN_FIXED_KEY(MAXIMUM),
    UTN_FIXED_KEY(MOS_CORRELATION_FACTOR),
    UTN_FIXED_KEY(MOS_SIGMA_FACTOR),
    UTN_FIXED_KEY(VID_SCALERS),
    UTN_FIXED_KEY(ITD_SLOPE),
    UTN_FIXED_KEY(MOS_DEVICES),
    UTN_FIXED_KEY(SUPPLY_MAP),
    UTN_FIXED_KEY(RAIL_MICRO_TREE),
    UTN_FIXED_KEY(INSTANCE_MICRO_TREES),
    UTN_FIXED_KEY(DIE_RAIL),
    UTN_FIXED_KEY(REGULATOR),
    UTN_FIXED_KEY(CATEGORY_MODEL_TYPE),
    UTN_FIXED_KEY(CATEGORY_HIERARCHY),
    UTN_FIXED_KEY(CATEGORY_DEFAULTS),
    UTN_FIXED_KEY(ROOT_CATEGORY),
    UTN_FIXED_KEY(LEAF_CATEGORY),
    UTN_FIXED_KEY(ITD),
    UTN_FIXED_KEY(ITD_TEMP_CUTOFF),
    UTN_FIXED_KEY(ITD_VOLTAGE_CUTOFF),
    UTN_FIXED_KEY(LIFESPAN_11_4_YEARS),
    UTN_FIXED_KEY(NO_SIGMA_RAIL),
    UTN_FIXED_KEY(MOS),
    UTN_FIXED_KEY(MOS_SUPPORTED),
    UTN_FIXED_KEY(SOM),
    UTN_FIXED_KEY(SOM_SIMULATED_MAX),
    UTN_FIXED_KEY(SOM_CORRELATED_MAX),
    UTN_FIXED_KEY(SOM_CORRELATED_MAX_ES),
    UTN_FIXED_KEY(SOM_MAX_TO_TYPICAL),
};
#undef UTN_FIXED_KEY
// Derived from the table, so a new row enlarges the constructor's reservations by itself.
constexpr std::size_t FIXED_KEY_COUNT = sizeof FIXED_KEYS / sizeof FIXED_KEYS[0];

// A "#<number>" text handed out for a number without a name.
struct UNNAMED {
  int32_t number;
  const char* text;
};

// Writers hold mutex(), reserve every container first and then append through noexcept steps. An
// entry is written before an index refers to it, because readers follow index references into
// m_entries without a lock.
class REGISTRY {
 public:
  // Reserves for the whole table before the first add, which is noexcept and relies on room being
  // there. The first loop sums the text sizes, one byte more per name for the terminating zero,
  // since names are handed out as C strings.
  REGISTRY() {
    m_entries.reserve(FIXED_KEY_COUNT);
    m_by_name.reserve(FIXED_KEY_COUNT);
    m_by_number.reserve(FIXED_KEY_COUNT);
    std::size_t bytes = 0;
    for (const FIXED_KEY& fixed : FIXED_KEYS) bytes += std::strlen(fixed.name) + 1;
    m_arena.reserve(bytes);
    for (const FIXED_KEY& fixed : FIXED_KEYS) {
      // INVALID names no key: a member called "INVALID" is an ordinary name.
      add(fixed.name, fixed.number, fixed.number != UTN_MICRO_TNODES_INVALID);
    }
  }

  std::mutex& mutex() noexcept { return m_mutex; }
  uint64_t epoch() const noexcept { return m_epoch.load(std::memory_order_acquire); }

  // --- lock-free reads ---

  FOUND_KEY find(std::string_view name, uint32_t hash) const noexcept {
    // The index yields candidates by hash and holds confirms the text, so two names with equal
    // hashes are still told apart.
    const uint32_t entry = m_by_name.find(hash, [&](uint32_t ref) { return holds(ref, name); });
    if (entry == platform_detail::HASH_INDEX::NONE) return FOUND_KEY{UTN_MICRO_TNODES_INVALID, entry};
    return FOUND_KEY{m_entries[entry].key, entry};
  }

  const platform_detail::STABLE_ARRAY<NAME_ENTRY>& entries() const noexcept { return m_entries; }

  // The name of `key`, or null when it has none.
  const char* name_of(int32_t key) const noexcept {
    // Interned numbers are dense, so they need no hashing: the key UTN_FIRST_INTERNED_KEY + 2 is
    // slot 2 of m_interned, which gives the entry. A number not handed out yet lies past the end
    // and answers null.
    if (key >= UTN_FIRST_INTERNED_KEY) {
      const auto index = static_cast<std::size_t>(key - UTN_FIRST_INTERNED_KEY);
      return index < m_interned.size() ? m_entries[m_interned[index]].name : nullptr;
    }
    // Fixed keys and pins are sparse and may be negative. The cast to unsigned must match the one
    // in add and withdraw_pin, or the same number would hash differently. INVALID is found here
    // although it cannot be found by name.
    const uint32_t entry = m_by_number.find(platform_detail::hash_number(static_cast<uint32_t>(key)),
                                            [&](uint32_t ref) { return m_entries[ref].key == key; });
    return entry != platform_detail::HASH_INDEX::NONE ? m_entries[entry].name : nullptr;
  }

  // --- everything below requires the lock ---

  // Interns distinct `names`; all or nothing. While the registry holds
  // `absent_below` entries, the names are known to be absent (no entry has
  // been added since they were looked up) and are not searched for again.
  void intern(const std::string_view* names, const uint32_t* hashes, std::size_t count, int32_t* keys,
              std::size_t absent_below) {
    // The first pass only counts and fills keys; the registry is not touched until all the room
    // has been made.
    std::size_t fresh = 0;
    std::size_t bytes = 0;
    // Entries are only ever appended, so an unchanged size proves that no name has come since the
    // caller looked. Zero never matches, because the constructor has already added the fixed keys.
    const bool absent = m_entries.size() == absent_below;
    for (std::size_t i = 0; i < count; ++i) {
      keys[i] = absent ? UTN_MICRO_TNODES_INVALID : find(names[i], hashes[i]).key;
      if (keys[i] == UTN_MICRO_TNODES_INVALID) {
        ++fresh;
        bytes += names[i].size() + 1;
      }
    }
    // Every name already had a key, and keys holds them all.
    if (fresh == 0) return;
    // Compares by subtraction, so the test itself cannot overflow. With m_next_interned at
    // INT32_MAX - 2, two fresh names pass and three throw; INT32_MAX itself is never handed out,
    // which keeps the increment below in range.
    if (static_cast<std::size_t>(INT32_MAX - m_next_interned) < fresh) {
      throw std::length_error("tree-node store: out of key numbers");
    }
    // The arrays take the total size they must reach, while the indexes and the arena take only
    // what is being added.
    m_entries.reserve(m_entries.size() + fresh);
    m_by_name.reserve(fresh);
    m_arena.reserve(bytes);
    m_interned.reserve(m_interned.size() + fresh);
    for (std::size_t i = 0; i < count; ++i) {
      // Keys found in the first pass are kept; the INVALID mark left there selects the names to
      // create.
      if (keys[i] != UTN_MICRO_TNODES_INVALID) continue;
      keys[i] = m_next_interned++;
      const uint32_t entry = add_entry(names[i], keys[i]);
      // Comes after add_entry, so a reader that finds the reference finds a filled entry behind
      // it.
      m_by_name.insert(hashes[i], entry);
      // Runs once for each number taken, in the same order, which keeps the slot equal to key -
      // UTN_FIRST_INTERNED_KEY, as name_of assumes.
      m_interned.append([entry](uint32_t& slot) { slot = entry; });
    }
  }

  // Why `pin` cannot be made, or "" when it can (or already is).
  std::string pin_clash(const KEY_PIN& pin) const {
    // Needs its own test: the constructor leaves INVALID out of the name index, so the search
    // below would not report it.
    if (pin.name == "INVALID") return "clashes with the fixed key INVALID = -1";
    // Two questions are asked in turn: whether the name has another number, and whether the number
    // has another name. A pin already present with the same pair passes both.
    const int32_t existing = find(pin.name, name_hash(pin.name.data(), pin.name.size())).key;
    if (existing != UTN_MICRO_TNODES_INVALID && existing != pin.number) {
      if (existing >= UTN_FIRST_INTERNED_KEY) {
        return "the name is already in use as key " + std::to_string(existing) + " by a loaded data set";
      }
      return std::string(is_fixed(existing) ? "clashes with the fixed key " : "clashes with the pin ") +
             pin.name + " = " + std::to_string(existing);
    }
    // The number is free when nobody holds it. A withdrawn pin has left the number index, so its
    // number can be pinned again.
    const char* holder = name_of(pin.number);
    if (holder != nullptr && pin.name != holder) {
      return std::string(is_fixed(pin.number) ? "clashes with the fixed key " : "clashes with the pin ") +
             holder + " = " + std::to_string(pin.number);
    }
    return "";
  }

  // Adds the pins that pin_clash accepted and that are not there yet; all or
  // nothing. Answers their names.
  std::vector<std::string> add_pins(const std::vector<KEY_PIN>& pins) {
    // Points into the caller's pins, which outlive this call.
    std::vector<const KEY_PIN*> fresh;
    std::size_t bytes = 0;
    for (const KEY_PIN& pin : pins) {
      // A pin already there, from another database or among the fixed keys, is left out of the
      // answer, so the caller will not withdraw what it did not add.
      if (find(pin.name, name_hash(pin.name.data(), pin.name.size())).key != UTN_MICRO_TNODES_INVALID)
        continue;
      fresh.push_back(&pin);
      bytes += pin.name.size() + 1;
    }
    std::vector<std::string> added;
    added.reserve(fresh.size());
    // The names are copied before anything is registered: if a copy throws, no pin has been made
    // that the caller does not hear of.
    for (const KEY_PIN* pin : fresh) added.push_back(pin->name);
    if (fresh.empty()) return added;
    m_entries.reserve(m_entries.size() + fresh.size());
    m_by_name.reserve(fresh.size());
    m_by_number.reserve(fresh.size());
    m_arena.reserve(bytes);
    for (const KEY_PIN* pin : fresh) add(pin->name, pin->number, true);
    return added;
  }

  // After pins are added: notes which loads may meet them.
  void note_pins_added() noexcept {
    m_started_at_pins = m_loads_started.load(std::memory_order_seq_cst);
    m_running_at_pins = m_started_at_pins - m_loads_ended.load(std::memory_order_seq_cst);
  }
  // Whether a load may have met pins added since note_pins_added.
  bool pins_may_be_known() const noexcept {
    // With 7 loads started and 5 ended at the note, the running count is 2 and the answer is true.
    // With 7 and 7 it becomes true once an eighth load starts.
    return m_running_at_pins != 0 || m_loads_started.load(std::memory_order_seq_cst) != m_started_at_pins;
  }
  void load_started() noexcept { m_loads_started.fetch_add(1, std::memory_order_seq_cst); }
  void load_ended() noexcept { m_loads_ended.fetch_add(1, std::memory_order_seq_cst); }

  void withdraw_pin(const std::string& name, bool known) noexcept {
    const uint32_t hash = name_hash(name.data(), name.size());
    // Searches by text, then erases by entry number from both indexes, so that exactly this entry
    // goes even if others share its hash.
    const uint32_t entry = m_by_name.find(hash, [&](uint32_t ref) { return holds(ref, name); });
    if (entry == platform_detail::HASH_INDEX::NONE) return;
    NAME_ENTRY& withdrawn = m_entries[entry];
    // Only pins can be withdrawn; a name that belongs to a fixed key or to an interned one keeps
    // its key.
    if (is_fixed(withdrawn.key) || withdrawn.key >= UTN_FIRST_INTERNED_KEY) return;
    m_by_name.erase(hash, [entry](uint32_t ref) { return ref == entry; });
    m_by_number.erase(platform_detail::hash_number(static_cast<uint32_t>(withdrawn.key)),
                      [entry](uint32_t ref) { return ref == entry; });
    // Leaving the indexes is not enough, because predicted_key reads entries directly by position.
    // Length 0 makes the entry match no name; its slot and text remain, so pointers handed out
    // earlier stay valid.
    withdrawn.length.store(0, std::memory_order_release);
    // Follows the cleared length, so a thread that reads the new epoch with acquire also sees the
    // name gone.
    if (known) m_epoch.fetch_add(1, std::memory_order_release);
  }

  // "#<number>" for a number without a name, made once.
  const char* unnamed_text(int32_t number) {
    // Requires the lock, since it may add to the arena, the index and m_unnamed. Asking again for
    // a number returns the same pointer. A negative number keeps its sign: -7 gives "#-7".
    const uint32_t hash = platform_detail::hash_number(static_cast<uint32_t>(number));
    const uint32_t found =
        m_unnamed_index.find(hash, [&](uint32_t ref) { return m_unnamed[ref].number == number; });
    if (found != platform_detail::HASH_INDEX::NONE) return m_unnamed[found].text;
    const std::string text = "#" + std::to_string(number);
    // All three reservations precede the first change, so an allocation failure leaves no index
    // reference without its text.
    platform_detail::reserve_one_more(m_unnamed);
    m_unnamed_index.reserve(1);
    m_arena.reserve(text.size() + 1);
    const char* stored = m_arena.copy(text);
    // The current size is the position that the push_back below will fill.
    m_unnamed_index.insert(hash, static_cast<uint32_t>(m_unnamed.size()));
    m_unnamed.push_back(UNNAMED{number, stored});
    return stored;
  }

  // Call with the lock held: m_unnamed and m_next_interned are plain members that writers change.
  REGISTRY_COUNTS counts() const {
    return REGISTRY_COUNTS{m_by_name.size(), m_next_interned, m_unnamed.size(), epoch()};
  }

 private:
  // Comparing lengths first rejects withdrawn entries and keeps memcmp within both texts. The
  // acquire pairs with the release in withdraw_pin.
  bool holds(uint32_t entry, std::string_view name) const noexcept {
    const NAME_ENTRY& e = m_entries[entry];
    return e.length.load(std::memory_order_acquire) == name.size() &&
           std::memcmp(e.name, name.data(), name.size()) == 0;
  }

  // A linear scan, used for wording clashes and for withdrawals, not for lookups by name.
  static bool is_fixed(int32_t number) noexcept {
    for (const FIXED_KEY& fixed : FIXED_KEYS) {
      if (fixed.number == number) return true;
    }
    return false;
  }

  // Adds an entry into room made before; `by_name`: findable by its name.
  void add(std::string_view name, int32_t key, bool by_name) noexcept {
    // The entry must exist before either index can refer to it. Being noexcept, this would end the
    // process if room had not been reserved.
    const uint32_t entry = add_entry(name, key);
    if (by_name) m_by_name.insert(name_hash(name.data(), name.size()), entry);
    m_by_number.insert(platform_detail::hash_number(static_cast<uint32_t>(key)), entry);
  }

  uint32_t add_entry(std::string_view name, int32_t key) noexcept {
    // The size before the append is the new entry's position, which the indexes store as their
    // reference.
    const auto entry = static_cast<uint32_t>(m_entries.size());
    // Copies the text first, so the entry points at the registry's own bytes and not at the
    // caller's buffer.
    const char* stored = m_arena.copy(name);
    m_entries.append([&](NAME_ENTRY& e) {
      e.name = stored;
      e.length.store(static_cast<uint32_t>(name.size()), std::memory_order_relaxed);
      e.key = key;
    });
    return entry;
  }

  // Serialises writers; find, name_of and epoch work without it.
  std::mutex m_mutex;
  std::atomic<uint64_t> m_epoch{0};  // changes when a name that may be known loses its key (under the lock)
  // Loads started and ended, and at the last pins added: started, and running.
  std::atomic<uint64_t> m_loads_started{0};
  std::atomic<uint64_t> m_loads_ended{0};
  // Plain integers, written and read under the lock, unlike the two atomic counters that loads
  // advance without it.
  uint64_t m_started_at_pins = 0;
  uint64_t m_running_at_pins = 0;
  platform_detail::TEXT_ARENA m_arena;
  platform_detail::STABLE_ARRAY<NAME_ENTRY> m_entries;  // every name, in the order it came
  platform_detail::HASH_INDEX m_by_name{true};          // entries by name
  platform_detail::HASH_INDEX m_by_number{true};        // fixed keys and pins by number
  platform_detail::STABLE_ARRAY<uint32_t> m_interned;   // entry of each interned key, from the first up
  // Equal to UTN_FIRST_INTERNED_KEY plus the size of m_interned; intern advances both together.
  int32_t m_next_interned = UTN_FIRST_INTERNED_KEY;
  // Used only under the lock, together with m_unnamed, whose positions it stores.
  platform_detail::HASH_INDEX m_unnamed_index;  // m_unnamed by number
  std::vector<UNNAMED> m_unnamed;
};

// Never destroyed, so names stay valid while other statics are torn down.
REGISTRY& registry() {
  // The language runs this initialisation once even when threads race. Were the constructor to
  // throw, the next call would try again, except that a noexcept caller such as find_key would end
  // the process.
  static REGISTRY* const instance = new REGISTRY;
  return *instance;
}

// Made when the library is loaded: the registry's first use is often inside
// a function that cannot throw (a key lookup), where running out of memory
// while making it would end the process.
[[maybe_unused]] const bool g_registry_made = (registry(), true);

[[noreturn]] void throw_pin_fault(const std::string& path, const KEY_PIN& pin, const std::string& cause,
                                  UTN_LOAD_FAULT fault = UTN_LOAD_FAULT::TEXT) {
  UTN_LOAD_ERROR error;
  error.path = path;
  error.line = pin.line;
  error.column = pin.column;
  error.cause = "pin \"" + pin.name + "\"" + cause;
  error.fault = fault;
  throw UTN_LOAD_EXCEPTION(std::move(error));
}

// The keys.json that made each pin (under the registry's lock). Never
// destroyed, as the registry is not.
std::unordered_map<std::string, std::string>& pin_files() {
  static auto* const files = new std::unordered_map<std::string, std::string>;
  return *files;
}

}  // namespace

FOUND_KEY find_key(std::string_view name, uint32_t hash) noexcept { return registry().find(name, hash); }

// The reference stays valid for the process, as the registry is never destroyed.
const platform_detail::STABLE_ARRAY<NAME_ENTRY>& registry_entries() noexcept { return registry().entries(); }

uint64_t name_epoch() noexcept { return registry().epoch(); }

void load_started() noexcept { registry().load_started(); }
void load_ended() noexcept { registry().load_ended(); }

// The epoch is compared under the same lock that withdrawals take, so no pin can vanish between
// the check and the interning. On false, keys is untouched and the caller's earlier lookups may be
// out of date.
bool intern_batch_at_epoch(uint64_t epoch, std::size_t entries_at_lookup, const std::string_view* names,
                           const uint32_t* hashes, std::size_t count, int32_t* keys) {
  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  if (reg.epoch() != epoch) return false;
  reg.intern(names, hashes, count, keys, entries_at_lookup);
  return true;
}

void intern_batch(const std::string_view* names, const uint32_t* hashes, std::size_t count, int32_t* keys) {
  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  // Zero forces a search for each name, as nothing is known about earlier lookups.
  reg.intern(names, hashes, count, keys, std::size_t{0});
}

std::vector<std::string> add_pins(const std::string& path, const std::vector<KEY_PIN>& pins) {
  // Pins of one file must agree among themselves as well.
  std::unordered_map<std::string, int32_t> by_name;
  std::unordered_map<int32_t, std::string> by_number;
  for (const KEY_PIN& pin : pins) {
    if (pin.number < UTN_FIRST_PINNED_KEY || pin.number >= UTN_FIRST_INTERNED_KEY) {
      throw_pin_fault(path, pin,
                      ": " + std::to_string(pin.number) + " is outside [" +
                          std::to_string(UTN_FIRST_PINNED_KEY) + ", " +
                          std::to_string(UTN_FIRST_INTERNED_KEY) + ")");
    }
    const auto name_seen = by_name.find(pin.name);
    if (name_seen != by_name.end()) throw_pin_fault(path, pin, " is given twice");
    const auto number_seen = by_number.find(pin.number);
    if (number_seen != by_number.end()) {
      throw_pin_fault(path, pin,
                      ": " + std::to_string(pin.number) + " clashes with the pin " + number_seen->second +
                          " = " + std::to_string(pin.number));
    }
    by_name.emplace(pin.name, pin.number);
    by_number.emplace(pin.number, pin.name);
  }

  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  std::unordered_map<std::string, std::string>& files = pin_files();
  for (const KEY_PIN& pin : pins) {
    const std::string clash = reg.pin_clash(pin);
    if (clash.empty()) continue;
    // A clash with a fixed key is the file's own fault; one with another
    // file's pin, or with a name a data set was given, is a clash between
    // two sources of the process's keys, and names the other where it can.
    const bool with_fixed_key = clash.compare(0, 26, "clashes with the fixed key") == 0;
    if (with_fixed_key) throw_pin_fault(path, pin, ": " + std::to_string(pin.number) + " " + clash);
    std::string other;
    for (const std::string& name :
         {pin.name, std::string(reg.name_of(pin.number) ? reg.name_of(pin.number) : "")}) {
      const auto found = files.find(name);
      if (found != files.end() && found->second != path) {
        other = found->second;
        break;
      }
    }
    throw_pin_fault(path, pin,
                    ": " + std::to_string(pin.number) + " " + clash + (other.empty() ? "" : " of " + other),
                    UTN_LOAD_FAULT::PIN_CLASH);
  }
  std::vector<std::string> added = reg.add_pins(pins);
  // The file of each pin, for a later clash's message; a pin whose file
  // cannot be noted for want of memory is still made, and named without it.
  try {
    for (const std::string& name : added) files.emplace(name, path);
  } catch (const std::bad_alloc&) {
  }
  if (!added.empty()) reg.note_pins_added();
  return added;
}

void withdraw_pins(const std::vector<std::string>& names) noexcept {
  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  // A load that may have met the pins must learn that they are gone; when
  // none can have, the loaders' learnt names stay as they are.
  const bool known = reg.pins_may_be_known();
  for (const std::string& name : names) {
    reg.withdraw_pin(name, known);
    pin_files().erase(name);
  }
}

REGISTRY_COUNTS registry_counts() {
  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  return reg.counts();
}

}  // namespace utn_detail

using utn_detail::name_hash;
using utn_detail::registry;

// Never answers null: a named key gives its name and other numbers a "#" text. The usual case, a
// key with a name, takes no lock.
const char* utn_get_debug_string(UTN_MICRO_TNODES_ENUM key) {
  auto& reg = registry();
  if (const char* name = reg.name_of(key)) return name;
  // Needed because unnamed_text may add a text.
  std::lock_guard<std::mutex> lock(reg.mutex());
  // A pin may have been made since the lock-free look.
  if (const char* name = reg.name_of(key)) return name;
  return reg.unnamed_text(key);
}

// Looks up without creating. The text "INVALID" finds nothing unless it has been interned as an
// ordinary name.
UTN_MICRO_TNODES_ENUM utn_get_utn_micro_tnodes_enum_by_string(std::string_view name) {
  if (name.empty()) return UTN_MICRO_TNODES_INVALID;
  return static_cast<UTN_MICRO_TNODES_ENUM>(registry().find(name, name_hash(name.data(), name.size())).key);
}

bool utn_exists_utn_micro_tnodes_enum_by_string(std::string_view name) {
  return utn_get_utn_micro_tnodes_enum_by_string(name) != UTN_MICRO_TNODES_INVALID;
}

// Creates a key if the name has none, otherwise answers the existing one, be it fixed, pinned or
// interned. It can throw as intern_batch does; an empty name creates nothing.
UTN_MICRO_TNODES_ENUM utn_intern_utn_micro_tnodes_enum(std::string_view name) {
  if (name.empty()) return UTN_MICRO_TNODES_INVALID;
  const uint32_t hash = name_hash(name.data(), name.size());
  int32_t key = UTN_MICRO_TNODES_INVALID;
  // The single name and hash are passed as arrays of one element.
  utn_detail::intern_batch(&name, &hash, 1, &key);
  return static_cast<UTN_MICRO_TNODES_ENUM>(key);
}
