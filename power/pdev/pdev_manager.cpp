/*
 * Builds a family's power-device manager by reading its data sets into root handles that later
 * queries start from. Construction sets up the loader and category helpers, then reads SOM and
 * MOS; VID waits for a derived manager to ask. The getters hand out the manager's own containers,
 * so a caller's reference must not outlive it.
 */
#include "power/pdev/pdev_manager.h"

#include "power/pdev/categories/pdev_category_index.h"
#include "power/pdev/categories/pdev_category_tables.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/pdev_model_id_memo.h"

PDEV_MANAGER::PDEV_MANAGER(const std::string& family)
    : m_tnode_loader(new PE_MICRO_TNODES(family)),
      m_category_index(new PDEV_CATEGORY_INDEX()),
      m_category_tables(new pdev::core::CategoryTables()),
      m_model_id_memo(new PDEV_MODEL_ID_MEMO()) {
  PDEV_ASSERT(m_tnode_loader != nullptr);
  // SOM is read first, so a family lacking both sets is reported for SOM; a throwing handler then
  // unwinds the members already built.
  load_som_dag(family);
  load_mos_dag(family);
}

// Members go in reverse order of declaration; the loader right after the
// model-configuration name and root that point into its trees.
PDEV_MANAGER::~PDEV_MANAGER() = default;

void PDEV_MANAGER::load_som_dag(const std::string& family) {
  // A non-null root marks the set as loaded, so a repeated call stops before reading anything.
  PDEV_ASSERT(m_som_dag_root == nullptr);
  const std::string name = "ddb_" + family + "_som_pwr";
  UTN_MICRO_TNODES_DAG* som_dag = read_dag_from_pdb(name, family);
  PDEV_ASSERT(som_dag != nullptr);
  m_som_dag_root = som_dag->get_root();
  PDEV_ASSERT(m_som_dag_root != nullptr);
}

void PDEV_MANAGER::load_mos_dag(const std::string& family) {
  PDEV_ASSERT(m_mos_dag_root == nullptr);
  const std::string name = "ddb_" + family + "_mos_pwr";
  UTN_MICRO_TNODES_DAG* mos_dag = read_dag_from_pdb(name, family);
  PDEV_ASSERT(mos_dag != nullptr);
  // Only the root handle is kept; the tree belongs to the tree-node store and is not freed here.
  m_mos_dag_root = mos_dag->get_root();
  PDEV_ASSERT(m_mos_dag_root != nullptr);
}

void PDEV_MANAGER::load_vid_dag(const std::string& family) {
  PDEV_ASSERT(m_vid_dag_root == nullptr);
  const std::string name = "ddb_" + family + "_vid_pwr";
  UTN_MICRO_TNODES_DAG* vid_dag = read_dag_from_pdb(name, family);
  PDEV_ASSERT(vid_dag != nullptr);
  // A null root leaves the member null, so a call after a throwing handler can try again.
  m_vid_dag_root = vid_dag->get_root();
  PDEV_ASSERT(m_vid_dag_root != nullptr);
}

const std::unordered_set<PE_HIER_CATEGORY_ENUM>& PDEV_MANAGER::get_default_categories() const {
  return m_default_categories;
}

const std::unordered_set<PE_HIER_CATEGORY_ENUM>& PDEV_MANAGER::get_root_categories() const {
  return m_root_categories;
}

const std::unordered_map<PE_HIER_CATEGORY_ENUM, std::unordered_set<PE_HIER_CATEGORY_ENUM>>&
PDEV_MANAGER::get_category_hierarchy() const {
  return m_category_hierarchy;
}

const std::unordered_set<UTN_MICRO_TNODES_ENUM>& PDEV_MANAGER::get_vid_package_balls() const {
  return m_vid_package_balls;
}

// The contents change with each get_vid_scalers_for_utn_data call, so iterators should not be held
// across one.
const std::unordered_map<int, int>& PDEV_MANAGER::get_vid_voltages_mv() const { return m_vid_voltages_mv; }
