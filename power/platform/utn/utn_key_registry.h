// The process-wide registry of key names (internal): the fixed keys, the
// pins of opened databases, and the names interned by loaded data sets.
//
// Every name is an entry (name, key) in one append-only array, in the order
// the names came; the names' bytes live in an arena that is never freed, so
// a name handed out stays valid for the process. Two indexes of the
// platform's one table type find entries by name and by number.
//
// Reads (lookups by name or number, debug strings of named keys) take no
// lock. Changes (interning, pins) are serialised by one mutex and are all or
// nothing: each makes the room it needs first, so a failure, std::bad_alloc
// included, leaves the registry as it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/platform/common/bytes.h"
#include "power/platform/common/hash.h"
#include "power/platform/common/stable_array.h"

namespace utn_detail {

// Hash of a key name, as the registry's index keeps it.
inline uint32_t name_hash(const char* data, std::size_t length) noexcept {
  return platform_detail::hash_bytes(data, length);
}

// One pin read from a keys.json: a name fixed to a number below
// UTN_FIRST_INTERNED_KEY, read at `line`, `column` of the file (its name).
struct KEY_PIN {
  std::string name;
  int32_t number;
  int line;
  int column;
};

// What a lookup by name found: the key and the entry (for predicted_key),
// or key UTN_MICRO_TNODES_INVALID.
struct FOUND_KEY {
  int32_t key;
  uint32_t entry;
};

// The key of `name` (with `hash`), or UTN_MICRO_TNODES_INVALID. No lock.
FOUND_KEY find_key(std::string_view name, uint32_t hash) noexcept;

// A name with a key. `length` is 0 once the name has lost its key (a pin
// withdrawn): names are never empty, so such an entry matches nothing.
struct NAME_ENTRY {
  const char* name;
  std::atomic<uint32_t> length;
  int32_t key;
};
static_assert(sizeof(NAME_ENTRY) == 16, "an entry per name: kept small");

// The registry's entries, in the order the names came (read-only here).
const platform_detail::STABLE_ARRAY<NAME_ENTRY>& registry_entries() noexcept;

// Whether entry `entry` (an entry find_key or a prediction answered, or
// one after it) holds `name`; its key then goes to `*key`. No lock. Any
// entry number may be asked about: one past the last answers false. Inline:
// the loader asks it for most member names of a data set it has met before.
inline bool predicted_key(const platform_detail::STABLE_ARRAY<NAME_ENTRY>& entries, uint32_t entry,
                          std::string_view name, int32_t* key) noexcept {
  if (entry >= entries.size()) return false;
  const NAME_ENTRY& e = entries[entry];
  if (e.length.load(std::memory_order_acquire) != name.size() ||
      !platform_detail::same_bytes(e.name, name.data(), name.size())) {
    return false;
  }
  // The fixed entry of INVALID names no key: a member of that name is an
  // ordinary name, looked up as any other.
  if (e.key == UTN_MICRO_TNODES_INVALID) return false;
  *key = e.key;
  return true;
}

// The registry's name epoch: it changes when a name that a load may have
// looked up loses its key (withdraw_pins), so that keys looked up at one
// epoch are known to be exact while the epoch stays the same. Names never
// change key otherwise.
uint64_t name_epoch() noexcept;

// A load's lookups, from its start to its end, so that withdraw_pins knows
// whether one may have met the pins it withdraws.
void load_started() noexcept;
void load_ended() noexcept;

// Interns `count` distinct names with their name_hash values: keys[i]
// receives the key of names[i], created with a fresh number when no key has
// that name, all under one acquisition of the lock. Answers false, interning
// nothing, when the epoch is no longer `epoch`. `entries_at_lookup`: the
// size of registry_entries() read before the names were looked up and found
// absent (while it is unchanged, they are not searched for again); 0 when
// they may be there. Throws std::bad_alloc or std::length_error (out of key
// numbers) with nothing interned.
bool intern_batch_at_epoch(uint64_t epoch, std::size_t entries_at_lookup, const std::string_view* names,
                           const uint32_t* hashes, std::size_t count, int32_t* keys);

// The same at whatever epoch is current.
void intern_batch(const std::string_view* names, const uint32_t* hashes, std::size_t count, int32_t* keys);

// Checks the `pins` of the file `path` against each other, the fixed keys,
// the pins already made and the names already interned, and adds those not
// yet there, all under one lock. Throws UTN_LOAD_EXCEPTION naming the pin
// and the clash, or std::bad_alloc; nothing is added then. Answers the
// names it added, for withdraw_pins.
std::vector<std::string> add_pins(const std::string& path, const std::vector<KEY_PIN>& pins);

// Withdraws pins that add_pins added (a database open that failed later).
// Never fails.
void withdraw_pins(const std::vector<std::string>& names) noexcept;

// Sizes of the registry, for tests that check that a failure changed
// nothing: names with a key, the next interned number, texts handed out for
// numbers without a name.
struct REGISTRY_COUNTS {
  std::size_t names;
  int32_t next_interned;
  std::size_t unnamed;
  uint64_t epoch;
};
REGISTRY_COUNTS registry_counts();

}  // namespace utn_detail
