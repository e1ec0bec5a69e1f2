// Rules of the SOM, MOS and VID data sets and of the supply trees: the data
// that one question reads together is complete, and every device the
// library lists has the data its questions read.
#include <map>
#include <set>

#include "tools/pdev/check/did_you_mean.h"
#include "tools/pdev/check/family_rules.h"

namespace pdev_check {
namespace {

// The deepest item reached from `start` along `names`, and whether all were found.
std::pair<ITEM, bool> descend(const ITEM& start, const std::vector<std::string>& names) {
  // Follows one name per level and stops at the first one missing, so a caller can place its
  // finding at the last item that exists. From "MOS/MOS_CORRELATION_FACTOR/d1" along {"g1", "p1"},
  // with g1 there but not p1, the result is the item "MOS/MOS_CORRELATION_FACTOR/d1/g1" and false.
  // An empty list of names gives `start` itself and true.
  ITEM current = start;
  for (const std::string& name : names) {
    const UTN_DAG_NODE next = child_named(current.node, name);
    if (!next) return {current, false};
    current = ITEM{name, next, join_key_path(current.path, name)};
  }
  return {current, true};
}

// The item is made even when the parent has no such child: its node then tests false, while its
// path still says where the child would be. Callers that need the child to exist must test the
// node.
ITEM child_item(const ITEM& parent, const std::string& name) {
  return ITEM{name, child_named(parent.node, name), join_key_path(parent.path, name)};
}

// The names of `items` that `other` has no member for: where a misspelt
// name's intended match is to be looked for.
std::vector<std::string> unmatched(const std::vector<ITEM>& items, UTN_DAG_NODE other) {
  std::vector<std::string> names;
  for (const ITEM& item : items)
    if (!child_named(other, item.name)) names.push_back(item.name);
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "/") + name;
  return out;
}

// Every path of three names (bump, speed grade, power model) below `table`.
std::vector<std::vector<std::string>> scaler_keys(const ITEM& table) {
  // The keys come from the third level, so a bump or speed grade with nothing below it adds no key
  // and goes unnoticed by the comparisons made with this list.
  std::vector<std::vector<std::string>> keys;
  for (const ITEM& bump : items_of(table.node, table.path))
    for (const ITEM& speed_grade : items_of(bump.node, bump.path))
      for (const ITEM& power_model : items_of(speed_grade.node, speed_grade.path))
        keys.push_back({bump.name, speed_grade.name, power_model.name});
  return keys;
}

}  // namespace

// Compares the two scaler tables of each die with one another, then both with the max-to-typical
// table, and last the dies of the SOM data with those of the configurations.
void check_som(const FAMILY_MODEL& model, FINDINGS& findings) {
  if (model.som == nullptr) return;
  const LOADED_FILE& file = *model.som;
  const ITEM som{"SOM", child_named(file.root(), "SOM"), "SOM"};
  std::set<std::string> dies;
  for (const ITEM& die : items_of(som.node, som.path)) {
    // Gathered here for the comparison with the configurations after this loop.
    dies.insert(die.name);
    const ITEM simulated = child_item(die, "SOM_SIMULATED_MAX");
    const ITEM correlated = child_item(die, "SOM_CORRELATED_MAX");
    const ITEM max_to_typical = child_item(die, "SOM_MAX_TO_TYPICAL");
    // Pairs of speed grade and power model that either scaler table uses. The max-to-typical table
    // has no bump level, so a pair shared by many bumps is kept once and, if missing, reported
    // once per die.
    std::set<std::vector<std::string>> speed_grades_and_power_models;
    // Runs the comparison in both directions: `table` supplies the keys and `other` must have
    // them. A key that only one table has is therefore found in exactly one of the two passes, and
    // a key in both gives no finding.
    for (const auto& [table, other] :
         {std::make_pair(simulated, correlated), std::make_pair(correlated, simulated)}) {
      for (const std::vector<std::string>& key : scaler_keys(table)) {
        // Must come before the test below that skips found keys, since the pairs of matching keys
        // need a max-to-typical value too.
        speed_grades_and_power_models.insert({key[1], key[2]});
        const auto [deepest, found] = descend(other, key);
        if (found) continue;
        findings.add(
            "som.missing-scaler", file.place(deepest.node, deepest.path),
            {{"section", other.name}, {"die", die.name}, {"key", joined(key)}, {"other", table.name}},
            joined(key) + " as in " + table.name, "no " + joined(key));
      }
    }
    // With a key {"b1", "g1", "p1"} in either scaler table, this looks for g1/p1 under the die's
    // SOM_MAX_TO_TYPICAL and places the finding at the deepest level that exists.
    for (const std::vector<std::string>& key : speed_grades_and_power_models) {
      const auto [deepest, found] = descend(max_to_typical, key);
      if (found) continue;
      findings.add("som.missing-max-to-typical", file.place(deepest.node, deepest.path),
                   {{"die", die.name}, {"key", joined(key)}}, "SOM_MAX_TO_TYPICAL/" + joined(key),
                   "no " + joined(key));
    }
  }
  // Die names used by the configurations. SOM dies outside this set are the likely targets of a
  // misspelt configuration name, so they alone are offered as suggestions.
  std::set<std::string> configured;
  for (const CONFIGURATION& configuration : model.configurations)
    for (const CONFIGURED_DIE& die : configuration.dies) configured.insert(die.die.name);
  std::vector<std::string> unconfigured;
  for (const std::string& die : dies)
    if (configured.count(die) == 0) unconfigured.push_back(die);
  // Several configurations can use the same die; this set limits the finding to the first place
  // that names it.
  std::set<std::string> reported;
  for (const CONFIGURATION& configuration : model.configurations) {
    for (const CONFIGURED_DIE& die : configuration.dies) {
      // The order of the two tests matters: a name enters `reported` only once it is known to have
      // no SOM data, and a failed insert means that it was reported before.
      if (dies.count(die.die.name) != 0 || !reported.insert(die.die.name).second) continue;
      findings
          .add("som.die-without-data", configuration.file->place(die.die.node, die.die.path),
               {{"die", die.die.name}}, "SOM/" + die.die.name + " in " + file.relative, "none")
          .did_you_mean = did_you_mean(die.die.name, unconfigured);
    }
  }
}

// Takes MOS_DEVICES as the list of devices that need factors, then checks the correlation factors
// against the speed grades, power models and voltages of the VID tables for the same device.
void check_mos(const FAMILY_MODEL& model, FINDINGS& findings) {
  if (model.mos == nullptr) return;
  const LOADED_FILE& file = *model.mos;
  const ITEM mos{"MOS", child_named(file.root(), "MOS"), "MOS"};
  // Without MOS support no device has MOS, and nothing is asked of its factors.
  if (child_named(mos.node, "MOS_SUPPORTED").get_stored_value().get_float() == 0.0f) return;
  const ITEM sigma = child_item(mos, "MOS_SIGMA_FACTOR");
  const ITEM correlation = child_item(mos, "MOS_CORRELATION_FACTOR");
  const ITEM devices = child_item(mos, "MOS_DEVICES");
  // A misspelt device is among the names that no MOS device has.
  const std::vector<std::string> sigma_devices = unmatched(items_of(sigma.node, sigma.path), devices.node);
  const std::vector<std::string> correlation_devices =
      unmatched(items_of(correlation.node, correlation.path), devices.node);
  for (const ITEM& device : items_of(devices.node, devices.path)) {
    // A missing sigma entry does not end the checks of this device; its correlation factors are
    // looked at independently, so one device can get both findings.
    if (!child_named(sigma.node, device.name)) {
      findings
          .add("mos.no-sigma-factors", file.place(device.node, device.path), {{"device", device.name}},
               "MOS_SIGMA_FACTOR/" + device.name, "none")
          .did_you_mean = did_you_mean(device.name, sigma_devices);
    }
    const ITEM factors = child_item(correlation, device.name);
    if (!factors.node) {
      findings
          .add("mos.no-correlation-factors", file.place(device.node, device.path), {{"device", device.name}},
               "MOS_CORRELATION_FACTOR/" + device.name, "none")
          .did_you_mean = did_you_mean(device.name, correlation_devices);
      // Without this, each VID table of the device would repeat the same gap as a missing speed
      // grade.
      continue;
    }
    // The VID tables decide which correlation factors are needed. A MOS device with no VID table
    // passes this loop without a finding; check_devices looks at that case.
    for (const VID_TABLE& table : model.vid_tables) {
      if (table.device.name != device.name) continue;
      const std::string key = table.speed_grade.name + "/" + table.power_model.name;
      const auto [deepest, found] = descend(factors, {table.speed_grade.name, table.power_model.name});
      if (!found) {
        findings.add("mos.no-correlation-for-vid", file.place(deepest.node, deepest.path),
                     {{"device", device.name}, {"key", key}},
                     deepest.path + "/" + key.substr(key.find('/') + 1), "none");
        continue;
      }
      // Both data sets must name the same voltages at this speed grade and power model. Only
      // voltages of the VID table are looked up, so an extra factor on the MOS side gives no
      // finding here.
      for (const ITEM& voltage : table.voltages) {
        if (child_named(deepest.node, voltage.name)) continue;
        findings.add("mos.no-correlation-for-voltage", file.place(deepest.node, deepest.path),
                     {{"device", device.name}, {"voltage", voltage.name}, {"key", key}},
                     "a factor " + voltage.name, "none");
      }
    }
  }
}

void check_vid(const FAMILY_MODEL& model, FINDINGS& findings) {
  if (model.vid == nullptr) return;
  const LOADED_FILE& file = *model.vid;
  for (const VID_TABLE& table : model.vid_tables) {
    // Points into the tables of `model`, which outlive this vector; the loop below must keep
    // iterating by reference, or the pointers would dangle.
    std::vector<const ITEM*> defaults;
    // A voltage counts as the default only when its scaler equals 1 exactly: 1 and 1.0 count,
    // 0.999 does not.
    for (const ITEM& voltage : table.voltages)
      if (voltage.node.get_stored_value().get_float() == 1.0f) defaults.push_back(&voltage);
    const std::string key = table.device.name + "/" + table.speed_grade.name + "/" + table.power_model.name;
    if (defaults.empty()) {
      findings.add("vid.no-default-voltage", file.place(table.node.node, table.node.path), {{"key", key}},
                   "one VID voltage with the scaler 1", "none");
    } else if (defaults.size() > 1) {
      // One finding covers the whole table, however many defaults it has. With three it stands at
      // the second, names the first two and gives "3" as what was found.
      findings.add("vid.two-default-voltages", file.place(defaults[1]->node, defaults[1]->path),
                   {{"first", defaults[0]->name}, {"second", defaults[1]->name}},
                   "one VID voltage with the scaler 1", std::to_string(defaults.size()));
    }
  }
  const ITEM itd{"ITD", child_named(file.root(), "ITD"), "ITD"};
  const UTN_DAG_NODE scalers = child_named(file.root(), "VID_SCALERS");
  const std::vector<std::string> itd_devices = unmatched(items_of(itd.node, itd.path), scalers);
  // Goes one way only: a device of VID_SCALERS must be in ITD. An ITD device without scalers is
  // not reported here and serves just as a suggestion.
  for (const ITEM& device : items_of(scalers, "VID_SCALERS")) {
    if (child_named(itd.node, device.name)) continue;
    findings
        .add("vid.no-itd", file.place(device.node, device.path), {{"device", device.name}},
             "ITD/" + device.name, "none")
        .did_you_mean = did_you_mean(device.name, itd_devices);
  }
}

// Needs the SOM data, because without any bump names each die rail would look unknown.
void check_supply_trees(const FAMILY_MODEL& model, FINDINGS& findings) {
  if (model.som == nullptr) return;
  // Pools the bumps of all dies and of both scaler tables, so a rail name is accepted when any die
  // has it, not necessarily the die that the rail feeds.
  std::set<std::string> bumps;
  for (const ITEM& die : items_of(child_named(model.som->root(), "SOM"), "SOM"))
    for (const char* section : {"SOM_SIMULATED_MAX", "SOM_CORRELATED_MAX"})
      for (const ITEM& bump : items_of(child_named(die.node, section), "")) bumps.insert(bump.name);
  const std::vector<std::string> known(bumps.begin(), bumps.end());
  for (const SUPPLY_TREE& tree : model.supply_trees) {
    for (const SUPPLY_RAIL& rail : tree.rails) {
      for (const ITEM& die_rail : rail.die_rails) {
        // A rail entry without a node has no value to read or place.
        if (!die_rail.node) continue;
        const std::string name = die_rail.node.get_stored_value().get_string();
        if (bumps.count(name) != 0) continue;
        // The misspelt name is the value, not the key, so `true` asks for the position of the
        // value.
        findings
            .add("supply.unknown-die-rail", tree.file->place(die_rail.node, die_rail.path, true),
                 {{"name", name}}, "a die bump of the SOM data", name)
            .did_you_mean = did_you_mean(name, known);
      }
    }
  }
}

// Builds one map of devices for each of the three sources, derives from them which devices lack
// which data, and then reports each gap at a source that does name the device.
void check_devices(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings) {
  // The library lists a device when the VID data, the MOS data (any of its
  // three device tables) or a supply tree name it; each says nothing of a
  // device when it cannot be read, so its findings stand alone.
  std::map<std::string, ITEM> vid;
  if (model.vid != nullptr)
    for (const ITEM& device : items_of(child_named(model.vid->root(), "VID_SCALERS"), "VID_SCALERS"))
      vid.emplace(device.name, device);
  // emplace keeps the first entry, so the order of the tables below decides where a finding
  // stands: a device in both MOS_DEVICES and MOS_SIGMA_FACTOR is placed in MOS_DEVICES.
  std::map<std::string, ITEM> mos;
  if (model.mos != nullptr) {
    const ITEM root{"MOS", child_named(model.mos->root(), "MOS"), "MOS"};
    for (const char* table : {"MOS_DEVICES", "MOS_SIGMA_FACTOR", "MOS_CORRELATION_FACTOR"}) {
      const ITEM devices = child_item(root, table);
      for (const ITEM& device : items_of(devices.node, devices.path)) mos.emplace(device.name, device);
    }
  }
  const std::string folder = files.family() + "/supply/";
  const std::string suffix = "_supply.json";
  std::map<std::string, const LOADED_FILE*> supply;
  for (const LOADED_FILE* file : files.of_kind("supply")) {
    const std::string& name = file->relative;
    // The length test comes first: it demands a device name of at least one character and keeps
    // the subtractions from wrapping around. The search for a further slash leaves out files in
    // subfolders.
    if (name.size() > folder.size() + suffix.size() && name.compare(0, folder.size(), folder) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        name.find('/', folder.size()) == std::string::npos) {
      // For family "fam", "fam/supply/abc_supply.json" has 26 characters; taking off 11 for the
      // folder and 12 for the suffix leaves the 3 of "abc". The pointer stays owned by `files`.
      supply.emplace(name.substr(folder.size(), name.size() - folder.size() - suffix.size()), file);
    }
  }
  // Where a misspelt device's match is looked for: the devices of the other side.
  std::vector<std::string> without_supply, supply_without_vid, supply_only, mos_only;
  for (const auto& [device, item] : vid)
    if (supply.count(device) == 0) without_supply.push_back(device);
  // Two lists with different uses: supply_without_vid holds the suggestions for VID devices that
  // lack a tree, while supply_only leaves out devices with MOS data, whose missing VID data is
  // already reported through mos_only.
  for (const auto& [device, file] : supply) {
    if (vid.count(device) != 0) continue;
    supply_without_vid.push_back(device);
    if (mos.count(device) == 0) supply_only.push_back(device);
  }
  for (const auto& [device, item] : mos)
    if (vid.count(device) == 0) mos_only.push_back(device);

  // A VID data set that is there but could not be read knows of no device:
  // its own findings say so, and no device is missing from it here.
  const std::string vid_file = files.family() + "/ddb_" + files.family() + "_vid_pwr.json";
  // An absent VID file counts as readable: it truly has no devices, so those known from MOS data
  // or a supply tree are reported as missing from it.
  const bool vid_readable = model.vid != nullptr || !files.exists(vid_file);
  if (vid_readable) {
    for (const std::string& device : mos_only) {
      const ITEM& item = mos.at(device);
      std::vector<std::string> others;
      for (const auto& [name, entry] : vid)
        if (mos.count(name) == 0) others.push_back(name);
      // model.mos cannot be null here, since mos_only has entries only when the MOS data filled
      // `mos`.
      findings
          .add("device.mos-without-vid", model.mos->place(item.node, item.path), {{"device", device}},
               "VID_SCALERS/" + device + " in " + vid_file, "none")
          .did_you_mean = did_you_mean(device, others);
    }
  }
  // The speed grades and power models of a device are those of its VID
  // data and of its MOS correlation factors together.
  if (model.mos != nullptr) {
    const ITEM correlation =
        child_item(ITEM{"MOS", child_named(model.mos->root(), "MOS"), "MOS"}, "MOS_CORRELATION_FACTOR");
    // Checks only from MOS to VID. When the VID data could not be read, `vid` is empty and each
    // device is skipped below, so this needs no vid_readable test.
    for (const ITEM& device : items_of(correlation.node, correlation.path)) {
      const auto in_vid = vid.find(device.name);
      if (in_vid == vid.end()) continue;  // a device without VID data, above
      for (const ITEM& speed_grade : items_of(device.node, device.path)) {
        for (const ITEM& power_model : items_of(speed_grade.node, speed_grade.path)) {
          const std::vector<std::string> key = {speed_grade.name, power_model.name};
          if (descend(in_vid->second, key).second) continue;
          findings.add("device.mos-grade-without-vid", model.mos->place(power_model.node, power_model.path),
                       {{"device", device.name}, {"key", joined(key)}},
                       "VID_SCALERS/" + device.name + "/" + joined(key) + " in " + vid_file, "none");
        }
      }
    }
  }
  if (vid_readable) {
    for (const std::string& device : supply_only) {
      const LOADED_FILE& file = *supply.at(device);
      // The gap concerns the device as a whole and no line of its tree, so the finding names just
      // the file.
      findings
          .add("device.partial-data", file.place_of_file(),
               {{"device", device}, {"known", "a supply tree"}, {"missing", "VID data"}},
               "VID_SCALERS/" + device + " in " + vid_file, "none")
          .did_you_mean = did_you_mean(device, without_supply);
    }
  }
  // Needs no vid_readable test: the list is drawn from `vid`, which is empty unless model.vid is
  // set, and that also makes the use of model.vid below valid.
  for (const std::string& device : without_supply) {
    const ITEM& item = vid.at(device);
    const std::string expected = folder + device + suffix;
    if (files.exists(expected)) continue;  // there, but not a supply tree that could be read
    findings
        .add("device.partial-data", model.vid->place(item.node, item.path),
             {{"device", device},
              {"known", mos.count(device) != 0 ? "VID and MOS data" : "VID data"},
              {"missing", "supply tree"}},
             expected, "no such file")
        .did_you_mean = did_you_mean(device, supply_without_vid);
  }
}

}  // namespace pdev_check
