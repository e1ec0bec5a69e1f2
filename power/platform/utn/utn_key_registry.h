// The process-wide registry of key names: the fixed keys, the pins of opened
// databases, and the names interned by loaded data sets.
//
// Names live in a chunked arena (stable, null-terminated, never freed), so a
// name handed out stays valid for the process. Lookups by name use a flat
// open-addressing table keyed by a fast string hash. One mutex guards it all;
// a loader interns every distinct name of a data set under one acquisition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utn_detail {

// Hash of a key name (multiply-xorshift over 8-byte words). The loader hashes
// the names of a data set once and hands the hashes to intern_batch.
uint32_t name_hash(const char* data, std::size_t length) noexcept;

// One pin read from a keys.json: a name fixed to a number below
// UTN_FIRST_INTERNED_KEY. `where` says where it was read ("path:line:column").
struct KEY_PIN {
  std::string name;
  int32_t number;
  std::string where;
};

// Interns `count` names with their name_hash values: ids[i] receives the key
// of names[i], created with a fresh number when no key has that name. Takes
// the registry lock once.
void intern_batch(const std::string_view* names, const uint32_t* hashes, std::size_t count, int32_t* ids);

// Checks `pins` against the fixed keys, the pins already made and the names
// already interned, and adds those not yet there, all under one lock. Throws
// std::runtime_error naming the pin and the clash; nothing is added then.
// Answers the names it added, for withdraw_pins.
std::vector<std::string> add_pins(const std::vector<KEY_PIN>& pins);

// Withdraws pins that add_pins added (a database open that failed later).
void withdraw_pins(const std::vector<std::string>& names);

}  // namespace utn_detail
