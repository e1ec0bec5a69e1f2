// The shape of every kind of file of a device database. docs/data-format.md
// explains the format; the JSON Schema files in data/schema are generated
// from these tables.
#include <deque>
#include <string>

#include "power/interfaces/utn_dag.h"
#include "tools/pdev/check/shape.h"

namespace pdev_check {
namespace {

// Takes the first run of digits after any leading zeros and returns it with "MV", or "" when no
// single whole number can be read. For "0850 mv", `first` is 1 and `last` is 4, only "0" stands
// before, and the result is "850MV". Text after the number is dropped, not compared with a unit.
std::string suggest_voltage(const std::string& name) {
  // Digits, with or without a unit in any case: "850", "850mv", "0850MV", "850 MV".
  std::size_t first = name.find_first_of("123456789");
  if (first == std::string::npos) return "";
  std::size_t last = first;
  while (last < name.size() && name[last] >= '0' && name[last] <= '9') ++last;
  // Nine digits is the most the name rule accepts. A digit further on makes the number ambiguous:
  // "8.5" stops after "8", finds the "5" and gives no suggestion.
  if (last - first > 9 || name.find_first_of("0123456789", last) != std::string::npos) return "";
  // Only zeros may stand before the number, so "0.85" is refused at the dot and "x850" at the x.
  for (std::size_t i = 0; i < first; ++i)
    if (name[i] != '0') return "";
  return name.substr(first, last - first) + "MV";
}

// Goes through the MV form and cuts its last two characters, so that both rules suggest the same
// number: "850mv" gives "850MV", then "850".
std::string suggest_millivolts(const std::string& name) {
  const std::string with_unit = suggest_voltage(name);
  return with_unit.empty() ? "" : with_unit.substr(0, with_unit.size() - 2);
}

// A whole number of 1 to 9 digits without leading zeros, then `suffix`.
bool is_millivolts_then(std::string_view name, std::string_view suffix) {
  // A name no longer than the suffix has no digits. Refusing it here also keeps digits.front()
  // below from reading an empty view, with the empty suffix too.
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return false;
  const std::string_view digits = name.substr(0, name.size() - suffix.size());
  if (digits.size() > 9 || digits.front() == '0') return false;
  for (const char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}
bool is_voltage_name(std::string_view name) { return is_millivolts_then(name, "MV"); }
bool is_millivolts_name(std::string_view name) { return is_millivolts_then(name, ""); }

// The store's own rule (utn_is_valid_data_name): a name the check accepts is
// one the library reads.
const NAME_RULE k_data_name{"^(?!\\.)(?!.*\\.\\.)[A-Za-z0-9_.-]+$", utn_is_valid_data_name,
                            "letters, digits, '_', '.' and '-', not starting with a dot and without \"..\"",
                            nullptr};
// The pattern and the function state one rule twice, so they change together: 1 to 9 digits, the
// first not 0, then MV in capitals. 850MV passes; 0850MV, 850mv and MV alone do not. For the first
// two of these, suggest_voltage() offers 850MV.
const NAME_RULE k_voltage_name{"^[1-9][0-9]{0,8}MV$", is_voltage_name,
                               "<millivolts>MV, such as 850MV (a whole number without leading zeros)",
                               suggest_voltage};
const NAME_RULE k_millivolts_name{"^[1-9][0-9]{0,8}$", is_millivolts_name,
                                  "millivolts, such as 853 (a whole number)", suggest_millivolts};

// The shapes, kept at stable addresses for the life of the process.
class TABLES {
 public:
  // Builds everything at once; afterwards the tables are only read. Shapes refer to each other by
  // address and kinds refer to shapes, all within this one object.
  TABLES() { build(); }
  std::vector<FILE_KIND> kinds;

 private:
  // A deque that only grows at its end leaves its elements where they are, so the references
  // make() hands out and the pointers held in shapes, members and kinds stay valid. A vector would
  // move them.
  std::deque<SHAPE> m_shapes;
  SHAPE* m_schema_text = nullptr;

  SHAPE& make(const std::string& id, NODE_TYPE type, const std::string& title, const std::string& meaning) {
    SHAPE& shape = m_shapes.emplace_back();
    shape.id = id;
    shape.type = type;
    shape.title = title;
    shape.meaning = meaning;
    return shape;
  }
  SHAPE& positive(const std::string& id, const std::string& title, const std::string& meaning) {
    SHAPE& shape = make(id, NODE_TYPE::NUMBER, title, meaning);
    shape.exclusive_minimum = 0.0;
    return shape;
  }
  SHAPE& switch_01(const std::string& id, const std::string& title, const std::string& meaning) {
    SHAPE& shape = make(id, NODE_TYPE::NUMBER, title, meaning);
    shape.allowed_values = {0.0, 1.0};
    return shape;
  }
  // An object whose members are all of one shape, named freely or by `names`.
  SHAPE& table(const std::string& id, const std::string& title, const std::string& meaning,
               const std::string& others_title, const SHAPE& others, std::size_t min_members = 1,
               const NAME_RULE* names = nullptr) {
    // `others` is kept by address, so it must be a shape from make(), not a temporary. With the
    // default minimum of 1 an empty object is not allowed; tables that may be empty pass 0.
    // Members with a fixed name are added by the caller afterwards.
    SHAPE& shape = make(id, NODE_TYPE::OBJECT, title, meaning);
    shape.others = &others;
    shape.others_title = others_title;
    shape.other_names = names;
    shape.min_members = min_members;
    return shape;
  }
  // The last text stays empty for members that have a shape; a member that may not appear carries
  // its reason there.
  static MEMBER required(const std::string& name, const SHAPE& shape) {
    return MEMBER{name, &shape, true, ""};
  }
  static MEMBER optional(const std::string& name, const SHAPE& shape) {
    return MEMBER{name, &shape, false, ""};
  }
  SHAPE& schema_text() {
    if (m_schema_text == nullptr) {
      m_schema_text = &make("schema_reference", NODE_TYPE::TEXT, "the schema reference",
                            "The JSON Schema of this file, for editors; nothing else reads it.");
    }
    return *m_schema_text;
  }
  // Call it last, when the root's members are complete: `schema_member` is worked out from them
  // here and does not follow later changes, though the root itself is held by address. `booleans`
  // says that files of the kind may hold JSON booleans.
  void add_kind(const std::string& id, const std::string& title, const std::string& glob, const SHAPE& root,
                bool booleans = false) {
    FILE_KIND kind;
    kind.id = id;
    kind.title = title;
    kind.glob = glob;
    kind.root = &root;
    kind.booleans = booleans;
    for (const MEMBER& member : root.members) kind.schema_member |= member.name == "$schema";
    kinds.push_back(kind);
  }

  void build();
  void build_root_files();
  void build_som();
  void build_mos();
  void build_vid();
  void build_model_configuration();
  void build_default_configuration();
  void build_category_data();
  void build_supply_tree();
  void build_tjmax_data();
  void build_power_figures();
};

// The order of the calls is the order in which file_kind_of() tries the globs. Model
// configurations must come before category data: f1/micro/model/x.category.json fits both globs
// and is taken as a configuration.
void TABLES::build() {
  build_root_files();
  build_som();
  build_mos();
  build_vid();
  build_model_configuration();
  build_default_configuration();
  build_category_data();
  build_supply_tree();
  // Before the power figures: both sit in examples/, and the first kind whose
  // glob matches is the file's.
  build_tjmax_data();
  build_power_figures();
}

// These two globs have no folder, so the files sit at the database root and belong to no family;
// file_kind_of() skips the family test for them. Both tables may be empty, and since each member
// is taken as a name, neither lists a $schema member.
void TABLES::build_root_files() {
  SHAPE& user_name =
      make("user_name", NODE_TYPE::TEXT, "a user name", "The name users see for the category or molecule.");
  user_name.non_empty = true;
  SHAPE& categories =
      table("hier_categories", "the category table",
            "Every power-element hierarchy category and molecule that category data may name, "
            "with the name users see.",
            "a category or molecule", user_name, 0);
  add_kind("hier_categories", "Hierarchy categories", "hier_categories.json", categories);

  SHAPE& pin = make("pin", NODE_TYPE::INTEGER, "a pinned key number",
                    "The key number the name always has in this database.");
  // A half-open range: UTN_FIRST_PINNED_KEY is the lowest number allowed and
  // UTN_FIRST_INTERNED_KEY the first one above that is not.
  pin.minimum = UTN_FIRST_PINNED_KEY;
  pin.exclusive_maximum = UTN_FIRST_INTERNED_KEY;
  SHAPE& pins =
      table("keys", "the pinned keys", "Names whose key numbers matter to callers, with their numbers.",
            "a pinned name", pin, 0);
  add_kind("keys", "Pinned keys", "keys.json", pins);
}

// Built from the inside out, because table() needs the shape of its members first. The full path
// of a scaler is SOM/<die>/SOM_SIMULATED_MAX/<die bump>/<speed grade>/<power model>.
void TABLES::build_som() {
  SHAPE& scaler = positive("som_scaler", "a SOM scaler", "A leakage scaler: a factor greater than 0.");
  SHAPE& per_power_model = table("som_power_models", "SOM scalers per power model",
                                 "The scaler of each power model.", "a power model", scaler);
  SHAPE& per_speed_grade =
      table("som_speed_grades", "SOM scalers per speed grade",
            "The scalers of each speed grade, per power model.", "a speed grade", per_power_model);
  SHAPE& per_bump =
      table("som_bumps", "SOM scalers per die bump",
            "The scalers of each die bump, per speed grade and power model.", "a die bump", per_speed_grade);
  SHAPE& die = make("som_die", NODE_TYPE::OBJECT, "the SOM data of a die", "The leakage scalers of one die.");
  // A listed die needs all four, though the file may list no die. SOM_SIMULATED_MAX and
  // SOM_CORRELATED_MAX share one shape; SOM_MAX_TO_TYPICAL starts one level lower, without die
  // bumps, and the ES scaler is a single number.
  die.members = {
      required("SOM_SIMULATED_MAX", per_bump),
      required("SOM_CORRELATED_MAX", per_bump),
      required("SOM_CORRELATED_MAX_ES", positive("som_es_scaler", "the ES scaler",
                                                 "The correlated MAX ES scaler of the die, greater than 0.")),
      required("SOM_MAX_TO_TYPICAL", per_speed_grade),
  };
  SHAPE& dies = table("som_dies", "the SOM data", "The leakage scalers of every die.", "a die", die, 0);
  SHAPE& root = make("som_file", NODE_TYPE::OBJECT, "a SOM data set",
                     "The SOM data set of a family: leakage scalers per die.");
  root.members = {optional("$schema", schema_text()), required("SOM", dies)};
  // The glob lets any name stand in the middle; file_kind_of() then asks for the family's own name
  // together with this id, so the id is part of the file name.
  add_kind("som", "SOM data set", "*/ddb_*_som_pwr.json", root);
}

void TABLES::build_mos() {
  SHAPE& supported = switch_01("mos_supported", "the MOS support switch",
                               "1 when the family supports MOS; 0 turns MOS off for every device.");
  SHAPE& enable = switch_01("mos_device_enable", "a device's MOS enable value",
                            "A listed device has MOS; 0 turns it off for restricted devices.");
  SHAPE& devices = table("mos_devices", "the MOS devices",
                         "The devices that have MOS, with their enable value.", "a device", enable, 0);
  // A sigma factor is a relative spread and a correlation factor a share of
  // it: at most 1 each, so that MOS never saves more than the static power.
  SHAPE& sigma =
      positive("mos_sigma_factor", "a MOS sigma factor",
               "The relative static power spread of one package rail, greater than 0 and at most 1.");
  // Together with the bound from positive(), the range is above 0 up to and including 1.
  sigma.maximum = 1.0;
  SHAPE& rails = table("mos_sigma_rails", "the sigma factors of a device",
                       "The sigma factor of each package rail.", "a package rail", sigma);
  SHAPE& sigma_devices = table("mos_sigma_devices", "the MOS sigma factors",
                               "The sigma factors of each device, per package rail.", "a device", rails, 0);
  SHAPE& correlation = positive("mos_correlation_factor", "a MOS correlation factor",
                                "The savings multiplier at one VID voltage, greater than 0 and at most 1.");
  correlation.maximum = 1.0;
  SHAPE& voltages = table("mos_correlation_voltages", "the correlation factors of a power model",
                          "The correlation factor at each VID voltage as read (<millivolts>MV), and DEFAULT "
                          "for a device without a VID voltage.",
                          "a VID voltage", correlation, 1, &k_voltage_name);
  // DEFAULT does not fit the voltage name rule, so it is a member of its own, with the same value
  // shape as the voltages.
  voltages.members = {required("DEFAULT", correlation)};
  SHAPE& power_models = table("mos_correlation_power_models", "the correlation factors of a speed grade",
                              "The correlation factors of each power model.", "a power model", voltages);
  SHAPE& speed_grades = table("mos_correlation_speed_grades", "the correlation factors of a device",
                              "The correlation factors of each speed grade.", "a speed grade", power_models);
  SHAPE& correlation_devices = table("mos_correlation_devices", "the MOS correlation factors",
                                     "The correlation factors of each device.", "a device", speed_grades, 0);
  SHAPE& mos = make("mos_data", NODE_TYPE::OBJECT, "the MOS data", "MOS support, devices and factors.");
  // Only the switch is required, so MOS_SUPPORTED with 0 is enough for a family without MOS. The
  // shape does not tie the switch to the tables: 1 without any of them fits too.
  mos.members = {required("MOS_SUPPORTED", supported), optional("MOS_DEVICES", devices),
                 optional("MOS_SIGMA_FACTOR", sigma_devices),
                 optional("MOS_CORRELATION_FACTOR", correlation_devices)};
  SHAPE& root = make("mos_file", NODE_TYPE::OBJECT, "a MOS data set", "The MOS data set of a family.");
  root.members = {optional("$schema", schema_text()), required("MOS", mos)};
  add_kind("mos", "MOS data set", "*/ddb_*_mos_pwr.json", root);
}

void TABLES::build_vid() {
  SHAPE& scaler = positive("vid_scaler", "a VID static power scaler",
                           "The static power scaler at this VID voltage, greater than 0; exactly 1 at the "
                           "default voltage.");
  SHAPE& voltages = table("vid_voltages", "the VID voltages of a power model",
                          "At least two VID voltages (<millivolts>MV), each with its static power scaler.",
                          "a VID voltage", scaler, 2, &k_voltage_name);
  SHAPE& power_models = table("vid_power_models", "the VID data of a speed grade",
                              "The VID voltages of each power model.", "a power model", voltages);
  SHAPE& speed_grades = table("vid_speed_grades", "the VID data of a device",
                              "The VID voltages of each speed grade.", "a speed grade", power_models);
  SHAPE& devices = table("vid_devices", "the VID scalers", "The VID voltages of each device.", "a device",
                         speed_grades, 0);
  SHAPE& voltage_cutoff = positive("itd_voltage_cutoff", "the ITD voltage cutoff",
                                   "Voltages below it (mV) are boosted at low temperature; greater than 0.");
  SHAPE& temperature_cutoff = make("itd_temp_cutoff", NODE_TYPE::NUMBER, "the ITD temperature cutoff",
                                   "Temperatures below it (degrees C) boost the voltages.");
  // Negative temperatures are ordinary values, so there is no lower bound; just -1 is excluded,
  // while -2 and -0.5 are not.
  temperature_cutoff.not_value = -1.0;
  temperature_cutoff.not_value_why = "-1 is the value for \"not set\"";
  SHAPE& slope = make("itd_slope", NODE_TYPE::NUMBER, "the ITD slope",
                      "The boost in mV per 1000 mV of voltage headroom and degree C of temperature headroom; "
                      "0 or more.");
  // Inclusive, unlike positive(): a slope of 0 is allowed and means no boost.
  slope.minimum = 0.0;
  SHAPE& itd = make("itd_device", NODE_TYPE::OBJECT, "the ITD data of a device",
                    "The three ITD parameters of a device.");
  itd.members = {required("ITD_VOLTAGE_CUTOFF", voltage_cutoff),
                 required("ITD_TEMP_CUTOFF", temperature_cutoff), required("ITD_SLOPE", slope)};
  SHAPE& itd_devices =
      table("itd_devices", "the ITD data", "The ITD parameters of each VID device.", "a device", itd, 0);
  SHAPE& root = make("vid_file", NODE_TYPE::OBJECT, "a VID data set",
                     "The VID data set of a family: VID voltages and ITD parameters per device.");
  // Both members must be present, yet each may be an empty object, as for a family without VID
  // devices.
  root.members = {optional("$schema", schema_text()), required("VID_SCALERS", devices),
                  required("ITD", itd_devices)};
  add_kind("vid", "VID data set", "*/ddb_*_vid_pwr.json", root);
}

void TABLES::build_model_configuration() {
  SHAPE& model_id = make("model_id", NODE_TYPE::TEXT, "a model ID",
                         "The model ID of this type; it names the die model's data file.");
  // The ID becomes part of a file name, <model id>.category.json, so it has to obey the rule for
  // data names, which lets no '/' through.
  model_id.text_rule = &k_data_name;
  SHAPE& model_types =
      table("die_model_ids", "the die's own model IDs",
            "Under the die's own name: the model ID of each model type.", "a model type", model_id);
  model_types.members = {required("CATEGORY_MODEL_TYPE", model_id)};
  SHAPE& model_name = make("model_name", NODE_TYPE::TEXT, "a model name", "The name of a power model.");
  model_name.non_empty = true;
  SHAPE& topcell = make("topcell_models", NODE_TYPE::OBJECT, "a topcell's models",
                        "The static, dynamic and supply-map model names of a topcell.");
  topcell.members = {required("STATIC_MODEL", model_name), required("DYNAMIC_MODEL", model_name),
                     required("SUPPLY_MAP", model_name)};
  // A shape does not see whether a member is named like its die, so it accepts either form under
  // each name. read_configuration() tells them apart by the name afterwards.
  SHAPE& entry = make("die_entry", NODE_TYPE::OBJECT, "a die's model IDs or a topcell",
                      "The die's own model IDs (under its own name) or a topcell's model names.");
  entry.any_of = {&model_types, &topcell};
  SHAPE& die = table("die_models", "a die of the model configuration",
                     "The die's own model IDs under its own name, and one member per topcell.",
                     "the die itself or a topcell", entry);
  // Die names follow the data-name rule, as each is also the name of a folder under micro/. Every
  // member is a die, so $schema has no place here, and its '$' would not fit the rule.
  SHAPE& root = table("model_configuration", "a model configuration",
                      "The power models of every die of the configuration.", "a die", die, 1, &k_data_name);
  add_kind("model", "Model configuration", "*/micro/model/*.json", root);
}

void TABLES::build_default_configuration() {
  SHAPE& name =
      make("default_configuration_name", NODE_TYPE::TEXT, "the default configuration",
           "The name of the model configuration (micro/model/<name>.json) that questions without one "
           "ask.");
  name.text_rule = &k_data_name;
  SHAPE& root = make("default_configuration", NODE_TYPE::OBJECT, "the default configuration file",
                     "The model configuration a family's questions ask when they name none.");
  root.members = {optional("$schema", schema_text()), required("DEFAULT_CONFIGURATION", name)};
  add_kind("default_configuration", "Default configuration", "*/micro/default_configuration.json", root);
}

void TABLES::build_category_data() {
  // LEAF rather than TEXT, as the kind of value does not matter: only the member's name counts.
  SHAPE& listed = make("listed_name", NODE_TYPE::LEAF, "a listed name",
                       "Listed by its member name; the value is not read (write \"\").");
  SHAPE& defaults =
      table("category_defaults", "the default categories",
            "The default categories of the die model (names only).", "a default category", listed);
  SHAPE& roots = table("root_categories", "the root categories", "The root categories of the hierarchy.",
                       "a root category", listed);

  // Attributes nest: an attribute holds values, and a value may hold attributes again. Such a
  // circle needs an address to start from, so the attribute is made without its values here and
  // completed below once their shape exists.
  SHAPE& attribute =
      make("attribute", NODE_TYPE::OBJECT, "an attribute",
           "An attribute: its values, each ending a combination or leading to further attributes.");
  SHAPE& value_end = make("attribute_value_end", NODE_TYPE::LEAF, "the last value of a combination",
                          "A value that ends one attribute combination; the leaf's own value is not read.");
  SHAPE& value_more =
      table("attribute_value_more", "a value with further attributes",
            "A value whose combinations go on with further attributes.", "an attribute", attribute);
  SHAPE& value =
      make("attribute_value", NODE_TYPE::LEAF, "an attribute value",
           "A value of the attribute: a leaf ends a combination, an object goes on with attributes.");
  value.any_of = {&value_end, &value_more};
  // Closes the circle. Code that walks the shapes must therefore follow the data or remember where
  // it has been, as the shapes alone have no end.
  attribute.others = &value;
  attribute.others_title = "a value of the attribute";
  attribute.min_members = 1;

  SHAPE& plain =
      make("molecule_plain", NODE_TYPE::LEAF, "a plain molecule",
           "The molecule belongs to this category whatever its attributes; the value is not read.");
  SHAPE& dependent = table("molecule_attributes", "an attribute-dependent molecule",
                           "The molecule belongs to this category for the attribute combinations of its one "
                           "attribute tree.",
                           "the attribute the definition depends on", attribute);
  // With the minimum of 1 from table() this means exactly one attribute at the root of the tree.
  // Deeper levels have no such limit: a value may hold several attributes.
  dependent.max_members = 1;
  SHAPE& molecule = make("molecule", NODE_TYPE::LEAF, "a molecule",
                         "A leaf for a plain molecule, or an object holding one attribute tree.");
  molecule.any_of = {&plain, &dependent};
  // A topcell may be listed without molecules, while LEAF_CATEGORY itself needs at least one
  // topcell.
  SHAPE& topcell = table("topcell_molecules", "the molecules of a topcell",
                         "The molecules the category lists for this topcell.", "a molecule", molecule, 0);
  SHAPE& leaf_category =
      table("leaf_category", "the molecules of a category",
            "The molecules listed directly under the category, per topcell.", "a topcell", topcell);
  SHAPE& definition =
      table("category_definition", "a category's definition",
            "Its child categories (leaves named by the child) or its molecules (LEAF_CATEGORY).",
            "a child category", listed);
  // LEAF_CATEGORY is named here so that it is not taken for a child category. No limit set here
  // keeps it from standing beside child categories.
  definition.members = {optional("LEAF_CATEGORY", leaf_category)};
  SHAPE& hierarchy = table("category_hierarchy", "the category hierarchy",
                           "The root categories, and every category's definition side by side.",
                           "a category's definition", definition, 1);
  // A member with a null shape and a reason is one that may not appear. Without this entry
  // LEAF_CATEGORY would count as the definition of a category of that name.
  hierarchy.members = {required("ROOT_CATEGORY", roots),
                       MEMBER{"LEAF_CATEGORY", nullptr, false,
                              "molecules are listed in a category's definition, not directly under "
                              "CATEGORY_HIERARCHY"}};
  SHAPE& root = make("category_data", NODE_TYPE::OBJECT, "the category data of a die model",
                     "The default categories and the category hierarchy of one die model.");
  root.members = {optional("$schema", schema_text()), required("CATEGORY_DEFAULTS", defaults),
                  required("CATEGORY_HIERARCHY", hierarchy)};
  add_kind("category", "Category data of a die model", "*/micro/*/*.category.json", root);
}

void TABLES::build_supply_tree() {
  SHAPE& die_rail = make("die_rail", NODE_TYPE::TEXT, "the die rail",
                         "The die rail (a die bump of the SOM data) the rail supplies.");
  die_rail.non_empty = true;
  SHAPE& regulator = switch_01("regulator", "the regulator flag", "1 when a regulator is present, else 0.");
  SHAPE& micro_tree = make("micro_tree", NODE_TYPE::OBJECT, "a micro tree",
                           "The die rail behind a power-management rail, and whether it has a regulator.");
  micro_tree.members = {required("DIE_RAIL", die_rail), required("REGULATOR", regulator)};
  // Another circle, closed by `any_of` below: an instance is a micro tree or a table of further
  // instances, to any depth.
  SHAPE& instance = make("instance", NODE_TYPE::OBJECT, "an instance",
                         "An instance: a micro tree (leaves only), or further instances (branches only).");
  SHAPE& instances = table("instances", "a node of instances",
                           "Instances, each a micro tree or further instances.", "an instance", instance);
  instance.any_of = {&micro_tree, &instances};
  SHAPE& top =
      table("instance_tree_top", "the instance trees", "Exactly one member: the top of the instance tree.",
            "the top of the instance tree", instances);
  // The minimum of 1 from table() and this maximum make exactly one. In
  // INSTANCE_MICRO_TREES/T1/A1/DIE_RAIL, T1 is that one member and A1 an instance that is a micro
  // tree.
  top.max_members = 1;
  SHAPE& entry = make("rail_entry", NODE_TYPE::OBJECT, "a power-management rail",
                      "Exactly one of RAIL_MICRO_TREE (the rail's micro tree) and INSTANCE_MICRO_TREES (an "
                      "instance-based rail).");
  entry.members = {optional("RAIL_MICRO_TREE", micro_tree), optional("INSTANCE_MICRO_TREES", top)};
  // Each member is optional on its own; this flag asks for one and only one. read_supply_tree()
  // counts on it when it takes a rail without RAIL_MICRO_TREE as instance-based.
  entry.exactly_one_member = true;
  SHAPE& map = table("supply_map", "the supply map", "One entry per power-management rail.",
                     "a power-management rail", entry);
  SHAPE& root = make("supply_tree", NODE_TYPE::OBJECT, "a supply tree",
                     "The power-management rails of a device and the die rails behind them.");
  root.members = {optional("$schema", schema_text()), required("SUPPLY_MAP", map)};
  add_kind("supply", "Supply tree", "*/supply/*.json", root);
}

void TABLES::build_tjmax_data() {
  SHAPE& value = make("tjmax_value", NODE_TYPE::NUMBER, "a Tj max child",
                      "The value of the molecule for this Tj max key (or for every other one, as DEFAULT).");
  SHAPE& molecule = table("tjmax_molecule", "a molecule node",
                          "The molecule's value per Tj max key; DEFAULT answers every key it lacks.",
                          "a Tj max key", value);
  molecule.members = {required("DEFAULT", value)};
  SHAPE& molecules = table("tjmax_molecules", "the molecules of a topcell",
                           "The molecule nodes of a topcell, for pdev tjmax --node <topcell>/<molecule>.",
                           "a molecule", molecule);
  SHAPE& root = table("tjmax_data", "Tj max data",
                      "Molecule nodes per topcell, each chosen from by Tj max key.", "a topcell", molecules);
  root.members = {optional("$schema", schema_text())};
  add_kind("tjmax_data", "Tj max data (pdev tjmax --file)", "*/examples/*_tjmax.json", root);
}

void TABLES::build_power_figures() {
  SHAPE& watts = make("watts", NODE_TYPE::NUMBER, "a power figure", "Power in W, 0 or more.");
  watts.minimum = 0.0;
  SHAPE& rails = table("rail_watts", "the power of a voltage", "Power in W per package rail.",
                       "a package rail", watts, 0);
  // Members are named by bare numbers, 853 and not 853MV as in the VID data set. Static and
  // dynamic power share this shape, and either may be an empty object.
  SHAPE& voltages = table("power_by_voltage", "power per voltage",
                          "Per VID voltage after the ITD boost (mV), the power of each package rail.",
                          "a VID voltage after the ITD boost", rails, 0, &k_millivolts_name);
  // A JSON boolean, which is why add_kind() gets true below; no other kind passes it.
  SHAPE& enabled = make("vid_enabled", NODE_TYPE::BOOLEAN, "the VID switch",
                        "Whether the VID algorithm runs (default true).");
  SHAPE& fixed =
      make("fixed_vid_voltage", NODE_TYPE::INTEGER, "the fixed VID voltage",
           "A VID voltage after the ITD boost (mV) to take as VIDsolved, or -1 for the worst case.");
  // The bound is -1 because that number stands for the worst case. Whole numbers from 0 up fit as
  // well: the shape cannot tell whether a voltage is one of those the file lists.
  fixed.minimum = -1.0;
  SHAPE& root = make("power_figures", NODE_TYPE::OBJECT, "power figures",
                     "The power figures of a design for `pdev savings --power`.");
  root.members = {optional("$schema", schema_text()),   required("unrealistic_total_thermal_power_w", watts),
                  optional("vid_enabled", enabled),     optional("fixed_vid_voltage_mv", fixed),
                  required("static_power_w", voltages), optional("dynamic_power_w", voltages)};
  add_kind("power", "Power figures (pdev savings --power)", "*/examples/*.json", root, true);
}

// Built on the first call, once even with several threads, and kept until the program ends. As it
// is const, the list of kinds no longer grows, so pointers to a FILE_KIND stay valid.
const TABLES& tables() {
  static const TABLES instance;
  return instance;
}

}  // namespace

const std::vector<FILE_KIND>& file_kinds() { return tables().kinds; }

const NAME_RULE& data_name_rule() { return k_data_name; }
const NAME_RULE& voltage_name_rule() { return k_voltage_name; }
std::vector<const NAME_RULE*> name_rules() { return {&k_data_name, &k_voltage_name, &k_millivolts_name}; }

bool matches(const NAME_RULE& rule, const std::string& name) { return rule.accepts(name); }

// Goes back only to the last '*': `star` is its place in the glob, `resume` the first character of
// the path it has not taken. For *_tjmax.json and a_b_tjmax.json the star first takes "a", fails
// at "b", then grows to "a_b", and the rest fits.
bool glob_matches(const std::string& glob, const std::string& path) {
  // '*' matches any run of characters within one folder or file name.
  std::size_t g = 0, p = 0, star = std::string::npos, resume = 0;
  while (p < path.size()) {
    // Tried before a plain match. The star starts with nothing taken, so it may also stand for an
    // empty run.
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = p;
    } else if (g < glob.size() && glob[g] == path[p]) {
      ++g;
      ++p;
    } else if (star != std::string::npos && path[resume] != '/') {
      g = star + 1;
      p = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// The first kind whose glob matches decides: when its further tests fail, the answer is null and
// no later kind is tried.
const FILE_KIND* file_kind_of(const std::string& relative, const std::string& family) {
  for (const FILE_KIND& kind : file_kinds()) {
    if (!glob_matches(kind.glob, relative)) continue;
    const std::string folder = relative.substr(0, relative.find('/'));
    if (kind.glob.rfind("*/", 0) == 0 && folder != family) return nullptr;
    // A data set is named for its family: ddb_<family>_<kind>_pwr.json.
    if (kind.glob.find("ddb_") != std::string::npos &&
        relative != family + "/ddb_" + family + "_" + kind.id + "_pwr.json") {
      return nullptr;
    }
    return &kind;
  }
  return nullptr;
}

}  // namespace pdev_check
