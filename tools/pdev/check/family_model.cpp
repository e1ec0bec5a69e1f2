/*
 * Turns the loaded files of one family into a FAMILY_MODEL. build_family_model() goes once through
 * the files, skips those of unsound shape and hands the others by kind to a reader, which walks
 * the nodes with items_of() and child_named() and keeps names, nodes and key paths in plain
 * structs. The readers lean on the kind and the sound shape of a file, for instance when they cut
 * names out of its path. The model points into the loaded files, so the DATABASE_FILES must
 * outlive it.
 */
#include "tools/pdev/check/family_model.h"

#include <algorithm>
#include <unordered_set>

namespace pdev_check {
namespace {

ITEM item(UTN_DAG_NODE node, const std::string& parent_path) {
  const std::string name = name_of(node);
  return ITEM{name, node, join_key_path(parent_path, name)};
}

// A missing child still gets its name and the path it would have, with a null node, so that a
// caller can name what is absent.
ITEM child_item(UTN_DAG_NODE parent, const std::string& parent_path, const std::string& name) {
  const UTN_DAG_NODE node = child_named(parent, name);
  return node ? item(node, parent_path) : ITEM{name, UTN_DAG_NODE(), join_key_path(parent_path, name)};
}

// Every combination below an attribute node, depth first in file order.
// Iterative (a frame of its own per attribute on the path), as every walk
// of the check is: none takes a stack frame per level of the data.
void collect_combinations(const ITEM& top, std::vector<COMBINATION>& out) {
  struct FRAME {
    std::string attribute;
    std::vector<ITEM> values;
    std::size_t next_value = 0;
    std::vector<ITEM> below;  // the attributes under the value taken, while it is walked
    std::size_t next_below = 0;
    bool in_value = false;
  };
  // Attribute A1 with the leaf X1 and a value Y1 that holds attribute B1 with the leaf Z1 gives
  // {(A1,X1)} and {(A1,Y1),(B1,Z1)}. Two attributes side by side under Y1 give separate
  // combinations, not products of each other.
  std::vector<std::pair<std::string, std::string>> pairs;  // (attribute, value) down to the frame on top
  std::vector<FRAME> stack;
  auto enter = [&](const ITEM& attribute) {
    FRAME& frame = stack.emplace_back();
    frame.attribute = attribute.name;
    frame.values = items_of(attribute.node, attribute.path);
  };
  enter(top);
  while (!stack.empty()) {
    FRAME& frame = stack.back();
    if (frame.in_value && frame.next_below < frame.below.size()) {
      // A copy, because enter() grows the stack, which may move the frames and leave `frame`
      // dangling.
      const ITEM next = frame.below[frame.next_below++];
      enter(next);
      continue;
    }
    if (frame.in_value) {
      pairs.pop_back();
      frame.in_value = false;
    }
    if (frame.next_value == frame.values.size()) {
      stack.pop_back();
      continue;
    }
    const ITEM& value = frame.values[frame.next_value++];
    pairs.emplace_back(frame.attribute, value.name);
    if (value.node.is_leaf()) {
      out.push_back(COMBINATION{pairs, value});
      pairs.pop_back();
    } else {
      frame.below = items_of(value.node, value.path);
      frame.next_below = 0;
      frame.in_value = true;
    }
  }
}

DIE_MODEL read_die_model(const LOADED_FILE& file) {
  // <family>/micro/<die>/<model id>.category.json
  DIE_MODEL model;
  model.file = &file;
  // The glob of the category kind ensures "/micro/" and one folder after it; 7 is the length of
  // "/micro/". f1/micro/d1/m1.category.json gives die d1 and model ID m1.
  const std::size_t micro = file.relative.find("/micro/");
  const std::string rest = file.relative.substr(micro + 7);
  model.die = rest.substr(0, rest.find('/'));
  const std::string base = rest.substr(rest.find('/') + 1);
  model.model_id = base.substr(0, base.size() - std::string(".category.json").size());

  const UTN_DAG_NODE root = file.root();
  model.defaults = items_of(child_named(root, "CATEGORY_DEFAULTS"), "CATEGORY_DEFAULTS");
  const UTN_DAG_NODE hierarchy = child_named(root, "CATEGORY_HIERARCHY");
  for (const ITEM& member : items_of(hierarchy, "CATEGORY_HIERARCHY")) {
    // ROOT_CATEGORY sits among the definitions but lists the roots, so it must not become a
    // definition itself.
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
      definition.has_molecule_list = true;
      for (const ITEM& topcell : items_of(child.node, child.path)) {
        TOPCELL_LISTING listing{topcell, {}};
        for (const ITEM& molecule : items_of(topcell.node, topcell.path)) {
          MOLECULE_LISTING entry{molecule, !molecule.node.is_leaf(), {}};
          if (entry.attribute_dependent) {
            for (const ITEM& attribute : items_of(molecule.node, molecule.path))
              collect_combinations(attribute, entry.combinations);
          }
          listing.molecules.push_back(std::move(entry));
        }
        definition.topcells.push_back(std::move(listing));
      }
    }
    // Taken before the push, the size is the position the definition will get. A position, unlike
    // a pointer, stays right when the vector grows or the model is copied.
    model.index.emplace(definition.category.name, model.definitions.size());
    model.definitions.push_back(std::move(definition));
  }
  return model;
}

CONFIGURATION read_configuration(const LOADED_FILE& file) {
  CONFIGURATION configuration;
  configuration.file = &file;
  const std::string base = file.relative.substr(file.relative.rfind('/') + 1);
  // Drops ".json", five characters: base.json is the configuration base.
  configuration.name = base.substr(0, base.size() - 5);
  for (const ITEM& die : items_of(file.root(), "")) {
    CONFIGURED_DIE entry;
    entry.die = die;
    for (const ITEM& member : items_of(die.node, die.path)) {
      if (member.name == die.name) {
        entry.own = member;
        entry.model_id = child_item(member.node, member.path, "CATEGORY_MODEL_TYPE");
      } else {
        entry.topcells.push_back(member);
      }
    }
    // Without a member of the die's name, `own` has a null node but says where the member belongs;
    // `model_id` then stays an empty ITEM.
    if (!entry.own.node) entry.own = ITEM{die.name, UTN_DAG_NODE(), join_key_path(die.path, die.name)};
    configuration.dies.push_back(std::move(entry));
  }
  return configuration;
}

// The instance paths below `top` to each micro tree (a node with a DIE_RAIL
// leaf), depth first in file order, walked with a stack of its own.
void collect_instance_paths(const ITEM& top, SUPPLY_RAIL& rail) {
  // At the head of the loop it holds one name fewer than the stack has frames, since the top's own
  // name is not part of a path. A top with a micro tree A1 and an instance B1 holding the micro
  // tree C1 gives {A1} and {B1, C1}.
  std::vector<std::string> names;  // the instances down to the node walked
  auto micro_tree = [&](UTN_DAG_NODE node, const std::string& path) {
    const UTN_DAG_NODE die_rail = child_named(node, "DIE_RAIL");
    // A branch called DIE_RAIL is an instance of that name, not the mark of a micro tree.
    if (!die_rail || !die_rail.is_leaf()) return false;
    rail.instance_paths.push_back(names);
    rail.die_rails.push_back(item(die_rail, path));
    return true;
  };
  if (micro_tree(top.node, top.path)) return;
  struct FRAME {
    std::vector<ITEM> instances;
    std::size_t next = 0;
  };
  std::vector<FRAME> stack{{items_of(top.node, top.path)}};
  while (!stack.empty()) {
    FRAME& frame = stack.back();
    if (frame.next == frame.instances.size()) {
      stack.pop_back();
      // The bottom frame added no name, so there is none to take away when the stack becomes
      // empty.
      if (!stack.empty()) names.pop_back();
      continue;
    }
    const ITEM instance = frame.instances[frame.next++];
    names.push_back(instance.name);
    if (micro_tree(instance.node, instance.path)) {
      names.pop_back();
      continue;
    }
    stack.push_back({items_of(instance.node, instance.path)});
  }
}

SUPPLY_TREE read_supply_tree(const LOADED_FILE& file) {
  SUPPLY_TREE tree;
  tree.file = &file;
  for (const ITEM& entry : items_of(child_named(file.root(), "SUPPLY_MAP"), "SUPPLY_MAP")) {
    SUPPLY_RAIL rail;
    rail.rail = entry;
    // The shape allows exactly one of the two members, so a rail without RAIL_MICRO_TREE is
    // instance-based.
    if (const UTN_DAG_NODE micro_tree = child_named(entry.node, "RAIL_MICRO_TREE")) {
      const std::string path = join_key_path(entry.path, "RAIL_MICRO_TREE");
      rail.die_rails.push_back(child_item(micro_tree, path, "DIE_RAIL"));
    } else {
      rail.instance_based = true;
      const ITEM trees = child_item(entry.node, entry.path, "INSTANCE_MICRO_TREES");
      for (const ITEM& top : items_of(trees.node, trees.path)) collect_instance_paths(top, rail);
    }
    tree.rails.push_back(std::move(rail));
  }
  return tree;
}

}  // namespace

UTN_DAG_NODE child_named(UTN_DAG_NODE node, const std::string& name) {
  const UTN_MICRO_TNODES_ENUM key = utn_get_utn_micro_tnodes_enum_by_string(name);
  return key == UTN_MICRO_TNODES_INVALID ? UTN_DAG_NODE() : node.get_child(key);
}

// Null nodes and leaves give an empty list, which lets the readers pass the result of
// child_named() straight in without testing for absent members.
std::vector<ITEM> items_of(UTN_DAG_NODE node, const std::string& path) {
  std::vector<ITEM> out;
  if (!node || node.is_leaf()) return out;
  for (UTN_DAG_NODE child : node.get_children()) out.push_back(item(child, path));
  return out;
}

const CATEGORY_DEFINITION* DIE_MODEL::definition(const std::string& category) const {
  const auto found = index.find(category);
  return found == index.end() ? nullptr : &definitions[found->second];
}

// Breadth first from the roots, with `pending` as a queue that is read while it grows. If A1 is
// the root and lists B1 and C1, and C1 lists A1 again, the result is A1, B1, C1: the second A1 is
// already in `seen`, so cycles end. Names without a definition are passed over.
std::vector<const CATEGORY_DEFINITION*> DIE_MODEL::reached() const {
  std::vector<const CATEGORY_DEFINITION*> out;
  std::unordered_set<const CATEGORY_DEFINITION*> seen;
  std::vector<std::string> pending = {};
  for (const ITEM& root : roots) pending.push_back(root.name);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const CATEGORY_DEFINITION* found = definition(pending[i]);
    if (found == nullptr || !seen.insert(found).second) continue;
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
    // Tested before the skip below, so that a refused or misshapen configuration file leaves a
    // trace: the list of configurations is then incomplete.
    if (file->kind != nullptr && file->kind->id == "model" && !file->shape_sound)
      model.all_configurations = false;
    // A sound shape implies a kind, so `kind` is read without a null test from here on.
    if (!file->shape_sound) continue;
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
  if (model.vid != nullptr) {
    // Below device and speed grade, the power model's node is itself the table of voltages, so
    // that item fills both `power_model` and `node`.
    for (const ITEM& device : items_of(child_named(model.vid->root(), "VID_SCALERS"), "VID_SCALERS"))
      for (const ITEM& speed_grade : items_of(device.node, device.path))
        for (const ITEM& power_model : items_of(speed_grade.node, speed_grade.path))
          model.vid_tables.push_back(VID_TABLE{device, speed_grade, power_model, power_model,
                                               items_of(power_model.node, power_model.path)});
  }
  return model;
}

}  // namespace pdev_check
