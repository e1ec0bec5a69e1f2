// The registry of key names (see utn_key_registry.h).
#include "power/platform/utn/utn_key_registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"

namespace utn_detail {

namespace {

struct FIXED_KEY {
  int32_t number;
  const char* name;
};

#define UTN_FIXED_KEY(name) \
  { UTN_MICRO_TNODES_##name, #name }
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

// Null-terminated copies of names in large chunks; pointers stay valid for
// the life of the arena (the process).
class NAME_ARENA {
 public:
  const char* copy(std::string_view text) {
    const std::size_t need = text.size() + 1;
    if (need > m_left) {
      const std::size_t size = std::max<std::size_t>(CHUNK_BYTES, need);
      m_chunks.emplace_back(new char[size]);
      m_next = m_chunks.back().get();
      m_left = size;
    }
    char* out = m_next;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    m_next += need;
    m_left -= need;
    return out;
  }

 private:
  static constexpr std::size_t CHUNK_BYTES = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> m_chunks;
  char* m_next = nullptr;
  std::size_t m_left = 0;
};

class REGISTRY {
 public:
  REGISTRY() {
    m_table.resize(256);
    for (const FIXED_KEY& fixed : FIXED_KEYS) {
      m_small_keys.emplace(fixed.number, SMALL_KEY{fixed.name, true});
      // INVALID names no key: a member called "INVALID" is an ordinary name.
      if (fixed.number != UTN_MICRO_TNODES_INVALID) {
        insert(fixed.name, std::strlen(fixed.name), name_hash(fixed.name, std::strlen(fixed.name)),
               fixed.number);
      }
    }
  }

  std::mutex& mutex() { return m_mutex; }
  uint64_t epoch() const noexcept { return m_epoch.load(std::memory_order_acquire); }

  // --- everything below requires the lock ---

  // The key of a name, or UTN_MICRO_TNODES_INVALID.
  int32_t find(std::string_view name, uint32_t hash) const {
    const std::size_t index = slot_of(name, hash);
    return m_table[index].name != nullptr ? m_table[index].id : UTN_MICRO_TNODES_INVALID;
  }

  int32_t intern(std::string_view name, uint32_t hash) {
    std::size_t index = slot_of(name, hash);
    if (m_table[index].name != nullptr) return m_table[index].id;
    if (m_next_interned == INT32_MAX) throw std::length_error("tree-node store: out of key numbers");
    const int32_t id = m_next_interned++;
    const char* stored = m_arena.copy(name);
    m_interned.push_back(stored);
    if (2 * (m_used + 1) > m_table.size()) {
      grow();
      index = slot_of(name, hash);
    }
    m_table[index] = ENTRY{stored, static_cast<uint32_t>(name.size()), hash, id};
    ++m_used;
    return id;
  }

  const char* debug_string(int32_t key) {
    if (key >= UTN_FIRST_INTERNED_KEY) {
      const std::size_t index = static_cast<std::size_t>(key - UTN_FIRST_INTERNED_KEY);
      if (index < m_interned.size()) return m_interned[index];
    } else {
      const auto found = m_small_keys.find(key);
      if (found != m_small_keys.end()) return found->second.name;
    }
    const auto unnamed = m_unnamed.find(key);
    if (unnamed != m_unnamed.end()) return unnamed->second;
    const std::string text = "#" + std::to_string(key);
    const char* stored = m_arena.copy(text);
    m_unnamed.emplace(key, stored);
    return stored;
  }

  // Why `pin` cannot be made, or "" when it can (or already is).
  std::string pin_clash(const KEY_PIN& pin) const {
    if (pin.name == "INVALID") return "clashes with the fixed key INVALID = -1";
    const uint32_t hash = name_hash(pin.name.data(), pin.name.size());
    const int32_t existing = find(pin.name, hash);
    if (existing != UTN_MICRO_TNODES_INVALID && existing != pin.number) {
      if (existing >= UTN_FIRST_INTERNED_KEY) {
        return "the name is already in use as key " + std::to_string(existing) + " by a loaded data set";
      }
      const SMALL_KEY& other = m_small_keys.at(existing);
      return std::string(other.fixed ? "clashes with the fixed key " : "clashes with the pin ") + pin.name +
             " = " + std::to_string(existing);
    }
    const auto by_number = m_small_keys.find(pin.number);
    if (by_number != m_small_keys.end() && pin.name != by_number->second.name) {
      return std::string(by_number->second.fixed ? "clashes with the fixed key " : "clashes with the pin ") +
             by_number->second.name + " = " + std::to_string(pin.number);
    }
    return "";
  }

  // Adds a pin that pin_clash accepted; answers false when it was there.
  bool add_pin(const KEY_PIN& pin) {
    const uint32_t hash = name_hash(pin.name.data(), pin.name.size());
    if (find(pin.name, hash) != UTN_MICRO_TNODES_INVALID) return false;
    const char* stored = m_arena.copy(pin.name);
    if (2 * (m_used + 1) > m_table.size()) grow();
    insert(stored, pin.name.size(), hash, pin.number);
    m_small_keys.emplace(pin.number, SMALL_KEY{stored, false});
    return true;
  }

  void withdraw_pin(const std::string& name) {
    const uint32_t hash = name_hash(name.data(), name.size());
    std::size_t hole = slot_of(name, hash);
    if (m_table[hole].name == nullptr) return;
    const int32_t number = m_table[hole].id;
    const auto small = m_small_keys.find(number);
    if (small == m_small_keys.end() || small->second.fixed) return;
    m_small_keys.erase(small);
    m_epoch.fetch_add(1, std::memory_order_release);
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    const std::size_t mask = m_table.size() - 1;
    for (std::size_t next = (hole + 1) & mask; m_table[next].name != nullptr; next = (next + 1) & mask) {
      const std::size_t home = m_table[next].hash & mask;
      const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (!stays) {
        m_table[hole] = m_table[next];
        hole = next;
      }
    }
    m_table[hole] = ENTRY{};
    --m_used;
  }

 private:
  struct ENTRY {
    const char* name = nullptr;  // null: free slot
    uint32_t length = 0;
    uint32_t hash = 0;
    int32_t id = 0;
  };
  struct SMALL_KEY {
    const char* name;
    bool fixed;
  };

  // The slot holding `name`, or the free slot where it would go.
  std::size_t slot_of(std::string_view name, uint32_t hash) const {
    const std::size_t mask = m_table.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const ENTRY& entry = m_table[i];
      if (entry.name == nullptr) return i;
      if (entry.hash == hash && entry.length == name.size() &&
          std::memcmp(entry.name, name.data(), name.size()) == 0) {
        return i;
      }
    }
  }

  void insert(const char* name, std::size_t length, uint32_t hash, int32_t id) {
    const std::size_t mask = m_table.size() - 1;
    std::size_t i = hash & mask;
    while (m_table[i].name != nullptr) i = (i + 1) & mask;
    m_table[i] = ENTRY{name, static_cast<uint32_t>(length), hash, id};
    ++m_used;
  }

  void grow() {
    std::vector<ENTRY> old(m_table.size() * 2);
    old.swap(m_table);
    m_used = 0;
    for (const ENTRY& entry : old) {
      if (entry.name != nullptr) insert(entry.name, entry.length, entry.hash, entry.id);
    }
  }

  std::mutex m_mutex;
  std::atomic<uint64_t> m_epoch{0};  // changes whenever a name loses its key (under the lock)
  NAME_ARENA m_arena;
  std::vector<ENTRY> m_table;  // power-of-two size, load factor <= 0.5
  std::size_t m_used = 0;
  std::vector<const char*> m_interned;  // names of keys from UTN_FIRST_INTERNED_KEY up
  int32_t m_next_interned = UTN_FIRST_INTERNED_KEY;
  std::unordered_map<int32_t, SMALL_KEY> m_small_keys;  // fixed keys and pins by number
  std::unordered_map<int32_t, const char*> m_unnamed;   // "#<number>" texts handed out
};

// Never destroyed, so names stay valid while other statics are torn down.
REGISTRY& registry() {
  static REGISTRY* const instance = new REGISTRY;
  return *instance;
}

}  // namespace

void intern_batch(const std::string_view* names, const uint32_t* hashes, std::size_t count, int32_t* ids) {
  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  for (std::size_t i = 0; i < count; ++i) ids[i] = reg.intern(names[i], hashes[i]);
}

uint64_t name_epoch() noexcept { return registry().epoch(); }

bool intern_batch_at_epoch(uint64_t epoch, const std::string_view* names, const uint32_t* hashes,
                           std::size_t count, int32_t* ids) {
  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  if (reg.epoch() != epoch) return false;
  for (std::size_t i = 0; i < count; ++i) ids[i] = reg.intern(names[i], hashes[i]);
  return true;
}

[[noreturn]] void throw_pin_fault(const std::string& path, const KEY_PIN& pin, const std::string& cause) {
  UTN_LOAD_ERROR error;
  error.path = path;
  error.line = pin.line;
  error.column = pin.column;
  error.cause = "pin \"" + pin.name + "\"" + cause;
  throw UTN_LOAD_EXCEPTION(std::move(error));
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
  for (const KEY_PIN& pin : pins) {
    const std::string clash = reg.pin_clash(pin);
    if (!clash.empty()) throw_pin_fault(path, pin, ": " + std::to_string(pin.number) + " " + clash);
  }
  std::vector<std::string> added;
  for (const KEY_PIN& pin : pins) {
    if (reg.add_pin(pin)) added.push_back(pin.name);
  }
  return added;
}

void withdraw_pins(const std::vector<std::string>& names) {
  REGISTRY& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  for (const std::string& name : names) reg.withdraw_pin(name);
}

}  // namespace utn_detail

using utn_detail::name_hash;
using utn_detail::registry;

const char* utn_get_debug_string(UTN_MICRO_TNODES_ENUM key) {
  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  return reg.debug_string(key);
}

UTN_MICRO_TNODES_ENUM utn_get_utn_micro_tnodes_enum_by_string(std::string_view name) {
  if (name.empty()) return UTN_MICRO_TNODES_INVALID;
  const uint32_t hash = name_hash(name.data(), name.size());
  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  return static_cast<UTN_MICRO_TNODES_ENUM>(reg.find(name, hash));
}

bool utn_exists_utn_micro_tnodes_enum_by_string(std::string_view name) {
  return utn_get_utn_micro_tnodes_enum_by_string(name) != UTN_MICRO_TNODES_INVALID;
}

UTN_MICRO_TNODES_ENUM utn_intern_utn_micro_tnodes_enum(std::string_view name) {
  if (name.empty()) return UTN_MICRO_TNODES_INVALID;
  const uint32_t hash = name_hash(name.data(), name.size());
  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex());
  return static_cast<UTN_MICRO_TNODES_ENUM>(reg.intern(name, hash));
}
