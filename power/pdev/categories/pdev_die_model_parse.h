// What one die-model parse adds to a manager's category containers, held
// aside until the parse has passed in full (the default-coverage walk
// included) and then committed at once. Until the commit the containers are
// untouched, so a parse that stops leaves them exactly as they were; the
// queries here answer for the containers together with the additions.
//
// Used by one parse at a time, on the thread that holds the library mutex.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/categories/pdev_category_index.h"
#include "power/pdev/categories/pdev_category_table.h"
#include "power/pdev/categories/pdev_pe_category.h"

class PDEV_DIE_MODEL_PARSE {
 public:
  using CATEGORY_SET = std::unordered_set<PE_HIER_CATEGORY_ENUM>;
  using HIERARCHY = std::unordered_map<PE_HIER_CATEGORY_ENUM, CATEGORY_SET>;
  using PARENT_MAP = std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>;
  // Topcell to molecule to definitions: the cache entry of one die model.
  using DIE_MODEL_CACHE =
      std::unordered_map<UTN_MICRO_TNODES_ENUM,
                         std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>;
  // zNumber to model ID to die model: the manager's category cache.
  using CATEGORY_CACHE =
      std::unordered_map<UTN_MICRO_TNODES_ENUM, std::unordered_map<std::string, DIE_MODEL_CACHE>>;

  // One category's child set, as the parse adds to it.
  struct CHILDREN {
    PE_HIER_CATEGORY_ENUM category;
    const CATEGORY_SET* committed;  // its set in the manager's hierarchy; null for a new entry
    CATEGORY_SET* added;            // the children this parse lists under it
  };

  // The parse of one die model into these containers, with their index.
  PDEV_DIE_MODEL_PARSE(CATEGORY_SET& default_categories, CATEGORY_SET& root_categories, HIERARCHY& hierarchy,
                       PARENT_MAP& parent_map, CATEGORY_CACHE& category_cache, PDEV_CATEGORY_INDEX& index);
  PDEV_DIE_MODEL_PARSE(const PDEV_DIE_MODEL_PARSE&) = delete;
  PDEV_DIE_MODEL_PARSE& operator=(const PDEV_DIE_MODEL_PARSE&) = delete;

  void add_default(PE_HIER_CATEGORY_ENUM category);
  bool is_default(PE_HIER_CATEGORY_ENUM category) const;
  // Whether any default is known, parsed before or now.
  bool has_defaults() const { return !m_defaults.empty() || !m_new_defaults.empty(); }

  void add_root(PE_HIER_CATEGORY_ENUM category);
  bool has_roots() const { return !m_roots.empty() || !m_new_roots.empty(); }
  // Every root, parsed before or now, by name.
  std::vector<PE_HIER_CATEGORY_ENUM> roots_by_name() const;

  // The recorded parent of the category `key`, into `parent`; false when it has none.
  bool find_parent(UTN_MICRO_TNODES_ENUM key, UTN_MICRO_TNODES_ENUM& parent) const;
  void set_parent(UTN_MICRO_TNODES_ENUM key, UTN_MICRO_TNODES_ENUM parent);

  // Whether `category` has a hierarchy entry.
  bool has_entry(PE_HIER_CATEGORY_ENUM category) const;
  // The child set of `category`, its entry made (empty) when it has none.
  CHILDREN children_of(PE_HIER_CATEGORY_ENUM category);
  // Adds a child category (one that gets an entry in this parse).
  void add_child_category(CHILDREN& parent, PE_HIER_CATEGORY_ENUM child);
  // Adds a molecule listed under the category.
  void add_molecule(CHILDREN& parent, PE_HIER_CATEGORY_ENUM molecule);

  // The cache entry being filled (the manager's is filled by the commit).
  DIE_MODEL_CACHE& cache() { return m_cache; }
  // Counts the molecule entries per topcell under every definition node of
  // `hierarchy_node` (a few reads per category), so that the cache's map of
  // each topcell is made once at its final size.
  void count_topcell_entries(UTN_DAG_NODE hierarchy_node);
  // How many molecule entries `topcell` has in the die model (0 if not counted).
  std::size_t topcell_entries(UTN_MICRO_TNODES_ENUM topcell) const;

  // The category table of the die model (znum, model_id), filled as the
  // leaf parser makes each molecule's info; after count_topcell_entries.
  void start_table(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id);
  pdev::core::CategoryTable& table() { return *m_table; }
  // The finished table, once every molecule is parsed.
  std::unique_ptr<const pdev::core::CategoryTable> finish_table();
  // The die model's entry in the manager's cache, or null when it has none.
  const DIE_MODEL_CACHE* committed_cache(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) const;

  // Makes the children with an entry of every category ready for
  // child_categories(); after the hierarchy is read, before the walk.
  void prepare_coverage_walk();
  // The children of `category` that have an entry, by name.
  const std::vector<PE_HIER_CATEGORY_ENUM>& child_categories(PE_HIER_CATEGORY_ENUM category) const;

  // Adds everything to the manager's containers and the index, the cache
  // entry as that of (znum, model_id). Either all of it goes in or, when
  // memory runs out, nothing does.
  void commit(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id);

 private:
  // Records `category` as a child with an entry of every category that lists
  // it as a molecule.
  void link_to_listing_categories(PE_HIER_CATEGORY_ENUM category);

  CATEGORY_SET& m_defaults;
  CATEGORY_SET& m_roots;
  HIERARCHY& m_hierarchy;
  PARENT_MAP& m_parents;
  CATEGORY_CACHE& m_category_cache;
  PDEV_CATEGORY_INDEX& m_index;

  CATEGORY_SET m_new_defaults;
  CATEGORY_SET m_new_roots;
  PARENT_MAP m_new_parents;
  HIERARCHY m_new_entries;   // categories that had no entry: their whole child sets
  HIERARCHY m_new_children;  // categories that had one: the children listed now
  DIE_MODEL_CACHE m_cache;
  PDEV_CATEGORY_INDEX::CHILD_LISTS m_new_links;   // children with an entry, as met
  PDEV_CATEGORY_INDEX::CHILD_LISTS m_walk_lists;  // the index's lists with them, by name
  PDEV_CATEGORY_SET m_new_listed;
  std::unordered_map<UTN_MICRO_TNODES_ENUM, std::size_t> m_topcell_entries;
  std::unique_ptr<pdev::core::CategoryTable> m_table;
  // The categories with a hierarchy entry, before or in this parse.
  PDEV_CATEGORY_SET m_with_entry;
};
