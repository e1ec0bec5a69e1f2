// The answers of the question-level library: plain value types.
//
// Voltages are whole millivolts (`_mv`), temperatures degrees C (`_c`),
// power watts (`_w`). Scalers and factors read from the database are floats,
// as the database holds them; power figures are doubles.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdev {

// Attribute values of a power-estimator instance: attribute name -> value name.
using Attributes = std::map<std::string, std::string>;

// A power-element hierarchy category (or a molecule, which is a category too).
struct Category {
  std::string name;       // "PE_BLOCK_RAM"
  std::string user_name;  // "Block RAM"
};

// The categories of a molecule, root category first, then each category
// down to the innermost one, then the molecule itself.
struct CategoryPath {
  std::vector<Category> path;
  Category category;  // the innermost category: the element before the molecule
};

// One definition of a molecule: the attribute values under which it applies
// (empty for a molecule that is not attribute dependent) and its path.
struct CategoryDefinition {
  Attributes attributes;
  CategoryPath path;
};

// Everything a die model says about one molecule of a topcell.
struct MoleculeCategories {
  std::string die;
  std::string topcell;
  std::string molecule;
  bool attribute_dependent = false;
  // Every definition, attribute-dependent ones ordered by their values.
  std::vector<CategoryDefinition> definitions;
  // The set of innermost categories over every definition, sorted by name.
  std::vector<Category> innermost_categories;
};

// A molecule listed directly under a category of a die model.
struct TreeMolecule {
  std::string name;
  std::string user_name;
  std::vector<std::string> topcells;  // in the order the die model lists them
  // For an attribute-dependent molecule, the combinations under which this
  // category applies (ordered by their values); empty otherwise.
  std::vector<Attributes> combinations;
};

// One category of a die model's hierarchy, with its molecules and its child
// categories, in the order the data list them.
struct CategoryNode {
  Category category;
  bool is_default = false;
  std::vector<TreeMolecule> molecules;
  std::vector<CategoryNode> children;
};

// The category hierarchy of one die model.
struct CategoryTree {
  std::string die;
  std::string model_id;
  std::string configuration;
  std::vector<CategoryNode> roots;
};

// The three model names of a topcell of a die.
struct ModelNames {
  std::string static_model;
  std::string dynamic_model;
  std::string supply_map;
};

// The ITD parameters of a device.
struct ItdParameters {
  float voltage_cutoff_mv = 0.0f;
  float temperature_cutoff_c = 0.0f;
  float slope = 0.0f;
};

// One VID voltage of a device and its scalers.
struct VidVoltage {
  int voltage_mv = 0;            // as read
  int voltage_after_itd_mv = 0;  // after the ITD boost
  int boost_mv = 0;
  float static_scaler = 0.0f;             // as read
  float static_scaler_after_itd = 0.0f;   // at the voltage after ITD
  float dynamic_scaler_after_itd = 0.0f;  // at the voltage after ITD, relative to the default voltage
  bool is_default = false;                // the voltage whose static scaler is exactly 1.0
};

// The VID voltages of a device, speed grade and power model at a
// temperature, after ITD boost.
struct VidTable {
  std::string device;
  std::string speed_grade;
  std::string power_model;
  float temperature_c = 0.0f;
  ItdParameters itd;
  int default_voltage_mv = 0;            // the voltage whose static scaler is exactly 1.0
  int default_voltage_after_itd_mv = 0;  // the same after ITD boost
  std::vector<VidVoltage> voltages;      // ascending by voltage_mv
};

// Power figures of a design, worked out by the caller per VID voltage after
// ITD boost (mV) and package rail.
struct PowerFigures {
  double unrealistic_total_thermal_power_w = 0.0;  // the total without VID
  bool vid_enabled = true;
  std::optional<int> fixed_vid_voltage_mv;  // a voltage after ITD to take as VIDsolved
  std::map<int, std::map<std::string, double>> static_power_w;
  std::map<int, std::map<std::string, double>> dynamic_power_w;
  // Filled by read_power_figures: the file, and where each member was read
  // ("static_power_w/805/VCCINT" -> line, column), so that an error in the
  // figures names its place in the file. Empty for figures made in code.
  std::string source;
  std::map<std::string, std::pair<int, int>> positions;
};

// VIDsolved and the savings for a design's power figures.
struct Savings {
  VidTable table;  // the VID table the figures were matched with
  std::optional<int>
      vid_voltage_solved_mv;  // none when VID is off, or no static power was given with VID off
  double vid_power_savings_w = 0.0;
  double mos_power_savings_w = 0.0;
  bool mos_available = false;
};

// The SOM leakage scalers of a die bump.
struct SomScalers {
  std::string die;
  std::string bump;
  std::string speed_grade;
  std::string power_model;
  std::string device;  // the product, for its product factor; may be empty
  bool es = false;     // whether the correlated MAX ES scaler is applied
  float typical_to_maximum = 0.0f;
  float leakage_maximum = 0.0f;  // for a device characterised as maximum
  float leakage_typical = 0.0f;  // for a device characterised as typical
};

// The MOS availability and factors of a device.
struct MosFactors {
  std::string device;
  std::string speed_grade;
  std::string power_model;
  bool restricted = false;
  bool available = false;
  // When available: the sigma factor of each package rail asked for, and the
  // correlation factor for the VID voltage (none: the DEFAULT factor).
  std::map<std::string, float> sigma_factors;
  std::optional<int> vid_voltage_mv;
  std::optional<float> correlation_factor;
};

// How to reach the micro tree of an instance-based rail: an instance path
// below the top of its instance tree, or by always taking the first branch.
// A rail that is not instance based ignores both.
struct InstanceRoute {
  std::vector<std::string> path;
  bool first_branch = false;
};

// The die rail behind a power-management rail of a supply tree.
struct RailAnswer {
  std::string rail;
  std::string die_rail;
  bool regulator = false;
  bool instance_based = false;
  bool instance_path_followed = false;
};

// The reliability lifespan the power estimate assumes.
struct Lifespan {
  std::string key;  // "LIFESPAN_11_4_YEARS"
  double years = 0.0;
};

// The child of a molecule node chosen for a Tj max key.
struct TjmaxChoice {
  std::string child;  // the Tj max key, or DEFAULT when the molecule lacks it
  bool fallback = false;
  std::optional<float> value;  // its number, when the child is a number
};

}  // namespace pdev
