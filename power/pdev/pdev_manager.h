/// @file
/// PDEV_MANAGER: the power-device manager of one device family.
///
/// A manager is built from a family name and reads the family's SOM and MOS
/// data sets at once; derived, device-specific managers read the VID data set
/// and fill several of the protected members. Every broken expectation about
/// data or arguments is an internal error (MSG_INTERNAL_ERROR::report, module
/// "PDEV") that does not return.
///
/// Thread safety: a manager is not synchronised as a whole; callers serialise
/// the operations on one manager. Data-set trees belong to the tree-node store
/// and the loader; the manager keeps root handles into them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/thermal_calc_mos.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/categories/pdev_pe_category.h"
#include "power/pdev/pdev_export.h"
#include "power/pdev/pdev_hash.h"

struct PDEV_CATEGORY_INDEX;
class PDEV_MODEL_ID_MEMO;
namespace pdev::core {
class CategoryTable;
class CategoryTables;
struct MoleculeRecord;
}  // namespace pdev::core

/// The value of a field or argument that is not set: -1 in an int, -1.0 in a float.
constexpr int POWER_OPEN = -1;
/// Zero power, in watts.
constexpr double PAT_POWER_ZERO = 0.0;

/// The power-device manager of one device family; errors and thread safety
/// are as the file's description says.
class PDEV_API PDEV_MANAGER {
 public:
  /// The VID data of one device, speed grade and power model.
  struct PDEV_VID_UTN_DATA {
    /// The lowest VID voltage, in mV.
    int min_voltage_mv = std::numeric_limits<int>::max();
    /// The highest VID voltage, in mV.
    int max_voltage_mv = std::numeric_limits<int>::min();
    /// The default VID voltage (the one whose static scaler is 1), in mV.
    int default_voltage_mv = POWER_OPEN;
    /// The static power scaler of each VID voltage (mV).
    std::unordered_map<int, float> static_scalers;
    /// ITD boosts voltages below this cutoff, in mV.
    float itd_voltage_cutoff_mv = POWER_OPEN;
    /// ITD boosts at temperatures below this cutoff, in C.
    float itd_temp_cutoff_c = POWER_OPEN;
    /// The ITD boost in mV is itd_slope / 1000 times the voltage headroom
    /// (mV) times the temperature headroom (C), each below its cutoff.
    float itd_slope = POWER_OPEN;
  };

  /// A text with 16 bytes of plain data, the value type of m_string_record_map.
  struct PDEV_STRING_RECORD {
    /// The text.
    std::string text;
    /// The plain data.
    std::array<unsigned char, 16> data{};
  };

  /// Hash of a (die key, package name) pair.
  struct PDEV_DIE_PACKAGE_HASH {
    /// The hash of `die_package`.
    std::size_t operator()(const std::pair<UTN_MICRO_TNODES_ENUM, std::string>& die_package) const noexcept {
      std::uint64_t seed = 0;
      pdev_hash_combine(seed, static_cast<std::int64_t>(die_package.first));
      pdev_hash_combine(seed, static_cast<std::int64_t>(std::hash<std::string>()(die_package.second)));
      return static_cast<std::size_t>(seed);
    }
  };

  /// Hash of a sequence of keys, element by element in order.
  struct PDEV_KEY_VECTOR_HASH {
    /// The hash of `keys`.
    std::size_t operator()(const std::vector<UTN_MICRO_TNODES_ENUM>& keys) const noexcept {
      return pdev_hash_range(keys.begin(), keys.end());
    }
  };

  /// Creates the family's loader, then reads `ddb_<family>_som_pwr` and then
  /// `ddb_<family>_mos_pwr`. Stops the run when either cannot be read or has
  /// no root.
  explicit PDEV_MANAGER(const std::string& family);
  virtual ~PDEV_MANAGER();
  PDEV_MANAGER(const PDEV_MANAGER&) = delete;
  PDEV_MANAGER& operator=(const PDEV_MANAGER&) = delete;

  /// The model ID of type `model_type` for `die`, from the configuration
  /// `model_configuration_name`, loaded first when the name is not empty and
  /// not the loaded one (empty: the loaded one). Stops the run when there is no
  /// configuration or it lacks the die, the die as its own topcell, or the type.
  virtual const std::string get_model_id_for_die(UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM model_type,
                                                 const std::string& model_configuration_name);

  /// Makes the configuration `model_configuration_name` the loaded one,
  /// unconditionally. Stops the run when it has no data.
  void load_model_configuration(const std::string& model_configuration_name);

  /// The static, dynamic and supply-map model names of a topcell of a die,
  /// after loading `model_configuration_name` whenever it differs from the
  /// loaded name (an empty name too). Stops the run when a node is missing or
  /// not a text; then no output is assigned.
  void retrieve_model_name_for_topcell(const std::string& model_configuration_name, UTN_MICRO_TNODES_ENUM die,
                                       UTN_MICRO_TNODES_ENUM topcell, std::string& static_model,
                                       std::string& dynamic_model, std::string& supply_map);
  /// The same from the loaded configuration.
  void retrieve_model_name_for_topcell(UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM topcell,
                                       std::string& static_model, std::string& dynamic_model,
                                       std::string& supply_map) const;

  /// Whether `die` is placed in `package` (compared in lower case).
  bool die_exists_in_package(UTN_MICRO_TNODES_ENUM die, const std::string& package);

  /// The category definitions of a molecule of a topcell on a die, parsing the
  /// die model (once, under the library mutex) on first demand. The reference
  /// stays valid while the manager lives. Stops the run on broken category
  /// data and when the die model does not list the topcell or molecule; a
  /// stop leaves the manager as it was before the call, except that a die
  /// model whose parse passed stays parsed.
  const PDEV_PE_CATEGORY_INFO& get_full_category_info(UTN_MICRO_TNODES_ENUM topcell,
                                                      UTN_MICRO_TNODES_ENUM molecule,
                                                      UTN_MICRO_TNODES_ENUM znum,
                                                      const std::string& model_configuration_name);
  /// The same for the topcell and molecule of `pe`.
  const PDEV_PE_CATEGORY_INFO& get_full_category_info(const PE2& pe, UTN_MICRO_TNODES_ENUM znum,
                                                      const std::string& model_configuration_name);
  /// The category path that applies to `pe`, chosen by its attribute values
  /// when the molecule is attribute dependent. Stops the run with "Category
  /// not found!" when no definition matches them.
  PDEV_PE_CATEGORY get_molecule_category(const PE2& pe, UTN_MICRO_TNODES_ENUM znum,
                                         const std::string& model_configuration_name);
  /// Every innermost category the molecule can have.
  std::unordered_set<PE_HIER_CATEGORY_ENUM> get_molecule_category(
      UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
      const std::string& model_configuration_name);

  /// Resets `mos_calculator`, then gives it the sigma factor of every rail of
  /// `package_rails` and the correlation factor for `vid_voltage_mv` (POWER_OPEN:
  /// the DEFAULT factor). Stops the run when a factor is missing.
  void populate_mos_calculator(UTN_MICRO_TNODES_ENUM device_znum, UTN_MICRO_TNODES_ENUM power_model,
                               UTN_MICRO_TNODES_ENUM speed_grade,
                               const std::unordered_set<UTN_MICRO_TNODES_ENUM>& package_rails,
                               THERMAL_CALC_MOS& mos_calculator, int vid_voltage_mv) const;
  /// When MOS is available for the device, replaces the calculator's savings
  /// multiplier by the correlation factor for `vid_voltage_mv`; otherwise
  /// leaves the calculator alone.
  void set_combined_correlation_factor_for_mos_calculator(
      const std::string& device_znum, UTN_MICRO_TNODES_ENUM power_model, UTN_MICRO_TNODES_ENUM speed_grade,
      bool restricted_device, THERMAL_CALC_MOS& mos_calculator, int vid_voltage_mv) const;

  /// The child of `molecule_tnode` for `tjmax`, else its DEFAULT child (which
  /// must exist); null for a null molecule node.
  static UTN_DAG_NODE get_molecule_utn_tjmax(UTN_DAG_NODE molecule_tnode, UTN_MICRO_TNODES_ENUM tjmax);
  /// The reliability lifespan key: 11.4 years.
  static UTN_MICRO_TNODES_ENUM get_reliability_lifespan();

  /// Whether the entry of `pm_rail` under the supply map of `supply_node` lacks
  /// a direct micro tree. Answered once per (die, topcell, pm, pm_rail), under
  /// the library mutex; later calls get the cached answer whatever node they
  /// pass. Stops the run for an invalid key or a missing entry.
  bool is_pm_rail_instance_based(UTN_MICRO_TNODES_ENUM die_znumber, UTN_MICRO_TNODES_ENUM topcell,
                                 UTN_MICRO_TNODES_ENUM pm, UTN_MICRO_TNODES_ENUM pm_rail,
                                 UTN_DAG_NODE supply_node);

  /// @name What the category parsers have recorded so far
  /// Empty before the first parse; live members, not copies.
  //@{
  /// The default categories of the parsed die models.
  const std::unordered_set<PE_HIER_CATEGORY_ENUM>& get_default_categories() const;
  /// The root categories of the parsed die models.
  const std::unordered_set<PE_HIER_CATEGORY_ENUM>& get_root_categories() const;
  /// Each category's child categories.
  const std::unordered_map<PE_HIER_CATEGORY_ENUM, std::unordered_set<PE_HIER_CATEGORY_ENUM>>&
  get_category_hierarchy() const;
  //@}
  /// Package balls of the VID device, as filled by a derived manager.
  const std::unordered_set<UTN_MICRO_TNODES_ENUM>& get_vid_package_balls() const;
  /// VID voltage as read to VID voltage after ITD boost, in mV.
  const std::unordered_map<int, int>& get_vid_voltages_mv() const;

 protected:
  /// Reads `ddb_<family>_vid_pwr` once. Stops the run on a second call, or
  /// when the data set cannot be read or has no root.
  void load_vid_dag(const std::string& family);

  /// Whether MOS applies to the device named `device_znum`; prints the verdict
  /// as a debug line. Gaps in the per-device data mean "no".
  bool mos_is_available(const std::string& device_znum, bool restricted_device) const;
  /// The MOS correlation factor of a device for `vid_voltage_mv` (POWER_OPEN:
  /// the DEFAULT factor). Stops the run when it is missing.
  double get_combined_correlation_factor(UTN_MICRO_TNODES_ENUM device_znum, UTN_MICRO_TNODES_ENUM power_model,
                                         UTN_MICRO_TNODES_ENUM speed_grade, int vid_voltage_mv) const;

  /// Finds the VID node (per voltage, the static scaler) and the ITD node of a
  /// device. False, with the outputs untouched, for a restricted device or one
  /// without VID data; stops the run when the device has VID data but not for
  /// this speed grade and power model, or no ITD data.
  bool get_vid_and_itd_tnodes(const std::string& device_znum, UTN_MICRO_TNODES_ENUM power_model,
                              UTN_MICRO_TNODES_ENUM speed_grade, bool restricted_device,
                              UTN_DAG_NODE& vid_tnode, UTN_DAG_NODE& itd_tnode) const;
  /// Reads the VID voltages and ITD parameters into `vid_utn_data`, a new
  /// record. Stops the run when the data are inconsistent or disagree with
  /// `default_vid_voltage_mv`; a voltage name without a number throws
  /// std::invalid_argument, one out of the int range std::out_of_range.
  void get_vid_utn_data(UTN_DAG_NODE vid_tnode, UTN_DAG_NODE itd_tnode, int default_vid_voltage_mv,
                        PDEV_VID_UTN_DATA& vid_utn_data) const;
  /// The VID voltages after ITD boost at `temperature_c` with their static and
  /// dynamic scalers (flag false: the reference entry at the default voltage as
  /// read). Replaces both maps, m_vid_voltages_mv and
  /// m_default_vid_voltage_after_itd_mv.
  void get_vid_scalers_for_utn_data(float temperature_c, const PDEV_VID_UTN_DATA& vid_utn_data,
                                    std::unordered_map<int, std::tuple<float, bool>>& static_scalers,
                                    std::unordered_map<int, std::tuple<float, bool>>& dynamic_scalers);
  /// Picks VIDsolved (the worst-case total less MOS savings, or the fixed
  /// voltage) from power per voltage after ITD and works out the VID and MOS
  /// power savings, tracing each step in "VID CALC: " debug lines. Relies on
  /// get_vid_scalers_for_utn_data and populate_mos_calculator before it.
  void compute_vid_and_mos_power_savings(
      const std::string& device_znum, UTN_MICRO_TNODES_ENUM power_model, UTN_MICRO_TNODES_ENUM speed_grade,
      bool restricted_device, THERMAL_CALC_MOS& mos_calculator, double unrealistic_total_thermal_power_w,
      const std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>>&
          static_power_by_rails_w,
      const std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>>&
          dynamic_power_by_rails_w,
      bool vid_enabled, int fixed_vid_voltage_mv, double& vid_power_savings_w, double& mos_power_savings_w,
      int& vid_voltage_solved_mv) const;

  /// The leakage scaler of a die bump for a typical or maximum device: the
  /// typical-to-maximum scaler, times Max to Typical for a typical device.
  /// Stops the run when a scaler is missing.
  float get_leakage_scaler(const std::string& device_znum, UTN_MICRO_TNODES_ENUM die_znum,
                           UTN_MICRO_TNODES_ENUM device_power_char, UTN_MICRO_TNODES_ENUM die_bump,
                           UTN_MICRO_TNODES_ENUM power_model, UTN_MICRO_TNODES_ENUM speed_grade,
                           bool use_es_scaler) const;

  /// The die rail (key and name) behind `pm_rail` of a supply tree, with
  /// whether a regulator is present: from the rail's direct micro tree, else
  /// from its instance tree along `inst_path_to_pm`, or by first branches when
  /// `follow_first_branch` is set. Stops the run when the tree is malformed.
  std::pair<UTN_MICRO_TNODES_ENUM, std::string> get_die_bump_rail(
      UTN_MICRO_TNODES_ENUM pm_rail, UTN_DAG_NODE supply_node,
      const std::vector<UTN_MICRO_TNODES_ENUM>& inst_path_to_pm, bool& regulator_present,
      bool& instance_path_followed, bool follow_first_branch) const;

  /// The parsed molecules of one die model: topcell to molecule to definitions.
  using PDEV_DIE_MODEL_CACHE =
      std::unordered_map<UTN_MICRO_TNODES_ENUM,
                         std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>;

  /// Makes sure the category data of die `znum`, under the model ID that the
  /// configuration `model_configuration_name` gives it, are parsed, as the
  /// first category lookup of the die would (under the library mutex), and
  /// answers that model ID. Stops the run as that lookup does on broken data,
  /// changing nothing (the configuration loaded before stays loaded); a die
  /// model that parsed has a cache entry, so a later call only finds it.
  const std::string parse_die_model(UTN_MICRO_TNODES_ENUM znum, const std::string& model_configuration_name);

  /// Parses the category data of one die model (root `znum_category_root`)
  /// into the category containers and the cache entry of (znum, model_id),
  /// which must be empty. Callers hold the library mutex. Stops the run on
  /// any inconsistency; a parse that stops adds nothing to any container.
  void parse_molecule_categories_in_die_model(UTN_DAG_NODE znum_category_root, UTN_MICRO_TNODES_ENUM znum,
                                              const std::string& model_id);

  /// The category table of die model (znum, model_id) (power/pdev/categories/
  /// pdev_category_table.h), made when its parse committed; null before.
  /// Valid, and unchanged, for the life of the manager. Not synchronised:
  /// callers serialise it with the manager's other operations (its category
  /// lookups take the library mutex; a caller with a lock of its own around
  /// every use of the manager needs no more).
  const pdev::core::CategoryTable* find_category_table(UTN_MICRO_TNODES_ENUM znum,
                                                       const std::string& model_id) const;

  /// The (die, package) pairs of the family, packages in lower case; filled by
  /// a derived manager, read by die_exists_in_package.
  std::unordered_set<std::pair<UTN_MICRO_TNODES_ENUM, std::string>, PDEV_DIE_PACKAGE_HASH> m_die_package_set;
  /// @name Kept for derived managers
  //@{
  /// Not used by the library itself.
  std::unordered_map<std::string, PDEV_STRING_RECORD> m_string_record_map;
  int32_t m_int_value = -1;
  bool m_flag_value = false;
  //@}
  /// Set by a derived manager to make MOS unavailable for every device.
  bool m_mos_disabled = false;
  /// The parsed category definitions: die, model ID, topcell, molecule.
  std::unordered_map<
      UTN_MICRO_TNODES_ENUM,
      std::unordered_map<
          std::string, std::unordered_map<UTN_MICRO_TNODES_ENUM,
                                          std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>>>
      m_category_cache;
  /// What get_default_categories() answers.
  std::unordered_set<PE_HIER_CATEGORY_ENUM> m_default_categories;
  /// What get_root_categories() answers.
  std::unordered_set<PE_HIER_CATEGORY_ENUM> m_root_categories;
  /// What get_category_hierarchy() answers.
  std::unordered_map<PE_HIER_CATEGORY_ENUM, std::unordered_set<PE_HIER_CATEGORY_ENUM>> m_category_hierarchy;
  /// The parent of each category parsed so far (INVALID for a root).
  std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> m_category_parent_map;
  /// The root of the VID data set; null until load_vid_dag.
  UTN_DAG_NODE m_vid_dag_root;
  /// @name Kept for derived managers (VID)
  //@{
  /// Not used by the library itself.
  bool m_vid_flag = false;
  PDEV_VID_UTN_DATA m_vid_utn_data;
  //@}
  /// The package balls of the VID device; filled by a derived manager.
  std::unordered_set<UTN_MICRO_TNODES_ENUM> m_vid_package_balls;
  /// Kept for derived managers; the library itself does not use it.
  int32_t m_vid_int_value = -1;
  /// The default VID voltage after ITD boost, in mV, from the last
  /// get_vid_scalers_for_utn_data; POWER_OPEN before.
  int m_default_vid_voltage_after_itd_mv = POWER_OPEN;
  /// What get_vid_voltages_mv() answers.
  std::unordered_map<int, int> m_vid_voltages_mv;
  /// The answers of is_pm_rail_instance_based, by (die, topcell, pm, pm_rail).
  std::unordered_map<std::vector<UTN_MICRO_TNODES_ENUM>, bool, PDEV_KEY_VECTOR_HASH>
      m_pm_rail_instance_based_cache;
  /// The family's loader of model configurations and category data.
  std::unique_ptr<PE_MICRO_TNODES> m_tnode_loader;
  /// The root of the loaded model configuration; null before the first load.
  UTN_DAG_NODE m_model_name_lookup;
  /// The name of the loaded model configuration.
  std::string m_model_configuration_name;
  /// The root of the SOM data set.
  UTN_DAG_NODE m_som_dag_root;
  /// The root of the MOS data set.
  UTN_DAG_NODE m_mos_dag_root;

 private:
  // Unit tests reach the private operations through this class.
  friend class PDEV_MANAGER_TEST_ACCESS;

  void load_som_dag(const std::string& family);
  void load_mos_dag(const std::string& family);

  // The MOS sigma factor of a package rail; 0 for NO_SIGMA_RAIL. Stops the
  // run when it is missing.
  double get_sigma_factor_for_pkg_rail(UTN_MICRO_TNODES_ENUM device_znum,
                                       UTN_MICRO_TNODES_ENUM package_ball) const;
  // Simulated MAX times correlated MAX (times ES when asked) of a die bump.
  float get_tt_to_max_scaler(const std::string& device_znum, UTN_MICRO_TNODES_ENUM die_znum,
                             UTN_MICRO_TNODES_ENUM die_bump, UTN_MICRO_TNODES_ENUM power_model,
                             UTN_MICRO_TNODES_ENUM speed_grade, bool use_es_scaler) const;

  // The float of a float leaf; stops the run for a null node, a branch or a text.
  float get_utn_float(UTN_DAG_NODE node) const;

  // The category named like `key`; stops the run when there is none.
  PE_HIER_CATEGORY_ENUM get_pe_hier_category_enum(UTN_MICRO_TNODES_ENUM key) const;

  // The cache entry of (znum, model_id), parsing the die model first when it
  // has none (then `parsed` is set). Callers hold the library mutex.
  const PDEV_DIE_MODEL_CACHE& find_or_parse_die_model(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id,
                                                      const std::string& model_configuration_name,
                                                      bool& parsed);
  // What get_full_category_info answers; `table` and `entry` are set to the
  // die model's category table and the molecule's record in it, or to null
  // when the table does not answer for it (then only the info holds the
  // answer).
  const PDEV_PE_CATEGORY_INFO& find_category_info(UTN_MICRO_TNODES_ENUM topcell,
                                                  UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
                                                  const std::string& model_configuration_name,
                                                  const pdev::core::CategoryTable*& table,
                                                  const pdev::core::MoleculeRecord*& entry);
  // find_category_info where the die model's table does not answer: from
  // the cache, parsing the die model first when it has none.
  const PDEV_PE_CATEGORY_INFO& find_category_info_in_cache(
      UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
      const std::string& model_id, const std::string& model_configuration_name,
      const pdev::core::CategoryTable*& table, const pdev::core::MoleculeRecord*& entry);

  // The root of the category data of die `znum` under the model ID that the
  // configuration gives it. Stops the run when there is no such data.
  UTN_DAG_NODE get_znum_category_root(UTN_MICRO_TNODES_ENUM znum,
                                      const std::string& model_configuration_name);

  // Adds the default categories of a die model to the parse in progress
  // (they reach m_default_categories with the rest of the die model).
  void parse_default_categories_in_die(UTN_DAG_NODE znum_category_root, UTN_MICRO_TNODES_ENUM znum);
  // Checks, inside a parse and on what it has read, that defaults cover the
  // subtree of `category` consistently, walking child categories by name;
  // `state` is -1 (undecided), 0 (a branch not covered) or 1 (a branch covered).
  void all_branches_in_defaults(PE_HIER_CATEGORY_ENUM category, int& state) const;

  // Records the molecules of one LEAF_CATEGORY node of a category in the
  // hierarchy and in `category_cache`, with their category paths.
  // `parent_map` holds the category and its ancestors up to a root.
  void parse_leaf_category_node(
      UTN_MICRO_TNODES_ENUM znum, UTN_DAG_NODE leaf_category_node, UTN_DAG_NODE category_node,
      std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE> parent_map,
      std::unordered_map<UTN_MICRO_TNODES_ENUM,
                         std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>& category_cache);

  // The attribute combination that ends at `attribute_leaf`, by walking the
  // parent links up to the attribute root (replaces `attribute_map`).
  void build_attribute_map(UTN_DAG_NODE attribute_leaf,
                           const std::unordered_map<UTN_DAG_NODE, UTN_DAG_NODE>& attribute_parent_map,
                           std::map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>& attribute_map) const;
  // The path from the root category down to `category_node`'s category,
  // then the molecule (replaces `category_path`).
  void build_category_path(UTN_DAG_NODE category_node, UTN_MICRO_TNODES_ENUM molecule,
                           const std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE>& parent_map,
                           std::vector<PE_HIER_CATEGORY_ENUM>& category_path) const;

  // What the default-coverage walk keeps of the parsed hierarchy beside the
  // category containers, and the parse in progress.
  std::unique_ptr<PDEV_CATEGORY_INDEX> m_category_index;
  // The category tables of the parsed die models, beside the category cache
  // (which they point into): what every cached lookup answers from.
  std::unique_ptr<pdev::core::CategoryTables> m_category_tables;
  // The base model-ID query's answers for category lookups (under the
  // library mutex).
  std::unique_ptr<PDEV_MODEL_ID_MEMO> m_model_id_memo;
};
