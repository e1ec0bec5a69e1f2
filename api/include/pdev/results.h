/// @file
/// The answers of the question-level library: plain value types.
///
/// Voltages are whole millivolts (`_mv`), temperatures degrees C (`_c`),
/// power watts (`_w`). Scalers and factors read from the database are floats,
/// as the database holds them; power figures are doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdev {

/// Attribute values of a power-estimator instance: attribute name -> value name.
using Attributes = std::map<std::string, std::string>;

/// The number by which the open database knows a name (a tree key, as the
/// power-estimator instances of the suite hold their topcell, molecule and
/// attributes). Questions by keys skip hashing names: the fastest form.
struct Key {
  std::int32_t value = -1;  ///< -1 names nothing
  /// Whether two keys are the same.
  friend bool operator==(Key a, Key b) noexcept { return a.value == b.value; }
  /// Whether two keys differ.
  friend bool operator!=(Key a, Key b) noexcept { return a.value != b.value; }
};

/// Attribute values by key: (attribute, value) pairs, in any order.
using KeyAttributes = std::vector<std::pair<Key, Key>>;

/// A power-element hierarchy category (or a molecule, which is a category too).
struct Category {
  std::string name;       ///< its name in the database: "PE_BLOCK_RAM"
  std::string user_name;  ///< the name users see: "Block RAM"
};

/// The categories of a molecule.
struct CategoryPath {
  /// The root category first, then each category down to the innermost
  /// one, then the molecule itself.
  std::vector<Category> path;
  Category category;  ///< the innermost category: the element before the molecule
};

/// One question a die model answers: a molecule of a topcell, by keys, under
/// one of its attribute combinations (none for a molecule that is not
/// attribute dependent), with its answer.
struct CategoryQuestion {
  Key topcell;                         ///< the topcell
  Key molecule;                        ///< the molecule
  KeyAttributes attributes;            ///< the combination, by ascending attribute key
  const CategoryPath* path = nullptr;  ///< the answer: what DieModel::category gives for these keys
};

/// One definition of a molecule.
struct CategoryDefinition {
  Attributes attributes;  ///< the values under which it applies; empty for a molecule that is not attribute
                          ///< dependent
  CategoryPath path;      ///< its categories
};

/// Everything a die model says about one molecule of a topcell.
struct MoleculeCategories {
  std::string die;                   ///< the die asked about
  std::string topcell;               ///< the topcell asked about
  std::string molecule;              ///< the molecule asked about
  bool attribute_dependent = false;  ///< whether its definitions are chosen by attribute values
  /// Every definition; attribute-dependent ones ordered by their values.
  std::vector<CategoryDefinition> definitions;
  /// The set of innermost categories over every definition, sorted by name.
  std::vector<Category> innermost_categories;
};

/// A molecule listed directly under a category of a die model.
struct TreeMolecule {
  std::string name;                   ///< the molecule
  std::string user_name;              ///< its name for users
  std::vector<std::string> topcells;  ///< the topcells that list it here, in the data's order
  /// For an attribute-dependent molecule, the combinations under which this
  /// category applies (ordered by their values); empty otherwise.
  std::vector<Attributes> combinations;
};

/// The deepest category hierarchy Family::category_tree gives: a root
/// category is at depth 1, each child one deeper. CategoryTree nests one
/// CategoryNode per level, and the members the compiler writes for it (copy,
/// move, destruction) take a stack frame per level, as does a caller's walk
/// or a Python repr of it; so a hierarchy deeper than this is refused with a
/// DataError rather than handed out. Real hierarchies are a handful of
/// levels deep; 256 is also as deep as the objects of a JSON file may nest.
/// Category questions (Family::category) have no such bound.
inline constexpr std::size_t max_category_tree_depth = 256;

/// One category of a die model's hierarchy, in the order the data list them.
struct CategoryNode {
  Category category;                    ///< the category
  bool is_default = false;              ///< whether the die model lists it as a default category
  std::vector<TreeMolecule> molecules;  ///< the molecules listed directly under it
  std::vector<CategoryNode> children;   ///< its child categories
};

/// The category hierarchy of one die model.
struct CategoryTree {
  std::string die;                  ///< the die
  std::string model_id;             ///< the model ID of its category data
  std::string configuration;        ///< the model configuration that names the model ID
  std::vector<CategoryNode> roots;  ///< the root categories, in the data's order
};

/// The three model names of a topcell of a die.
struct ModelNames {
  std::string static_model;   ///< the static model
  std::string dynamic_model;  ///< the dynamic model
  std::string supply_map;     ///< the supply map
};

/// The ITD parameters of a device.
struct ItdParameters {
  float voltage_cutoff_mv = 0.0f;     ///< VID voltages at or above it get no boost
  float temperature_cutoff_c = 0.0f;  ///< temperatures at or above it give no boost
  float slope = 0.0f;                 ///< boost per mV and degree of headroom, per 1000
};

/// One VID voltage of a device and its scalers.
struct VidVoltage {
  int voltage_mv = 0;                     ///< as read
  int voltage_after_itd_mv = 0;           ///< after the ITD boost
  int boost_mv = 0;                       ///< the ITD boost
  float static_scaler = 0.0f;             ///< as read
  float static_scaler_after_itd = 0.0f;   ///< at the voltage after ITD
  float dynamic_scaler_after_itd = 0.0f;  ///< at the voltage after ITD, relative to the default voltage
  bool is_default = false;                ///< the voltage whose static scaler is exactly 1.0
};

/// The VID voltages of a device, speed grade and power model at a
/// temperature, after ITD boost.
struct VidTable {
  std::string device;                    ///< the device asked about
  std::string speed_grade;               ///< the speed grade asked about
  std::string power_model;               ///< the power model asked about
  float temperature_c = 0.0f;            ///< the temperature asked about
  ItdParameters itd;                     ///< the device's ITD parameters
  int default_voltage_mv = 0;            ///< the voltage whose static scaler is exactly 1.0
  int default_voltage_after_itd_mv = 0;  ///< the same after ITD boost
  std::vector<VidVoltage> voltages;      ///< ascending by voltage_mv
};

/// Power figures of a design, worked out by the caller per VID voltage after
/// ITD boost (mV) and package rail.
struct PowerFigures {
  double unrealistic_total_thermal_power_w = 0.0;                ///< the total without VID
  bool vid_enabled = true;                                       ///< whether the VID algorithm runs
  std::optional<int> fixed_vid_voltage_mv;                       ///< a voltage after ITD to take as VIDsolved
  std::map<int, std::map<std::string, double>> static_power_w;   ///< voltage after ITD -> rail -> W
  std::map<int, std::map<std::string, double>> dynamic_power_w;  ///< voltage after ITD -> rail -> W
  /// Filled by read_power_figures: the file the figures came from.
  std::string source;
  /// Filled by read_power_figures: where each member was read
  /// ("static_power_w/805/VCCINT" -> line, column), so that an error in the
  /// figures names its place in the file. Empty for figures made in code.
  std::map<std::string, std::pair<int, int>> positions;
};

/// VIDsolved and the savings for a design's power figures.
struct Savings {
  VidTable table;  ///< the VID table the figures were matched with
  /// The VID voltage after ITD the device is taken to settle at; none when
  /// VID is off.
  std::optional<int> vid_voltage_solved_mv;
  double vid_power_savings_w = 0.0;  ///< the unrealistic total less the power at VIDsolved
  double mos_power_savings_w = 0.0;  ///< MOS savings at VIDsolved (or of the one set, VID off)
  bool mos_available = false;        ///< whether MOS applies to the device
};

/// The SOM leakage scalers of a die bump.
struct SomScalers {
  std::string die;                  ///< the die asked about
  std::string bump;                 ///< the die bump asked about
  std::string speed_grade;          ///< the speed grade asked about
  std::string power_model;          ///< the power model asked about
  std::string device;               ///< the product, for its product factor; may be empty
  bool es = false;                  ///< whether the correlated MAX ES scaler is applied
  float typical_to_maximum = 0.0f;  ///< simulated MAX times correlated MAX (times ES)
  float leakage_maximum = 0.0f;     ///< for a device characterised as maximum
  float leakage_typical = 0.0f;     ///< for a device characterised as typical
};

/// The MOS availability and factors of a device.
struct MosFactors {
  std::string device;       ///< the device asked about
  std::string speed_grade;  ///< the speed grade asked about
  std::string power_model;  ///< the power model asked about
  bool restricted = false;  ///< whether the device was taken as restricted
  bool available = false;   ///< whether MOS applies to the device
  /// When available: the sigma factor of each package rail asked for.
  std::map<std::string, float> sigma_factors;
  std::optional<int> vid_voltage_mv;        ///< the VID voltage of the correlation factor; none: DEFAULT
  std::optional<float> correlation_factor;  ///< when available: the correlation factor
};

/// How to reach the micro tree of an instance-based rail. A rail that is not
/// instance based ignores both members.
struct InstanceRoute {
  std::vector<std::string> path;  ///< the instances below the top of the rail's instance tree
  bool first_branch = false;      ///< or: descend by always taking the first branch
};

/// The die rail behind a power-management rail of a supply tree.
struct RailAnswer {
  std::string rail;                     ///< the power-management rail asked about
  std::string die_rail;                 ///< the die rail behind it
  bool regulator = false;               ///< whether a regulator is present
  bool instance_based = false;          ///< whether the rail is reached through its instance tree
  bool instance_path_followed = false;  ///< whether the instance path given was followed
};

/// The reliability lifespan the power estimate assumes.
struct Lifespan {
  std::string key;     ///< its key: "LIFESPAN_11_4_YEARS"
  double years = 0.0;  ///< the years it stands for
};

/// The child of a molecule node chosen for a Tj max key.
struct TjmaxChoice {
  std::string child;           ///< the Tj max key, or DEFAULT when the molecule lacks it
  bool fallback = false;       ///< whether it is the DEFAULT child
  std::optional<float> value;  ///< its number, when the child is a number
};

}  // namespace pdev
