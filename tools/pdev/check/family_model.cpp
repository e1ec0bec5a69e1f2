/*
 * Turns the loaded files of a family into plain lists that rules can loop over, where each entry
 * carries its name, its node and its key path. `build_family_model` hands each file of sound shape
 * to the reader of its kind; the readers rely on that shape, so `shape_sound` must be settled
 * before. The VID tables are laid out last, from the VID file found on the way. The model keeps
 * pointers to the loaded files, so these must outlive it.
 */
#include "tools/pdev/check/family_model.h"

#include <algorithm>

namespace pdev_check {
namespace {

ITEM item(UTN_DAG_NODE node, const std::string& parent_path) {
  const std::string name = name_of(node);
  return ITEM{name, node, join_key_path(parent_path, name)};
}

// A missing member keeps its name and the path where it was expected, with a null node.
ITEM child_item(UTN_DAG_NODE parent, const std::string& parent_path, const std::string& name) {
  const UTN_DAG_NODE node = child_named(parent, name);
  return node ? item(node, parent_path) : ITEM{name, UTN_DAG_NODE(), join_key_path(parent_path, name)};
}

// Every combination below an attribute node, depth first in file order.
void collect_combinations(const ITEM& attribute, std::vector<std::pair<std::string, std::string>>& pairs,
                          std::vector<COMBINATION>& out) {
  // Levels alternate between attributes and their values. `pairs` is a stack of the choices made
  // so far, copied into `out` at each leaf. If attribute A has the leaf x and a branch y that
  // holds attribute B with the leaf z, the results are (A, x) and (A, y), (B, z).
  for (const ITEM& value : items_of(attribute.node, attribute.path)) {
    pairs.emplace_back(attribute.name, value.name);
    if (value.node.is_leaf()) {
      out.push_back(COMBINATION{pairs, value});
    } else {
      for (const ITEM& next : items_of(value.node, value.path)) collect_combinations(next, pairs, out);
    }
    // Undoes the push, so that the next value starts from the choices of its parents only.
    pairs.pop_back();
  }
}

DIE_MODEL read_die_model(const LOADED_FILE& file) {
  // <family>/micro/<die>/<model id>.category.json
  DIE_MODEL model;
  model.file = &file;
  // Requires "/micro/" in the path; 7 is its length. From "f/micro/d0/m1.category.json" the rest
  // is "d0/m1.category.json", which gives die "d0" and model id "m1".
  const std::size_t micro = file.relative.find("/micro/");
  const std::string rest = file.relative.substr(micro + 7);
  model.die = rest.substr(0, rest.find('/'));
  const std::string base = rest.substr(rest.find('/') + 1);
  model.model_id = base.substr(0, base.size() - std::string(".category.json").size());

  const UTN_DAG_NODE root = file.root();
  model.defaults = items_of(child_named(root, "CATEGORY_DEFAULTS"), "CATEGORY_DEFAULTS");
  const UTN_DAG_NODE hierarchy = child_named(root, "CATEGORY_HIERARCHY");
  for (const ITEM& member : items_of(hierarchy, "CATEGORY_HIERARCHY")) {
    // This member lists the categories to start from and defines none itself, so it must not
    // become a definition.
    if (member.name == "ROOT_CATEGORY") {
      model.roots = items_of(member.node, member.path);
      continue;
    }
    CATEGORY_DEFINITION definition;
    definition.category = member;
    for (const ITEM& child : items_of(member.node, member.path)) {
      if (child.name != "LEAF_CATEGORY") {
        definition.children.push_back(child);
        continue;
      }
      // Set apart from `topcells`, so that an empty molecule list can be told from none at all.
      definition.has_molecule_list = true;
      for (const ITEM& topcell : items_of(child.node, child.path)) {
        TOPCELL_LISTING listing{topcell, {}};
        for (const ITEM& molecule : items_of(topcell.node, topcell.path)) {
          // A leaf molecule has a single value; a branch has one for each combination of
          // attributes, collected below.
          MOLECULE_LISTING entry{molecule, !molecule.node.is_leaf(), {}};
          if (entry.attribute_dependent) {
            std::vector<std::pair<std::string, std::string>> pairs;
            for (const ITEM& attribute : items_of(molecule.node, molecule.path))
              collect_combinations(attribute, pairs, entry.combinations);
          }
          listing.molecules.push_back(std::move(entry));
        }
        definition.topcells.push_back(std::move(listing));
      }
    }
    model.definitions.push_back(std::move(definition));
  }
  return model;
}

CONFIGURATION read_configuration(const LOADED_FILE& file) {
  CONFIGURATION configuration;
  configuration.file = &file;
  const std::string base = file.relative.substr(file.relative.rfind('/') + 1);
  // Drops the folders and the 5 characters of ".json": "x/abc.json" gives "abc".
  configuration.name = base.substr(0, base.size() - 5);
  for (const ITEM& die : items_of(file.root(), "")) {
    CONFIGURED_DIE entry;
    entry.die = die;
    for (const ITEM& member : items_of(die.node, die.path)) {
      // Inside a die, the member that repeats the name of the die describes the die itself; the
      // others are its topcells.
      if (member.name == die.name) {
        entry.own = member;
        entry.model_id = child_item(member.node, member.path, "CATEGORY_MODEL_TYPE");
      } else {
        entry.topcells.push_back(member);
      }
    }
    // `own` gets a name and a path even when the member is missing, so a rule can say where it
    // belongs.
    if (!entry.own.node) entry.own = ITEM{die.name, UTN_DAG_NODE(), join_key_path(die.path, die.name)};
    configuration.dies.push_back(std::move(entry));
  }
  return configuration;
}

void collect_instance_paths(UTN_DAG_NODE node, const std::string& path, std::vector<std::string>& names,
                            SUPPLY_RAIL& rail) {
  // A DIE_RAIL leaf ends an instance path. Both lists grow together here, so entry i of
  // `die_rails` belongs to entry i of `instance_paths`. `names` holds the instances below the top
  // node, not the top node itself: u1 over u2 gives the path u1, u2.
  if (const UTN_DAG_NODE die_rail = child_named(node, "DIE_RAIL"); die_rail && die_rail.is_leaf()) {
    rail.instance_paths.push_back(names);
    rail.die_rails.push_back(item(die_rail, path));
    return;
  }
  for (const ITEM& instance : items_of(node, path)) {
    names.push_back(instance.name);
    collect_instance_paths(instance.node, instance.path, names, rail);
    names.pop_back();
  }
}

SUPPLY_TREE read_supply_tree(const LOADED_FILE& file) {
  SUPPLY_TREE tree;
  tree.file = &file;
  for (const ITEM& entry : items_of(child_named(file.root(), "SUPPLY_MAP"), "SUPPLY_MAP")) {
    SUPPLY_RAIL rail;
    rail.rail = entry;
    // A rail has either one tree of its own or a set of trees by instance. In the first case one
    // die rail is added, with a null node if DIE_RAIL is missing, and `instance_paths` stays
    // empty.
    if (const UTN_DAG_NODE micro_tree = child_named(entry.node, "RAIL_MICRO_TREE")) {
      const std::string path = join_key_path(entry.path, "RAIL_MICRO_TREE");
      rail.die_rails.push_back(child_item(micro_tree, path, "DIE_RAIL"));
    } else {
      rail.instance_based = true;
      const ITEM trees = child_item(entry.node, entry.path, "INSTANCE_MICRO_TREES");
      for (const ITEM& top : items_of(trees.node, trees.path)) {
        std::vector<std::string> names;
        collect_instance_paths(top.node, top.path, names, rail);
      }
    }
    tree.rails.push_back(std::move(rail));
  }
  return tree;
}

}  // namespace

// Children are found by key, not by text. A name for which the library has no key gives a null
// node.
UTN_DAG_NODE child_named(UTN_DAG_NODE node, const std::string& name) {
  const UTN_MICRO_TNODES_ENUM key = utn_get_utn_micro_tnodes_enum_by_string(name);
  return key == UTN_MICRO_TNODES_INVALID ? UTN_DAG_NODE() : node.get_child(key);
}

// A null node or a leaf gives an empty list, which lets callers chain lookups without testing each
// step.
std::vector<ITEM> items_of(UTN_DAG_NODE node, const std::string& path) {
  std::vector<ITEM> out;
  if (!node || node.is_leaf()) return out;
  for (UTN_DAG_NODE child : node.get_children()) out.push_back(item(child, path));
  return out;
}

const CATEGORY_DEFINITION* DIE_MODEL::definition(const std::string& category) const {
  for (const CATEGORY_DEFINITION& candidate : definitions)
    if (candidate.category.name == category) return &candidate;
  return nullptr;
}

// Goes breadth first from the roots. The search in `out` keeps a category with two parents from
// being listed twice and ends the walk on a cycle. With root A over B and C, and B over C, the
// result is A, B, C. Names without a definition are passed over.
std::vector<const CATEGORY_DEFINITION*> DIE_MODEL::reached() const {
  std::vector<const CATEGORY_DEFINITION*> out;
  std::vector<std::string> pending = {};
  for (const ITEM& root : roots) pending.push_back(root.name);
  // Uses an index because `pending` grows inside the loop, which would invalidate iterators.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const CATEGORY_DEFINITION* found = definition(pending[i]);
    if (found == nullptr || std::find(out.begin(), out.end(), found) != out.end()) continue;
    out.push_back(found);
    for (const ITEM& child : found->children) pending.push_back(child.name);
  }
  return out;
}

const DIE_MODEL* FAMILY_MODEL::die_model(const std::string& die, const std::string& model_id) const {
  for (const DIE_MODEL& model : die_models)
    if (model.die == die && model.model_id == model_id) return &model;
  return nullptr;
}

FAMILY_MODEL build_family_model(const DATABASE_FILES& files) {
  FAMILY_MODEL model;
  for (const auto& file : files.files()) {
    // Must come before the skip below: a configuration file of unsound shape is left out of the
    // model, and this flag is what tells that the list is incomplete.
    if (file->kind != nullptr && file->kind->id == "model" && !file->shape_sound)
      model.all_configurations = false;
    if (!file->shape_sound) continue;
    // `shape_sound` implies a known kind, so the pointer can be followed here.
    const std::string& kind = file->kind->id;
    if (kind == "hier_categories") {
      model.categories = file.get();
    } else if (kind == "som") {
      model.som = file.get();
    } else if (kind == "mos") {
      model.mos = file.get();
    } else if (kind == "vid") {
      model.vid = file.get();
    } else if (kind == "model") {
      model.configurations.push_back(read_configuration(*file));
    } else if (kind == "category") {
      model.die_models.push_back(read_die_model(*file));
    } else if (kind == "supply") {
      model.supply_trees.push_back(read_supply_tree(*file));
    }
  }
  // One table for each path device/speed grade/power model. The power model item is given twice,
  // as the last part of the key and as the node that holds the voltages.
  if (model.vid != nullptr) {
    for (const ITEM& device : items_of(child_named(model.vid->root(), "VID_SCALERS"), "VID_SCALERS"))
      for (const ITEM& speed_grade : items_of(device.node, device.path))
        for (const ITEM& power_model : items_of(speed_grade.node, speed_grade.path))
          model.vid_tables.push_back(VID_TABLE{device, speed_grade, power_model, power_model,
                                               items_of(power_model.node, power_model.path)});
  }
  return model;
}

}  // namespace pdev_check
