#include "power/pdev/categories/pdev_category_table.h"

#include <algorithm>
#include <utility>

namespace pdev::core {

namespace {

bool answerable(const PDEV_PE_CATEGORY_INFO& info) {
  // Infos that no parse makes (a derived manager may put some in its cache)
  // are left to the cache: no paths, a plain one with several, a path
  // without a category before its molecule, or a plain one whose innermost
  // category is not a category.
  if (info.category_paths.empty()) return false;
  if (!info.is_attribute_dependent && info.category_paths.size() != 1) return false;
  for (const auto& definition : info.category_paths) {
    if (definition.second.size() < 2) return false;
  }
  if (!info.is_attribute_dependent) {
    const PDEV_CATEGORY_PATH& path = info.category_paths.begin()->second;
    if (path[path.size() - 2] == PE_HIER_CATEGORY_INVALID) return false;
  }
  return true;
}

std::uint32_t cells_hash(const PE_HIER_CATEGORY_ENUM* cells, std::size_t count) noexcept {
  std::uint32_t hash = static_cast<std::uint32_t>(count);
  for (std::size_t i = 0; i < count; ++i)
    hash = platform_detail::hash_number(hash ^ static_cast<std::uint32_t>(cells[i]));
  return hash;
}

}  // namespace

// Fills a table's arrays; every array is sized before it is filled.
class CategoryTable::Builder {
 public:
  explicit Builder(CategoryTable& table) : m_table(table) {}

  // For about `molecules` molecules: the molecules' array is made at that
  // size; what depends on how many paths and names they share grows as it
  // fills, and the indexes are made at their size by finish().
  Builder(CategoryTable& table, std::size_t molecules) : m_table(table) {
    m_table.m_molecules.reserve(molecules);
  }

  // A plain molecule's info, just made: its path is read while it is in
  // the cache, once per molecule, with no walk of the cache's nodes later.
  void add_plain(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                 const PDEV_PE_CATEGORY_INFO& info) {
    if (!answerable(info)) return;
    Molecule record{topcell, molecule, &info, nullptr, name_id(topcell), name_id(molecule), 0, 0, {0}, 0};
    record.plain_path = &info.category_paths.begin()->second;
    record.first = path_id(*record.plain_path);
    record.innermost = m_table.innermost(record.first);
    push(record);
  }

  // An attribute-dependent molecule's info, whose definitions the parse may
  // still add to: read by finish().
  void add_attribute_dependent(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                               const PDEV_PE_CATEGORY_INFO& info) {
    m_pending.push_back({topcell, molecule, &info});
  }

  void finish() {
    std::uint32_t many = 0;
    for (std::size_t e = 0; e < m_pending.size(); ++e) {
      if (e + k_ahead < m_pending.size()) prefetch_paths(*m_pending[e + k_ahead].info);
      const PENDING& pending = m_pending[e];
      if (!answerable(*pending.info)) continue;
      Molecule record{pending.topcell,
                      pending.molecule,
                      pending.info,
                      nullptr,
                      name_id(pending.topcell),
                      name_id(pending.molecule),
                      0,
                      0,
                      {0},
                      0};
      add_definitions(*pending.info, record);
      if (record.definition_count > k_scan_limit) many += record.definition_count;
      push(record);
    }
    if (many != 0) index_choices(many);
    const auto count = static_cast<std::uint32_t>(m_table.m_molecules.size());
    m_table.m_by_keys.reserve(count);
    m_table.m_by_names.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
      const Molecule& record = m_table.m_molecules[index];
      m_table.m_by_keys.insert(key_hash(record.topcell, record.molecule), index);
      const Name& t = m_table.m_names[record.topcell_name];
      const Name& m = m_table.m_names[record.molecule_name];
      m_table.m_by_names.insert(names_hash(t.hash, m.hash), index);
    }
    // What was guessed or grown by doubling is fitted to what it holds.
    m_table.m_names.shrink_to_fit();
    m_table.m_molecules.shrink_to_fit();
    m_table.m_definitions.shrink_to_fit();
    m_table.m_words.shrink_to_fit();
    m_table.m_paths.shrink_to_fit();
  }

 private:
  static constexpr std::size_t k_ahead = 8;

  struct PENDING {
    UTN_MICRO_TNODES_ENUM topcell;
    UTN_MICRO_TNODES_ENUM molecule;
    const PDEV_PE_CATEGORY_INFO* info;
  };

  void push(const Molecule& record) { m_table.m_molecules.push_back(record); }

  // Starts loading what reading `info` will need: its first definition's
  // node, and that definition's path.
  static void prefetch_paths(const PDEV_PE_CATEGORY_INFO& info) noexcept {
    __builtin_prefetch(&info.category_paths);
    if (info.category_paths.empty()) return;
    const auto& first = *info.category_paths.begin();
    __builtin_prefetch(first.second.data());
  }

  // The id of the name of `key`, interned on first sight.
  std::uint32_t name_id(UTN_MICRO_TNODES_ENUM key) {
    const std::uint32_t hash = platform_detail::hash_number(static_cast<std::uint32_t>(key));
    const std::uint32_t found = m_name_ids.find(hash, [&](std::uint32_t i) { return m_name_keys[i] == key; });
    if (found != platform_detail::HASH_INDEX::NONE) return found;
    const char* text = utn_get_debug_string(key);
    const auto size = static_cast<std::uint32_t>(std::strlen(text));
    m_name_ids.reserve(1);
    m_name_keys.push_back(key);
    m_table.m_names.push_back(Name{text, size, platform_detail::hash_bytes(text, size)});
    const auto id = static_cast<std::uint32_t>(m_name_keys.size() - 1);
    m_name_ids.insert(hash, id);
    return id;
  }

  // The id of `path` (the cache's, which stays where it is), taken as the
  // path's one copy on first sight.
  std::uint32_t path_id(const PDEV_CATEGORY_PATH& path) {
    const std::uint32_t hash = cells_hash(path.data(), path.size());
    const std::uint32_t found = m_path_index.find(hash, [&](std::uint32_t id) {
      return m_table.path_size(id) == path.size() && std::equal(path.begin(), path.end(), m_table.path(id));
    });
    if (found != platform_detail::HASH_INDEX::NONE) return found;
    const auto id = static_cast<std::uint32_t>(m_table.path_count());
    m_table.m_paths.push_back(&path);
    m_path_index.reserve(1);
    m_path_index.insert(hash, id);
    return id;
  }

  void add_definitions(const PDEV_PE_CATEGORY_INFO& info, Molecule& record) {
    std::vector<UTN_MICRO_TNODES_ENUM>& words = m_table.m_words;
    const PDEV_ATTRIBUTE_MAP& reference = info.category_paths.begin()->first;
    record.keys = static_cast<std::uint32_t>(words.size());
    record.key_count = static_cast<std::uint32_t>(reference.size());
    for (const auto& attribute : reference) words.push_back(attribute.first);
    record.first = static_cast<std::uint32_t>(m_table.m_definitions.size());
    for (const auto& [map, path] : info.category_paths) {
      const std::uint32_t id = path_id(path);
      Definition definition{&path,
                            id,
                            static_cast<std::uint32_t>(words.size()),
                            static_cast<std::uint32_t>(map.size()),
                            none,
                            m_table.innermost(id)};
      // Pairs by attribute name, as users read them.
      const std::size_t start = words.size();
      for (const auto& [attribute, value] : map) {
        words.push_back(attribute);
        words.push_back(value);
      }
      sort_pairs_by_name(words.data() + start, map.size());
      const bool same_keys = map.size() == reference.size() &&
                             std::equal(map.begin(), map.end(), reference.begin(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; });
      if (same_keys) {
        definition.values = static_cast<std::uint32_t>(words.size());
        for (const auto& attribute : map) words.push_back(attribute.second);
      }
      m_table.m_definitions.push_back(definition);
    }
    record.definition_count = static_cast<std::uint32_t>(m_table.m_definitions.size()) - record.first;
    // Definitions ordered by their pairs, compared by names.
    Definition* first = m_table.m_definitions.data() + record.first;
    if (record.definition_count > 1)
      std::sort(first, first + record.definition_count,
                [this](const Definition& a, const Definition& b) { return pairs_before(a, b); });
  }

  // Insertion sort in place: a combination has a few attributes.
  static void sort_pairs_by_name(UTN_MICRO_TNODES_ENUM* pairs, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
      const UTN_MICRO_TNODES_ENUM attribute = pairs[2 * i];
      const UTN_MICRO_TNODES_ENUM value = pairs[2 * i + 1];
      const char* name = utn_get_debug_string(attribute);
      std::size_t j = i;
      for (; j > 0 && std::strcmp(utn_get_debug_string(pairs[2 * (j - 1)]), name) > 0; --j) {
        pairs[2 * j] = pairs[2 * (j - 1)];
        pairs[2 * j + 1] = pairs[2 * (j - 1) + 1];
      }
      pairs[2 * j] = attribute;
      pairs[2 * j + 1] = value;
    }
  }

  bool pairs_before(const Definition& a, const Definition& b) const {
    const UTN_MICRO_TNODES_ENUM* x = m_table.m_words.data() + a.pairs;
    const UTN_MICRO_TNODES_ENUM* y = m_table.m_words.data() + b.pairs;
    const std::uint32_t common = std::min(a.pair_count, b.pair_count);
    for (std::uint32_t i = 0; i < 2 * common; ++i) {
      if (x[i] == y[i]) continue;
      return std::strcmp(utn_get_debug_string(x[i]), utn_get_debug_string(y[i])) < 0;
    }
    return a.pair_count < b.pair_count;
  }

  void index_choices(std::uint32_t count) {
    m_table.m_choices.reserve(count);
    for (std::size_t m = 0; m < m_table.m_molecules.size(); ++m) {
      const Molecule& molecule = m_table.m_molecules[m];
      if (!molecule.attribute_dependent() || molecule.definition_count <= k_scan_limit) continue;
      for (std::uint32_t d = molecule.first; d != molecule.first + molecule.definition_count; ++d) {
        const Definition& definition = m_table.m_definitions[d];
        if (definition.values == none) continue;
        m_table.m_choices.insert(
            values_hash(m, m_table.m_words.data() + definition.values, molecule.key_count), d);
      }
    }
  }

  CategoryTable& m_table;
  std::vector<PENDING> m_pending;
  platform_detail::HASH_INDEX m_name_ids;
  std::vector<UTN_MICRO_TNODES_ENUM> m_name_keys;
  platform_detail::HASH_INDEX m_path_index;
};

CategoryTable::CategoryTable(UTN_MICRO_TNODES_ENUM znum, std::string model_id, std::size_t molecules)
    : m_znum(znum), m_model_id(std::move(model_id)), m_builder(std::make_unique<Builder>(*this, molecules)) {}

CategoryTable::CategoryTable(UTN_MICRO_TNODES_ENUM znum, std::string model_id, const DieModelCache& die_model)
    : CategoryTable(znum, std::move(model_id), std::size_t{0}) {
  for (const auto& [topcell, molecules] : die_model) {
    for (const auto& [molecule, info] : molecules) {
      if (info.is_attribute_dependent) {
        add_attribute_dependent(topcell, molecule, info);
      } else {
        add_plain(topcell, molecule, info);
      }
    }
  }
  finish();
}

CategoryTable::~CategoryTable() = default;

void CategoryTable::add_plain(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                              const PDEV_PE_CATEGORY_INFO& info) {
  m_builder->add_plain(topcell, molecule, info);
}

void CategoryTable::add_attribute_dependent(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                                            const PDEV_PE_CATEGORY_INFO& info) {
  m_builder->add_attribute_dependent(topcell, molecule, info);
}

void CategoryTable::finish() {
  m_builder->finish();
  m_builder.reset();
}

std::size_t CategoryTable::memory_bytes() const noexcept {
  return sizeof(*this) + m_model_id.capacity() + m_names.capacity() * sizeof(Name) +
         m_molecules.capacity() * sizeof(Molecule) + m_definitions.capacity() * sizeof(Definition) +
         m_words.capacity() * sizeof(UTN_MICRO_TNODES_ENUM) +
         m_paths.capacity() * sizeof(const PDEV_CATEGORY_PATH*) + m_by_keys.memory_bytes() +
         m_by_names.memory_bytes() + m_choices.memory_bytes();
}

}  // namespace pdev::core
