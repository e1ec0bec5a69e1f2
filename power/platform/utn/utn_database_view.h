// Databases as the store keeps them (internal to the platform): the
// process-wide one and the views of utn_database_view.h share this form, so
// that read_dag_from_pdb, the loader and the category table find what they
// read from the calling thread's database alone.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_database_view.h"
#include "power/platform/common/text_arena.h"

namespace utn_detail {

// One data set of a store: its tree once read.
struct STORE_ENTRY {
  std::mutex mutex;  // held while the file loads
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  bool dropped = false;  // a load of it failed and it left the store (under `mutex`)
};

// The data sets read through one database, by file path.
struct TREE_STORE {
  std::mutex mutex;  // guards entries (not the entries' trees)
  std::unordered_map<std::string, std::shared_ptr<STORE_ENTRY>> entries;
};

}  // namespace utn_detail

namespace pe_detail {

// A view's category table: the user name of each category number (numbers
// are the process's, pe_hier_categories.cpp), null for a number that is no
// category of the view's table. Written once, before the view is shared.
struct CATEGORY_NAMES {
  std::vector<const char*> user_names;
  platform_detail::TEXT_ARENA texts;
};

// Reads `<root>/hier_categories.json` into `names` (numbering new names in
// the process's table), as pe_load_hier_categories reads the open table.
void load_category_names(const std::string& root, CATEGORY_NAMES& names);

}  // namespace pe_detail

struct UTN_DATABASE_VIEW {
  std::string root;                      // absolute and canonical
  mutable utn_detail::TREE_STORE trees;  // a cache: filled through const views
  pe_detail::CATEGORY_NAMES categories;
};

namespace utn_detail {

// The view of the calling thread's active UTN_DATABASE_SCOPE; null for the
// process-wide database.
const UTN_DATABASE_VIEW* current_view() noexcept;

}  // namespace utn_detail
