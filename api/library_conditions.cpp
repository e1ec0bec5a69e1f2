/*
 * Translates the exact text of a failed library check into a sentence about the data that caused
 * it. A single lookup table holds the pairs, grouped by the part of the data checked: category
 * data, model configurations, number data sets and supply trees. The table is built on the first
 * call and not changed afterwards, so calls share it without a lock. A text that is not in the
 * table gives an empty string, which the caller can test for.
 */
#include "api/library_conditions.h"

#include <unordered_map>

namespace pdev::detail {

// The whole text is the key, spaces included: "micro_tree != nullptr" and "micro_tree != nullptr
// && !micro_tree->is_leaf()" are two entries with different words, and a condition spelled
// differently from its entry gets none. Only the text tells conditions apart, so the words of a
// general one such as "node != nullptr" must fit wherever that check stands. When adding a pair,
// keep keys unique: the map holds one entry per key and drops a second without notice.
const std::string& condition_in_words(const std::string& condition) {
  // The conditions that data reach, by the part of the data they check.
  static const std::unordered_map<std::string, std::string> k_words = {
      // Category data.
      {"new_attr_maps_for_molecule.size() > 0",
       "an attribute-dependent molecule has an attribute without values (an attribute holds an object of "
       "values, each empty text or a further attribute)"},
      {"attribute_map.size() > 0", "an attribute-dependent molecule has an attribute without values"},
      {"children.size() == 1",
       "an attribute-dependent molecule must hold exactly one attribute (its first key)"},
      {"parent_map.find(child_category) == parent_map.end()",
       "a category is listed as the child of more than one category, or reached twice"},
      {"!curr_node->is_leaf()", "a category of CATEGORY_HIERARCHY is a text, not an object"},
      {"root_category_tag_node != nullptr", "CATEGORY_HIERARCHY has no ROOT_CATEGORY"},
      {"root_category_node_under_category_hierarchy_tag != nullptr",
       "a root category has no definition under CATEGORY_HIERARCHY"},
      {"!m_default_categories.empty()", "CATEGORY_DEFAULTS lists no category"},
      {"!m_root_categories.empty()", "ROOT_CATEGORY lists no category"},
      {"category_cache.empty()", "the die model lists molecules that were parsed already"},
      {"znum_category_root != nullptr", "the category data file cannot be read or has no data"},
      // Model configurations.
      {"m_model_name_lookup != nullptr", "the model configuration cannot be read or has no data"},
      {"die_as_topcell_dag != nullptr", "the die has no member named like itself in the model configuration"},
      {"type_child != nullptr", "the model type is missing under the die in the model configuration"},
      {"node_data.holds_string()", "a model ID or model name is a number, not a text"},
      {"topcell_dag != nullptr", "the topcell is missing under the die in the model configuration"},
      {"static_child != nullptr", "the topcell has no STATIC_MODEL"},
      {"dynamic_child != nullptr", "the topcell has no DYNAMIC_MODEL"},
      {"supply_map_child != nullptr", "the topcell has no SUPPLY_MAP"},
      // Numbers of the SOM, MOS and VID data sets.
      {"variant.holds_float()", "a value that must be a number is a text"},
      {"node->is_leaf()", "a value that must be a number is an object"},
      {"node != nullptr", "a value the question needs is missing"},
      {"mos_supported_branch != nullptr", "the MOS data set has no MOS_SUPPORTED"},
      {"vid_tnode != nullptr", "the device has no VID scalers for this speed grade and power model"},
      {"itd_tnode != nullptr", "the device has no ITD data"},
      {"vid_utn_data.itd_slope != POWER_OPEN", "the device's ITD data have no ITD_SLOPE"},
      {"vid_utn_data.itd_temp_cutoff_c != POWER_OPEN", "the device's ITD data have no ITD_TEMP_CUTOFF"},
      {"vid_utn_data.itd_voltage_cutoff_mv != POWER_OPEN",
       "the device's ITD data have no ITD_VOLTAGE_CUTOFF"},
      {"vid_utn_data.default_voltage_mv > 0", "no VID voltage has a static scaler of exactly 1.0"},
      {"vid_utn_data.default_voltage_mv == POWER_OPEN",
       "more than one VID voltage has a static scaler of exactly 1.0"},
      {"vid_utn_data.min_voltage_mv < vid_utn_data.max_voltage_mv",
       "the VID data have fewer than two voltages"},
      {"vid_voltage_mv > 0", "a VID voltage is not a positive number of millivolts"},
      {"itd_boost_mv >= 0", "the ITD data give a negative boost (a negative ITD_SLOPE)"},
      {"vid_boosted_mv > 0", "a VID voltage after ITD boost is not positive"},
      // Supply trees.
      {"pm_rail_tree != nullptr && !pm_rail_tree->is_leaf()",
       "the rail is missing under SUPPLY_MAP, or is a value, not an object"},
      {"micro_tree != nullptr", "the rail has no RAIL_MICRO_TREE on its way to the die rail"},
      {"micro_tree != nullptr && !micro_tree->is_leaf()", "a RAIL_MICRO_TREE is a value, not an object"},
      {"die_rail_tree != nullptr && die_rail_tree->is_leaf()", "a RAIL_MICRO_TREE has no DIE_RAIL value"},
      {"die_rail_variant.holds_string()", "a DIE_RAIL is a number, not a text"},
      {"die_rail.first != UTN_MICRO_TNODES_INVALID",
       "a DIE_RAIL names a rail that no data of the database names"},
      {"regulator_tree != nullptr && regulator_tree->is_leaf()", "a RAIL_MICRO_TREE has no REGULATOR value"},
      {"regulator_variant.holds_float()", "a REGULATOR is a text, not a number"},
      {"next_hop != nullptr", "the instance path leads to an instance the supply tree lacks"},
  };
  // The function returns a reference, so the empty answer needs an object that outlives the call;
  // returning a literal "" would refer to a temporary already destroyed.
  static const std::string k_none;
  // For example, "itd_boost_mv >= 0" finds the words about a negative ITD_SLOPE, while "x > 0"
  // finds nothing and leads to k_none. The lookup uses find because the table is const and a miss
  // must not add an entry.
  const auto found = k_words.find(condition);
  // Both arms are const strings that live as long as the program, so the result refers to one of
  // them without a copy and callers may keep the reference.
  return found != k_words.end() ? found->second : k_none;
}

}  // namespace pdev::detail
