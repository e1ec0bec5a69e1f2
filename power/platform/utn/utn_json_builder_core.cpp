// The core of the tree builder (see utn_json_builder_core.h).
#include "power/platform/utn/utn_json_builder_core.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "power/platform/utn/utn_json_loader.h"

namespace utn_detail {

namespace {

// Scratch kept by a thread between loads: at most this many of each kind of
// entry (pending members, names, ranges; cells of a wide branch's table).
constexpr std::size_t KEEP_ENTRIES = std::size_t{1} << 16;

thread_local BUILD_SCRATCH t_scratch;

}  // namespace

BUILD_SCRATCH& build_scratch() noexcept { return t_scratch; }

// --- CELL_CHUNKS ---

void CELL_CHUNKS::start(std::size_t expected) noexcept {
  // Chunks of a small load are kept for the next one (fresh memory costs a
  // page fault per page); those of a large one are freed.
  std::size_t kept = 0;
  for (const CHUNK& chunk : m_chunks) kept += chunk.capacity;
  if (kept > KEPT_CHUNK_CELLS) m_chunks.clear();
  m_size = 0;
  m_current = 0;
  if (m_chunks.empty()) {
    m_next = m_end = nullptr;
  } else {
    m_next = m_chunks[0].cells.get();
    m_end = m_next + m_chunks[0].capacity;
  }
  m_first_capacity = std::clamp<std::size_t>(expected, 256, MAX_CHUNK_CELLS);
}

void CELL_CHUNKS::release() noexcept {
  m_chunks.clear();
  start(0);
}

void CELL_CHUNKS::push_cells_across(const CELL* cells, std::size_t count) {
  while (count != 0) {
    if (m_next == m_end) grow();
    const std::size_t piece = std::min(count, static_cast<std::size_t>(m_end - m_next));
    std::memcpy(static_cast<void*>(m_next), cells, piece * sizeof(CELL));
    m_next += piece;
    m_size += piece;
    cells += piece;
    count -= piece;
  }
}

void CELL_CHUNKS::push_text_across(const char* bytes, std::size_t length) {
  CELL cell;
  for (; length >= sizeof(CELL); bytes += sizeof(CELL), length -= sizeof(CELL)) {
    std::memcpy(static_cast<void*>(&cell), bytes, sizeof(CELL));
    push(cell);
  }
  cell = CELL{0, 0, 0, 0};
  std::memcpy(static_cast<void*>(&cell), bytes, length);
  push(cell);
}

std::unique_ptr<CELL[]> CELL_CHUNKS::take() {
  // (Making a large tree's pages present in one call before filling it was
  // measured: no faster on a first load, 5-7% slower on a load whose memory
  // the allocator reuses, and a higher peak.)
  std::unique_ptr<CELL[]> all(new CELL[m_size]);
  std::size_t kept = 0;
  for (const CHUNK& chunk : m_chunks) kept += chunk.capacity;
  std::size_t at = 0;
  for (CHUNK& chunk : m_chunks) {
    if (at == m_size) break;
    const std::size_t filled = std::min(chunk.capacity, m_size - at);
    std::memcpy(static_cast<void*>(all.get() + at), chunk.cells.get(), filled * sizeof(CELL));
    at += filled;
    if (kept > KEPT_CHUNK_CELLS) chunk.cells.reset();
  }
  if (kept > KEPT_CHUNK_CELLS) m_chunks.clear();
  start(m_first_capacity);
  return all;
}

std::size_t CELL_CHUNKS::memory_bytes() const noexcept {
  std::size_t bytes = 0;
  for (const CHUNK& chunk : m_chunks) bytes += chunk.cells != nullptr ? chunk.capacity * sizeof(CELL) : 0;
  return bytes;
}

void CELL_CHUNKS::grow() {
  if (m_next != nullptr && m_current + 1 < m_chunks.size()) {
    // A chunk kept from an earlier load.
    const CHUNK& next = m_chunks[++m_current];
    m_next = next.cells.get();
    m_end = m_next + next.capacity;
    return;
  }
  if (m_next == nullptr && !m_chunks.empty()) {
    m_current = 0;
    m_next = m_chunks[0].cells.get();
    m_end = m_next + m_chunks[0].capacity;
    return;
  }
  const std::size_t capacity =
      m_chunks.empty() ? m_first_capacity : std::min(2 * m_chunks.back().capacity, MAX_CHUNK_CELLS);
  platform_detail::reserve_one_more(m_chunks);
  m_chunks.push_back(CHUNK{std::unique_ptr<CELL[]>(new CELL[capacity]), capacity});
  m_current = m_chunks.size() - 1;
  m_next = m_chunks.back().cells.get();
  m_end = m_next + capacity;
}

// --- BUILD_SCRATCH ---

void BUILD_SCRATCH::start(std::size_t input_size, uint64_t epoch) {
  if (epoch != names_epoch) {
    // A name may have lost its key since: forget every name.
    name_index.clear();
    names.clear();
    successors.clear();
    names_epoch = epoch;
  }
  names_at_start = names.size();
  pending.clear();
  positions.clear();
  out.start(input_size / 32);
  origins.clear();
  ranges.clear();
  wide.clear();
  new_index.clear();
  new_names.clear();
  new_hashes.clear();
  new_keys.clear();
  table_entries.clear();
  unescaped_used = 0;
}

void BUILD_SCRATCH::forget_new_names() noexcept {
  for (std::size_t i = names_at_start; i < names.size(); ++i) {
    name_index.erase(names[i].hash, [i](uint32_t ref) { return ref == i; });
  }
  names.resize(names_at_start);
}

void BUILD_SCRATCH::release_walk_space() noexcept {
  if (pending.capacity() > KEEP_ENTRIES) pending.release();
  if (positions.capacity() > KEEP_ENTRIES) positions.release();
  if (table_capacity > KEEP_ENTRIES) {
    table.reset();
    table_capacity = 0;
  }
}

void BUILD_SCRATCH::trim() noexcept {
  out.start(0);  // keeps the chunks of a small load only
  release_walk_space();
  std::vector<uint32_t>().swap(origins);
  if (new_index.size() > KEEP_ENTRIES) new_index.release();
  if (new_names.capacity() > KEEP_ENTRIES) {
    std::vector<std::string_view>().swap(new_names);
    std::vector<uint32_t>().swap(new_hashes);
    std::vector<int32_t>().swap(new_keys);
  }
  if (ranges.capacity() > KEEP_ENTRIES) std::vector<RANGE>().swap(ranges);
  if (wide.capacity() > KEEP_ENTRIES) std::vector<WIDE>().swap(wide);
  std::vector<TABLE_ENTRY>().swap(table_entries);
  if (unescaped_size > KEEP_ENTRIES * sizeof(CELL)) {
    unescaped.reset();
    unescaped_size = 0;
  }
}

std::size_t BUILD_SCRATCH::memory_bytes() const noexcept {
  return pending.capacity() * sizeof(CELL) + positions.capacity() * sizeof(POSITIONS) + out.memory_bytes() +
         origins.capacity() * sizeof(uint32_t) + table_capacity * sizeof(CELL) + name_index.memory_bytes() +
         names.capacity() * sizeof(LOAD_NAME) + successors.capacity() * sizeof(uint32_t) +
         new_index.memory_bytes() + new_names.capacity() * sizeof(std::string_view) +
         new_hashes.capacity() * sizeof(uint32_t) + new_keys.capacity() * sizeof(int32_t) +
         ranges.capacity() * sizeof(RANGE) + wide.capacity() * sizeof(WIDE) +
         table_entries.capacity() * sizeof(TABLE_ENTRY) + unescaped_used;
}

// --- BUILD_CORE ---

void BUILD_CORE::start(std::size_t brace) {
  // Started before the epoch is read: a pin withdrawn later than that read
  // either counts this load or bumps the epoch it checks at the end. (A
  // table read keeps no key it looks up, so it need not count.)
  if (!m_table) load_started();
  m_started = true;
  m_epoch = name_epoch();
  m_entries_at_start = m_entries.size();
  m_s.start(m_input.size(), m_epoch);
  const std::size_t hinted = std::min(m_entries_at_start, MAX_HINTED_ENTRIES);
  if (m_s.successors.size() < hinted) m_s.successors.resize(hinted, NO_ENTRY);
  // The root's entry heads the pending stack; its members follow it.
  const auto at = static_cast<uint32_t>(brace);
  m_s.pending.push(CELL{UTN_MICRO_TNODES_INVALID, 0, 0, 0});
  if (m_positions) m_s.positions.push(POSITIONS{at, at});
}

int32_t BUILD_CORE::first_meeting(std::string_view name, uint32_t hash) {
  const FOUND_KEY found = find_key(name, hash);
  if (found.key != UTN_MICRO_TNODES_INVALID) {
    if (m_s.names.size() < MAX_LEARNT_NAMES) learn(found, static_cast<uint32_t>(name.size()), hash);
    followed_by(found.entry);
    return found.key;
  }
  m_previous_entry = NO_ENTRY;
  // A new name joins the thread's names while they have room (met again in
  // this load, it costs one probe of their index, as a known name does);
  // beyond that, the names new in this load have their own index.
  const bool learnt = m_s.names.size() < MAX_LEARNT_NAMES;
  if (!learnt) {
    const uint32_t known = m_s.new_index.find(hash, [&](uint32_t ref) { return m_s.new_names[ref] == name; });
    if (known != platform_detail::HASH_INDEX::NONE) return PROVISIONAL - static_cast<int32_t>(known);
  }
  const auto index = static_cast<uint32_t>(m_s.new_names.size());
  const int32_t key = PROVISIONAL - static_cast<int32_t>(index);
  if (index == m_s.new_names.capacity()) make_room_for_new_names(name.data());
  if (learnt) {
    m_s.name_index.reserve(1);
    platform_detail::reserve_one_more(m_s.names);
  } else {
    m_s.new_index.reserve(1);
  }
  platform_detail::reserve_one_more(m_s.new_names);
  platform_detail::reserve_one_more(m_s.new_hashes);
  const auto length = static_cast<uint32_t>(name.size());
  if (learnt) {
    // Until the name is interned its bytes are the input's (or the
    // unescaped copy's), which last as long as the load; the load that
    // succeeds points them at the registry's copy, one that fails forgets
    // the name.
    m_s.name_index.insert(hash, static_cast<uint32_t>(m_s.names.size()));
    m_s.names.push_back(LOAD_NAME{name.data(), length, hash, key, NO_ENTRY});
  } else {
    m_s.new_index.insert(hash, index);
  }
  m_s.new_names.push_back(name);
  m_s.new_hashes.push_back(hash);
  return key;
}

void BUILD_CORE::make_room_for_new_names(const char* at) {
  // The names new in this load so far, scaled by the share of the input
  // read, at most eight times as many: a load of many new names grows
  // these tables a few times instead of at every doubling, and an early
  // guess cannot overshoot by much.
  const std::size_t count = m_s.new_names.size();
  const char* const begin = m_input.data();
  std::size_t wanted = std::max<std::size_t>(16, 2 * count);
  if (at > begin && at < begin + m_input.size()) {
    const auto read = static_cast<std::size_t>(at - begin);
    wanted =
        std::clamp<std::size_t>(count * (m_input.size() / read + 1), wanted, std::max(wanted, 8 * count));
  }
  m_s.new_names.reserve(wanted);
  m_s.new_hashes.reserve(wanted);
  if (m_s.names.size() < MAX_LEARNT_NAMES) {
    const std::size_t names = std::min(m_s.names.size() + (wanted - count), MAX_LEARNT_NAMES);
    if (names > m_s.names.capacity()) m_s.names.reserve(names);
    m_s.name_index.reserve(names - m_s.names.size());
  } else {
    m_s.new_index.reserve(wanted - m_s.new_index.size());
  }
}

void BUILD_CORE::learn(const FOUND_KEY& found, uint32_t length, uint32_t hash) {
  // A known name is compared later with the registry's copy, which stays
  // in the caches, rather than with the place in the input it came from.
  m_s.name_index.reserve(1);
  platform_detail::reserve_one_more(m_s.names);
  m_s.name_index.insert(hash, static_cast<uint32_t>(m_s.names.size()));
  m_s.names.push_back(LOAD_NAME{m_entries[found.entry].name, length, hash, found.key, found.entry});
}

bool BUILD_CORE::unescape(const char* raw, std::string_view* text) {
  if (m_s.unescaped_size < m_input.size() + 1) {
    m_s.unescaped.reset();
    m_s.unescaped_size = 0;
    m_s.unescaped.reset(new char[m_input.size() + 1]);
    m_s.unescaped_size = m_input.size() + 1;
  }
  char* out = m_s.unescaped.get() + m_s.unescaped_used;
  const std::size_t length = unescape_string(raw, out);
  if (length == std::string_view::npos)
    return fail_at(raw - 1, "invalid string (bad escape or control character)");
  *text = std::string_view(out, length);
  m_s.unescaped_used += length;
  return true;
}

void BUILD_CORE::add_table_entry(std::string_view name) {
  m_s.table_entries.push_back(TABLE_ENTRY{name, {}});
}

std::string_view BUILD_CORE::name_of(int32_t key) const {
  if (key < UTN_MICRO_TNODES_INVALID) return m_s.new_names[static_cast<std::size_t>(PROVISIONAL - key)];
  return utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(key));
}

bool BUILD_CORE::duplicate(std::size_t slot) {
  if (!m_positions) {
    m_fault_needs_positions = true;
    return false;
  }
  return fail_at(m_s.positions[slot].name_at, duplicate_member_cause(name_of(m_s.pending[slot].key)));
}

bool BUILD_CORE::close_any_object(std::size_t start, std::size_t slot) {
  const CELL* members = m_s.pending.data() + start;
  const std::size_t count = m_s.pending.size() - start;
  const std::size_t at = m_s.out.size();
  const std::size_t key_cells = key_table_cells(count);
  const std::size_t table_cells = hash_table_cells(count);
  if (count > CELL_MAX_COUNT || at + count + key_cells + table_cells + 1 > MAX_CELLS) {
    return fail_at(end_of_content(m_input), TOO_LARGE_CAUSE);
  }
  const auto n = static_cast<uint32_t>(count);
  if (table_cells == 0) {
    // Small objects: every pair (a name has one key, provisional or not).
    for (uint32_t k = 1; k < n; ++k) {
      for (uint32_t j = 0; j < k; ++j) {
        if (members[j].key == members[k].key) return duplicate(start + k);
      }
    }
  } else {
    if (m_s.table_capacity < table_cells) {
      m_s.table.reset();
      m_s.table_capacity = 0;
      m_s.table.reset(new CELL[table_cells]);
      m_s.table_capacity = table_cells;
    }
    const uint32_t dup =
        fill_slots(m_s.table.get(), table_cells, n, [members](uint32_t k) { return members[k].key; });
    if (dup != n) return duplicate(start + dup);
  }
  if (m_origins) m_s.origins.resize(2 * (at + count + key_cells), NO_OFFSET);
  // The members and their key table, written in place when the current
  // chunk has room for both (nearly always).
  if (CELL* room = m_s.out.room(count + key_cells)) {
    for (std::size_t k = 0; k < count; ++k) room[k] = relative_cell(members[k], at + k);
    if (key_cells != 0) fill_key_table(room + count, members, count);
  } else {
    for (std::size_t k = 0; k < count; ++k) m_s.out.push(relative_cell(members[k], at + k));
    if (key_cells != 0) {
      CELL keys[CELL_SCAN_LIMIT / CELL_KEYS_PER_CELL];
      fill_key_table(keys, members, count);
      m_s.out.push_cells(keys, key_cells);
    }
  }
  // A block holds provisional keys in its members' keys, or in the b of a
  // member that keeps its one child's key there; only a load that met new
  // names has any.
  bool provisional = false;
  if (!m_s.new_names.empty()) {
    for (std::size_t k = 0; k < count; ++k) {
      provisional |= members[k].key < UTN_MICRO_TNODES_INVALID ||
                     (keeps_child_key(members[k]) && members[k].b < UTN_MICRO_TNODES_INVALID);
    }
  }
  if (m_origins) {
    const POSITIONS* positions = m_s.positions.data() + start;
    for (std::size_t k = 0; k < count; ++k) {
      m_s.origins[2 * (at + k)] = positions[k].name_at;
      m_s.origins[2 * (at + k) + 1] = positions[k].value_at;
    }
  }
  if (provisional) {
    platform_detail::reserve_one_more(m_s.ranges);
    m_s.ranges.push_back(RANGE{static_cast<uint32_t>(at), n});
  }
  // b: the one child's key, the wide table's slot mask (the table follows
  // the children), or 0 (the key table follows the children).
  int32_t b = count == 1 ? members[0].key : 0;
  if (table_cells != 0) {
    m_s.out.push_cells(m_s.table.get(), table_cells);
    // With provisional keys the table is filled again once they are final.
    if (provisional) {
      platform_detail::reserve_one_more(m_s.wide);
      m_s.wide.push_back(WIDE{static_cast<uint32_t>(at + count), static_cast<uint32_t>(at), n});
    }
    b = static_cast<int32_t>(hash_slot_mask(n));
  }
  m_s.pending.resize_down(start);
  if (m_positions) m_s.positions.resize_down(start);
  set_cell(slot, make_meta(CELL_BRANCH, n), count != 0 ? static_cast<int32_t>(at) : 0, b);
  return true;
}

void BUILD_CORE::end_root() {
  m_root = m_s.out.size();
  m_s.out.push(relative_cell(m_s.pending[0], m_root));
  if (m_origins) {
    m_s.origins.resize(2 * m_s.out.size(), NO_OFFSET);
    m_s.origins[2 * m_root] = m_s.positions[0].name_at;
    m_s.origins[2 * m_root + 1] = m_s.positions[0].value_at;
  }
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> BUILD_CORE::finish(UTN_ORIGINS* origins, bool* retry) {
  *retry = false;
  const std::size_t size = m_s.out.size();
  // The walk is over: what a large one stacked is freed before the tree and
  // the registry grow.
  m_s.release_walk_space();
  // Everything the tree needs is allocated before the names are interned:
  // interning is the one change a load makes outside itself, and it must
  // happen only when nothing can fail after it.
  std::unique_ptr<CELL[]> owned = m_s.out.take();
  CELL* const cells = owned.get();
  auto tree = std::make_unique<UTN_MICRO_TNODES_DAG>(std::move(owned), size, m_root, m_members + 1, m_source);
  struct CLEAR_ON_FAILURE {
    UTN_ORIGINS* origins;
    ~CLEAR_ON_FAILURE() {
      if (origins != nullptr) origins->clear();
    }
  } clear_origins{origins};
  if (origins != nullptr) {
    m_s.origins.resize(2 * size, NO_OFFSET);
    ORIGINS_ACCESS::fill(origins, m_input, m_source, &m_s.origins, *tree);
  }
  // The new names' own index is done with: freed before the registry
  // grows, so that a load holds one of the two at a time.
  m_s.new_index.release();
  const std::size_t fresh = m_s.new_names.size();
  m_s.new_keys.resize(fresh);
  if (!intern_batch_at_epoch(m_epoch, m_entries_at_start, m_s.new_names.data(), m_s.new_hashes.data(), fresh,
                             m_s.new_keys.data())) {
    *retry = true;
    return nullptr;
  }
  clear_origins.origins = nullptr;
  m_finished = true;
  const auto final_key = [this](int32_t key) {
    return key < UTN_MICRO_TNODES_INVALID ? m_s.new_keys[static_cast<std::size_t>(PROVISIONAL - key)] : key;
  };
  for (const RANGE& range : m_s.ranges) {
    CELL* cell = cells + range.first;
    for (uint32_t k = 0; k < range.count; ++k) {
      cell[k].key = final_key(cell[k].key);
      if (keeps_child_key(cell[k])) cell[k].b = final_key(cell[k].b);
    }
    if (key_table_cells(range.count) != 0) fill_key_table(cell + range.count, cell, range.count);
  }
  if (keeps_child_key(cells[m_root])) cells[m_root].b = final_key(cells[m_root].b);
  // Distinct names got distinct keys, so no table finds a duplicate.
  for (const WIDE& wide : m_s.wide) {
    fill_hash_table(cells + wide.table, hash_table_cells(wide.count), cells + wide.first, wide.count);
  }
  // A load that filled the thread's names leaves them empty: a later load
  // of another data set then learns its own names (one registry search per
  // name) instead of searching the registry at every meeting, whatever was
  // loaded before it. Otherwise the new names the thread learnt while
  // loading now take their keys and the registry's copies of their bytes
  // (the input's go with the load).
  if (m_s.names.size() >= MAX_LEARNT_NAMES) {
    m_s.name_index.clear();
    m_s.names.clear();
  }
  for (std::size_t k = m_s.names_at_start; k < m_s.names.size(); ++k) {
    LOAD_NAME& learnt = m_s.names[k];
    if (learnt.key >= UTN_MICRO_TNODES_INVALID) continue;
    const std::size_t index = static_cast<std::size_t>(PROVISIONAL - learnt.key);
    const FOUND_KEY found = find_key(m_s.new_names[index], learnt.hash);
    if (found.key == UTN_MICRO_TNODES_INVALID) {
      // A pin it took was withdrawn since (the epoch has moved on): the
      // name matches nothing until the names are forgotten.
      learnt.length = 0;
      learnt.key = UTN_MICRO_TNODES_INVALID;
      continue;
    }
    learnt.bytes = m_entries[found.entry].name;
    learnt.key = found.key;
    learnt.entry = found.entry;
  }
  // The room guessed for this load's new names may have overshot: the
  // names' index is made to fit them, which keeps later loads' probes in
  // fewer cache lines.
  if (m_s.names.size() > m_s.names_at_start) m_s.name_index.shrink_to_fit();
  return tree;
}

void BUILD_CORE::finish_table(std::vector<UTN_TABLE_MEMBER>* members) {
  const std::unique_ptr<CELL[]> cells = m_s.out.take();
  std::vector<uint32_t> line_starts{0};
  for (std::size_t i = 0; i < m_input.size(); ++i) {
    if (m_input[i] == '\n') line_starts.push_back(static_cast<uint32_t>(i + 1));
  }
  const auto position = [&](uint32_t offset) {
    const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    const auto line = static_cast<std::size_t>(after - line_starts.begin());
    return UTN_ORIGINS::POSITION{static_cast<int>(line),
                                 static_cast<int>(offset - line_starts[line - 1] + 1)};
  };
  const CELL* root = cells.get() + m_root;
  const uint32_t count = cell_count(root);
  std::vector<UTN_TABLE_MEMBER> read;
  read.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    const CELL* cell = first_child(root) + k;
    const auto index = static_cast<std::size_t>(cell - cells.get());
    UTN_TABLE_MEMBER member;
    member.name = std::string(m_s.table_entries[k].name);
    switch (cell_type(cell)) {
      case CELL_FLOAT:
        member.kind = UTN_TABLE_MEMBER::KIND::NUMBER;
        member.number = cell_float(cell);
        member.text = std::string(m_s.table_entries[k].token);
        break;
      case CELL_TEXT:
        member.kind = UTN_TABLE_MEMBER::KIND::TEXT;
        member.text = std::string(cell_text(cell), cell_text_length(cell));
        break;
      default:
        member.kind = UTN_TABLE_MEMBER::KIND::OBJECT;
        break;
    }
    member.name_at = position(m_s.origins[2 * index]);
    member.value_at = position(m_s.origins[2 * index + 1]);
    read.push_back(std::move(member));
  }
  members->swap(read);
}

bool BUILD_CORE::fail_at(std::size_t offset, const std::string& cause) {
  const UTN_ORIGINS::POSITION where = text_position(m_input, offset);
  m_error.path = m_source;
  m_error.line = where.line;
  m_error.column = where.column;
  m_error.cause = cause;
  m_error.fault = UTN_LOAD_FAULT::TEXT;
  return false;
}

bool BUILD_CORE::fail_at(std::size_t offset, const char* cause) {
  return fail_at(offset, std::string(cause));
}

bool BUILD_CORE::fail_at(const char* where, const char* cause) { return fail_at(where, std::string(cause)); }

bool BUILD_CORE::fail_at(const char* where, const std::string& cause) {
  const char* begin = m_input.data();
  const std::size_t offset = where != nullptr && where >= begin && where <= begin + m_input.size()
                                 ? static_cast<std::size_t>(where - begin)
                                 : end_of_content(m_input);
  return fail_at(offset, cause);
}

}  // namespace utn_detail
