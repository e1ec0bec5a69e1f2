// What a family's files hold, read from the files that have the shape of
// their kind: the model that the rules across files check and the sweep asks
// its questions from. Every item keeps its node, so findings can point at it.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "tools/pdev/check/database_files.h"

namespace pdev_check {

// A member: its name, node and key path.
struct ITEM {
  std::string name;
  UTN_DAG_NODE node;
  std::string path;
};

// One attribute combination of an attribute-dependent molecule: the pairs
// from the attribute root down to one leaf.
struct COMBINATION {
  std::vector<std::pair<std::string, std::string>> pairs;  // (attribute, value), from the top
  ITEM leaf;
};

struct MOLECULE_LISTING {
  ITEM molecule;
  bool attribute_dependent = false;
  std::vector<COMBINATION> combinations;  // of an attribute-dependent listing
};

struct TOPCELL_LISTING {
  ITEM topcell;
  std::vector<MOLECULE_LISTING> molecules;
};

struct CATEGORY_DEFINITION {
  ITEM category;
  std::vector<ITEM> children;      // child categories
  bool has_molecule_list = false;  // a LEAF_CATEGORY member
  std::vector<TOPCELL_LISTING> topcells;
};

// The category data of one die model.
struct DIE_MODEL {
  std::string die;
  std::string model_id;
  const LOADED_FILE* file = nullptr;
  std::vector<ITEM> defaults;
  std::vector<ITEM> roots;
  std::vector<CATEGORY_DEFINITION> definitions;        // in file order
  std::unordered_map<std::string, std::size_t> index;  // category -> its definition

  // The definition of `category`, or null.
  const CATEGORY_DEFINITION* definition(const std::string& category) const;
  // The definitions a root reaches (the only ones the library reads), each once.
  std::vector<const CATEGORY_DEFINITION*> reached() const;
};

// A die of a model configuration.
struct CONFIGURED_DIE {
  ITEM die;
  ITEM own;                    // the member named like the die (null node when missing)
  ITEM model_id;               // its CATEGORY_MODEL_TYPE (null node when missing)
  std::vector<ITEM> topcells;  // every other member
};

struct CONFIGURATION {
  std::string name;
  const LOADED_FILE* file = nullptr;
  std::vector<CONFIGURED_DIE> dies;
};

// A VID voltage table of one device, speed grade and power model.
struct VID_TABLE {
  ITEM device, speed_grade, power_model;
  ITEM node;                   // the table itself
  std::vector<ITEM> voltages;  // in file order
};

// A power-management rail of a supply tree.
struct SUPPLY_RAIL {
  ITEM rail;
  bool instance_based = false;
  std::vector<std::vector<std::string>> instance_paths;  // below the instance tree's top, to each micro tree
  std::vector<ITEM> die_rails;                           // every DIE_RAIL leaf of the rail
};

struct SUPPLY_TREE {
  const LOADED_FILE* file = nullptr;
  std::vector<SUPPLY_RAIL> rails;
};

struct FAMILY_MODEL {
  std::vector<CONFIGURATION> configurations;
  bool all_configurations = true;     // every model configuration file is of sound shape
  std::vector<DIE_MODEL> die_models;  // every category data file of sound shape
  const LOADED_FILE* som = nullptr;   // each null unless of sound shape
  const LOADED_FILE* mos = nullptr;
  const LOADED_FILE* vid = nullptr;
  const LOADED_FILE* categories = nullptr;  // hier_categories.json
  std::vector<VID_TABLE> vid_tables;
  std::vector<SUPPLY_TREE> supply_trees;

  // The die model of `die` under `model_id`, or null.
  const DIE_MODEL* die_model(const std::string& die, const std::string& model_id) const;
};

// The model of the files of `files` that have a sound shape.
FAMILY_MODEL build_family_model(const DATABASE_FILES& files);

// The child of `node` named `name`, or null; names that no key has are absent.
UTN_DAG_NODE child_named(UTN_DAG_NODE node, const std::string& name);
// The children of `node` as items under `path`.
std::vector<ITEM> items_of(UTN_DAG_NODE node, const std::string& path);

}  // namespace pdev_check
