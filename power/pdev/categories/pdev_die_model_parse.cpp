#include "power/pdev/categories/pdev_die_model_parse.h"

#include <algorithm>
#include <cstddef>

namespace {

// Makes room in the hashed container `c` for `extra` more elements, so that
// inserting them (or merging them in) rehashes nothing and allocates no
// buckets. Grows by doubling, as inserts would: reserving the exact size
// each time would rehash a set that every die model adds a few elements to
// on every parse. A container that never held an element has a single
// bucket and no room at all in libstdc++ (its first insert rehashes, though
// one element is within the load factor), so it is always given room.
template <class CONTAINER>
void make_room(CONTAINER& c, std::size_t extra) {
  if (extra == 0) return;
  const std::size_t needed = c.size() + extra;
  if (c.bucket_count() < 2 ||
      static_cast<double>(needed) > static_cast<double>(c.bucket_count()) * c.max_load_factor()) {
    c.reserve(std::max(needed, 2 * c.size()));
  }
}

}  // namespace

PDEV_DIE_MODEL_PARSE::PDEV_DIE_MODEL_PARSE(CATEGORY_SET& default_categories, CATEGORY_SET& root_categories,
                                           HIERARCHY& hierarchy, PARENT_MAP& parent_map,
                                           CATEGORY_CACHE& category_cache, PDEV_CATEGORY_INDEX& index)
    : m_defaults(default_categories),
      m_roots(root_categories),
      m_hierarchy(hierarchy),
      m_parents(parent_map),
      m_category_cache(category_cache),
      m_index(index) {
  // Asked once per molecule listed: a flat set of the categories, which are
  // few next to the molecules.
  m_with_entry.reserve_more(m_hierarchy.size());
  for (const auto& entry : m_hierarchy) m_with_entry.insert(entry.first);
}

void PDEV_DIE_MODEL_PARSE::add_default(PE_HIER_CATEGORY_ENUM category) {
  if (m_defaults.count(category) == 0) m_new_defaults.insert(category);
}

bool PDEV_DIE_MODEL_PARSE::is_default(PE_HIER_CATEGORY_ENUM category) const {
  return m_defaults.count(category) != 0 || m_new_defaults.count(category) != 0;
}

void PDEV_DIE_MODEL_PARSE::add_root(PE_HIER_CATEGORY_ENUM category) {
  if (m_roots.count(category) == 0) m_new_roots.insert(category);
}

std::vector<PE_HIER_CATEGORY_ENUM> PDEV_DIE_MODEL_PARSE::roots_by_name() const {
  std::vector<PE_HIER_CATEGORY_ENUM> roots(m_roots.begin(), m_roots.end());
  roots.insert(roots.end(), m_new_roots.begin(), m_new_roots.end());
  std::sort(roots.begin(), roots.end(), PDEV_CATEGORY_NAME_ORDER());
  return roots;
}

bool PDEV_DIE_MODEL_PARSE::find_parent(UTN_MICRO_TNODES_ENUM key, UTN_MICRO_TNODES_ENUM& parent) const {
  auto found = m_new_parents.find(key);
  if (found != m_new_parents.end()) {
    parent = found->second;
    return true;
  }
  found = m_parents.find(key);
  if (found == m_parents.end()) return false;
  parent = found->second;
  return true;
}

void PDEV_DIE_MODEL_PARSE::set_parent(UTN_MICRO_TNODES_ENUM key, UTN_MICRO_TNODES_ENUM parent) {
  const auto recorded = m_parents.find(key);
  if (recorded != m_parents.end() && recorded->second == parent) return;
  m_new_parents[key] = parent;
}

bool PDEV_DIE_MODEL_PARSE::has_entry(PE_HIER_CATEGORY_ENUM category) const {
  return m_with_entry.contains(category);
}

PDEV_DIE_MODEL_PARSE::CHILDREN PDEV_DIE_MODEL_PARSE::children_of(PE_HIER_CATEGORY_ENUM category) {
  const auto committed = m_hierarchy.find(category);
  if (committed != m_hierarchy.end()) return {category, &committed->second, &m_new_children[category]};
  const auto [entry, created] = m_new_entries.try_emplace(category);
  if (created) m_with_entry.insert(category);
  // A name listed as a molecule before it became a category: the categories
  // that list it now have a child with an entry.
  if (created && (m_index.listed_molecules.contains(category) || m_new_listed.contains(category))) {
    link_to_listing_categories(category);
  }
  return {category, nullptr, &entry->second};
}

// The sets of the manager are not searched here: a child it has already
// stays behind at the commit, and a link found twice is kept once.

void PDEV_DIE_MODEL_PARSE::add_child_category(CHILDREN& parent, PE_HIER_CATEGORY_ENUM child) {
  if (parent.added->insert(child).second) m_new_links[parent.category].push_back(child);
}

// Each molecule of the die model is looked at once per category, here: named
// like a category that has an entry, it is a child of the walk; otherwise it
// is remembered, for the day a category of its name appears.
void PDEV_DIE_MODEL_PARSE::add_molecule(CHILDREN& parent, PE_HIER_CATEGORY_ENUM molecule) {
  if (!parent.added->insert(molecule).second) return;
  if (has_entry(molecule)) {
    m_new_links[parent.category].push_back(molecule);
  } else {
    m_new_listed.insert(molecule);
  }
}

// Goes through every child set: a molecule that turns into a category is
// rare (a data set that names a molecule like a category), and this is the
// only place that pays for it.
void PDEV_DIE_MODEL_PARSE::link_to_listing_categories(PE_HIER_CATEGORY_ENUM category) {
  for (const HIERARCHY* sets : {&m_hierarchy, &m_new_children, &m_new_entries}) {
    for (const auto& [listing, children] : *sets) {
      if (children.count(category) != 0) m_new_links[listing].push_back(category);
    }
  }
}

void PDEV_DIE_MODEL_PARSE::count_topcell_entries(UTN_DAG_NODE hierarchy_node) {
  for (UTN_DAG_NODE definition : hierarchy_node.get_children()) {
    if (definition.is_leaf()) continue;
    const UTN_DAG_NODE leaf_category = definition.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY);
    if (leaf_category == nullptr || leaf_category.is_leaf()) continue;
    for (UTN_DAG_NODE topcell : leaf_category.get_children()) {
      if (!topcell.is_leaf()) m_topcell_entries[topcell.key()] += topcell.get_children().size();
    }
  }
}

std::size_t PDEV_DIE_MODEL_PARSE::topcell_entries(UTN_MICRO_TNODES_ENUM topcell) const {
  const auto counted = m_topcell_entries.find(topcell);
  return counted != m_topcell_entries.end() ? counted->second : 0;
}

void PDEV_DIE_MODEL_PARSE::start_table(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) {
  std::size_t entries = 0;
  for (const auto& counted : m_topcell_entries) entries += counted.second;
  m_table = std::make_unique<pdev::core::CategoryTable>(znum, model_id, entries);
}

std::unique_ptr<const pdev::core::CategoryTable> PDEV_DIE_MODEL_PARSE::finish_table() {
  m_table->finish();
  return std::move(m_table);
}

const PDEV_DIE_MODEL_PARSE::DIE_MODEL_CACHE* PDEV_DIE_MODEL_PARSE::committed_cache(
    UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) const {
  const auto die = m_category_cache.find(znum);
  if (die == m_category_cache.end()) return nullptr;
  const auto model = die->second.find(model_id);
  return model == die->second.end() ? nullptr : &model->second;
}

void PDEV_DIE_MODEL_PARSE::prepare_coverage_walk() {
  m_walk_lists.clear();
  for (const auto& [category, links] : m_new_links) {
    std::vector<PE_HIER_CATEGORY_ENUM>& list = m_walk_lists[category];
    const auto committed = m_index.child_categories.find(category);
    if (committed != m_index.child_categories.end()) list = committed->second;
    list.insert(list.end(), links.begin(), links.end());
    std::sort(list.begin(), list.end(), PDEV_CATEGORY_NAME_ORDER());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

const std::vector<PE_HIER_CATEGORY_ENUM>& PDEV_DIE_MODEL_PARSE::child_categories(
    PE_HIER_CATEGORY_ENUM category) const {
  static const std::vector<PE_HIER_CATEGORY_ENUM> k_none;
  auto found = m_walk_lists.find(category);
  if (found != m_walk_lists.end()) return found->second;
  found = m_index.child_categories.find(category);
  return found != m_index.child_categories.end() ? found->second : k_none;
}

void PDEV_DIE_MODEL_PARSE::commit(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) {
  // First the room that every addition needs, and the new nodes of the
  // cache (this may run out of memory, and changes nothing one can see).
  make_room(m_defaults, m_new_defaults.size());
  make_room(m_roots, m_new_roots.size());
  make_room(m_parents, m_new_parents.size());
  make_room(m_hierarchy, m_new_entries.size());
  for (const auto& [category, children] : m_new_children) {
    make_room(m_hierarchy.find(category)->second, children.size());
  }
  CATEGORY_CACHE new_die;
  std::unordered_map<std::string, DIE_MODEL_CACHE> new_model;
  DIE_MODEL_CACHE* target = nullptr;
  const auto die = m_category_cache.find(znum);
  const bool known_die = die != m_category_cache.end();
  if (!known_die) {
    target = &new_die[znum][model_id];
    make_room(m_category_cache, 1);
  } else {
    const auto model = die->second.find(model_id);
    if (model == die->second.end()) {
      target = &new_model[model_id];
      make_room(die->second, 1);
    } else {
      target = &model->second;  // an entry left empty by a die model without molecules
    }
  }
  std::size_t new_lists = 0;
  for (const auto& list : m_walk_lists) new_lists += m_index.child_categories.count(list.first) == 0;
  make_room(m_index.child_categories, new_lists);
  m_index.listed_molecules.reserve_more(m_new_listed.size());

  // Then every addition moves its nodes in: nothing is allocated any more.
  m_defaults.merge(m_new_defaults);
  m_roots.merge(m_new_roots);
  m_parents.merge(m_new_parents);
  m_hierarchy.merge(m_new_entries);
  for (auto& [category, children] : m_new_children) m_hierarchy.find(category)->second.merge(children);
  target->swap(m_cache);
  m_category_cache.merge(new_die);
  if (known_die) die->second.merge(new_model);
  for (auto& [category, list] : m_walk_lists) {
    const auto committed = m_index.child_categories.find(category);
    if (committed != m_index.child_categories.end()) committed->second.swap(list);
  }
  m_index.child_categories.merge(m_walk_lists);
  m_new_listed.for_each(
      [this](PE_HIER_CATEGORY_ENUM molecule) { m_index.listed_molecules.insert(molecule); });
}
