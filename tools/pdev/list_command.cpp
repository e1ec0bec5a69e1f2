// pdev list: what a family holds.
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include "tools/pdev/commands.h"

namespace {

// The scope holds an entry for each name in k_scope_options, since add_list_command creates them
// all while it builds the command. That is why the code below may use at() with those names, and
// why an empty value, not a missing key, means that the option was not given.
struct LIST_OPTIONS {
  std::string what;
  std::map<std::string, std::string> scope;  // option name ("die") -> value
};

// The options that name where to list; each list takes some of them.
struct ScopeOption {
  // The name has no leading dashes. It is the key in LIST_OPTIONS::scope, the word the k_lists
  // table uses, and the option itself once "--" is put before it, so a changed name must change in
  // all of these.
  std::string name;
  std::string help;
  ValueKind kind;
};

// The order here is the order in which the options are added to the command, and in which run_list
// writes the given ones into its JSON answer.
const std::vector<ScopeOption> k_scope_options{{"config", k_config_help, ValueKind::configuration},
                                               {"die", "Die (zNumber)", ValueKind::die},
                                               {"topcell", "Topcell", ValueKind::topcell},
                                               {"molecule", "Molecule", ValueKind::molecule},
                                               {"device", "Device (product zNumber)", ValueKind::device},
                                               {"speed-grade", "Speed grade", ValueKind::speed_grade},
                                               {"power-model", "Power model", ValueKind::power_model}};

// The options a list must have and those it may have, by their k_scope_options names. check_scope
// refuses an option that is in neither.
struct LIST_KIND {
  std::string name;
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

// A new list needs a row here and a branch in run_list that fills its answer. The names in a row
// must also stand in k_scope_options, because check_scope looks the required ones up with at(),
// which throws for an unknown key. The help text, the completion and the error for a wrong name
// all take their lists from this table.
const std::vector<LIST_KIND> k_lists{
    {"families", {}, {}},
    {"configurations", {}, {}},
    {"dies", {}, {"config"}},
    {"model-types", {"die"}, {"config"}},
    {"topcells", {"die"}, {"config"}},
    {"molecules", {"die", "topcell"}, {"config"}},
    {"attributes", {"die", "topcell", "molecule"}, {"config"}},
    {"devices", {}, {}},
    {"speed-grades", {}, {"device"}},
    {"power-models", {}, {"device", "speed-grade"}},
    {"voltages", {"device", "speed-grade", "power-model"}, {}},
    {"bumps", {"die"}, {}},
    {"rails", {"device"}, {}},
    {"package-rails", {}, {"device"}},
};

// What is wrong with a list name, as the error says it; "" for a list's name.
std::string list_name_fault(const std::string& name) {
  // Gathered during the search, so that after a miss it holds the whole table for the suggestion
  // and the message.
  std::vector<std::string> names;
  for (const LIST_KIND& kind : k_lists) {
    if (kind.name == name) return "";
    names.push_back(kind.name);
  }
  const std::optional<std::string> closest = pdev::closest_match(name, names);
  return "there is no list '" + name + "'" + (closest ? "; did you mean " + *closest + "?" : "") +
         " (lists: " + joined(names) + ")";
}

// The reference points into the constant table, so it stays valid for the whole run. The check on
// the argument uses the same list_name_fault, so an unknown name is normally reported while the
// line is parsed and the throw here is a second guard.
const LIST_KIND& list_kind(const std::string& name) {
  for (const LIST_KIND& kind : k_lists) {
    if (kind.name == name) return kind;
  }
  throw USAGE_ERROR("list: " + list_name_fault(name));
}

// The scope the options give, checked against what the list takes.
void check_scope(const LIST_KIND& kind, const LIST_OPTIONS& options) {
  // All missing options go into one error: "pdev list molecules" alone gives "list molecules needs
  // --die and --topcell".
  std::vector<std::string> missing;
  for (const std::string& name : kind.required) {
    if (options.scope.at(name).empty()) missing.push_back("--" + name);
  }
  if (!missing.empty()) throw USAGE_ERROR("list " + kind.name + " needs " + joined(missing, " and "));
  // Only the first option that does not belong is named. The map is sorted by key, so "list
  // devices" with both --topcell and --die reports --die, whatever their order on the line.
  for (const auto& [name, value] : options.scope) {
    if (value.empty()) continue;
    const bool taken = std::find(kind.required.begin(), kind.required.end(), name) != kind.required.end() ||
                       std::find(kind.optional.begin(), kind.optional.end(), name) != kind.optional.end();
    if (!taken) throw USAGE_ERROR("list " + kind.name + " takes no --" + name);
  }
}

void print_names(const std::vector<std::string>& names) {
  for (const std::string& name : names) std::cout << name << '\n';
}

// The dies of a model configuration, each with its model IDs, topcells and bumps.
nlohmann::ordered_json overview_dies(const pdev::Family& family, const std::string& config) {
  // Made an array from the start, so that a configuration without dies gives [] and not null.
  nlohmann::ordered_json dies = nlohmann::ordered_json::array();
  for (const std::string& die : family.dies(config)) {
    std::vector<std::string> bumps;
    try {
      bumps = family.bumps(die);
    } catch (const pdev::InputError&) {
      // A die without SOM data has no bumps.
    }
    dies.push_back({{"name", die},
                    {"model_ids", family.model_ids(die, config)},
                    {"topcells", family.topcells(die, config)},
                    {"bumps", bumps}});
  }
  return dies;
}

// Gathers everything into one JSON value first, then prints that value or lays it out as text, so
// both forms show the same data. As nothing is written until the last question is answered, an
// error on the way leaves no half overview on stdout.
int run_overview(const GLOBAL_OPTIONS& global, const LIST_OPTIONS& options) {
  for (const auto& [name, value] : options.scope) {
    // Only --config can narrow the overview; the other scope options need a list name.
    if (!value.empty() && name != "config") throw USAGE_ERROR("list without a list name takes no --" + name);
  }
  const pdev::Family& family = tool_family(global);
  // Every configuration, or the one --config names (checked as every
  // question checks it).
  const std::string& given = options.scope.at("config");
  const std::vector<std::string> configurations =
      given.empty() ? family.configurations() : std::vector<std::string>{given};
  const std::string default_configuration = family.default_configuration();
  nlohmann::ordered_json out;
  out["family"] = family.name();
  out["database"] = family.database_root();
  // No default configuration is written as null, so a reader need not treat an empty name as a
  // special case.
  out["default_configuration"] = default_configuration.empty()
                                     ? nlohmann::ordered_json()
                                     : nlohmann::ordered_json(default_configuration);
  out["configurations"] = nlohmann::ordered_json::array();
  for (const std::string& config : configurations)
    out["configurations"].push_back({{"name", config}, {"dies", overview_dies(family, config)}});
  out["devices"] = nlohmann::ordered_json::array();
  // --config does not narrow this part: devices, grades, power models and package rails are asked
  // for without a configuration.
  for (const std::string& device : family.devices()) {
    std::vector<std::string> rails;
    try {
      rails = family.supply_rails(device);
    } catch (const pdev::InputError&) {
      // A device without a supply tree has no supply rails.
    }
    out["devices"].push_back({{"name", device},
                              {"speed_grades", family.speed_grades(device)},
                              {"mos_available", family.mos_available(device)},
                              {"supply_rails", rails}});
  }
  out["speed_grades"] = family.speed_grades();
  out["power_models"] = family.power_models();
  out["package_rails"] = family.package_rails();
  if (global.json) {
    print_json(out);
    return k_exit_ok;
  }
  // The text below goes out through both std::cout and printf. The lines keep their order because
  // the two are synchronized by default; turning that off would mix them up.
  std::cout << "family " << family.name() << " in " << family.database_root() << "\n\n";
  // The JSON arrays passed below convert to a vector of strings at the call. Labels of nested rows
  // carry their own indent inside the 16 columns, so every value starts after 2 + 16 + 1 = 19
  // characters.
  const auto row = [](const std::string& label, const std::vector<std::string>& names) {
    std::printf("  %-16s %s\n", label.c_str(), joined(names).c_str());
  };
  // Asks the family again instead of using the gathered value: with --config that holds one
  // configuration, while this row still names them all.
  row("configurations", family.configurations());
  std::printf("  %-16s %s\n", "default",
              default_configuration.empty() ? "none (questions name one with --config)"
                                            : default_configuration.c_str());
  row("speed grades", out["speed_grades"]);
  row("power models", out["power_models"]);
  row("package rails", out["package_rails"]);
  for (const auto& config : out["configurations"]) {
    const std::string name = config["name"].get<std::string>();
    std::cout << "\n  configuration " << name << (name == default_configuration ? " (default)" : "") << '\n';
    for (const auto& die : config["dies"]) {
      std::string ids;
      // Builds "type id" pairs parted by commas; the comma is put before each pair but the first.
      for (const auto& [type, id] : die["model_ids"].items())
        ids += (ids.empty() ? "" : ", ") + type + " " + id.get<std::string>();
      // The widths keep the column of row(): "    die " is 8 characters, plus 10 for the name and
      // a space, which makes 19. The device line further down gets there with 9 + 9 + 1.
      std::printf("    die %-10s %s\n", die["name"].get<std::string>().c_str(), ids.c_str());
      row("    topcells", die["topcells"]);
      if (!die["bumps"].empty()) row("    bumps", die["bumps"]);
    }
  }
  std::cout << '\n';
  for (const auto& device : out["devices"]) {
    std::printf("  device %-9s MOS %s\n", device["name"].get<std::string>().c_str(),
                device["mos_available"].get<bool>() ? "available" : "not available");
    row("  speed grades", device["speed_grades"]);
    if (!device["supply_rails"].empty()) row("  supply rails", device["supply_rails"]);
  }
  return k_exit_ok;
}

// The name and the scope are checked before the family is asked for, so a wrong combination of
// options is reported without reading the family. The lists of plain names share the end of the
// function; attributes and voltages have another shape and return on their own.
int run_list(const GLOBAL_OPTIONS& global, const LIST_OPTIONS& options) {
  if (options.what.empty()) return run_overview(global, options);
  const LIST_KIND& kind = list_kind(options.what);
  check_scope(kind, options);
  const auto& s = options.scope;
  nlohmann::ordered_json out{{"list", kind.name}};
  // Repeats the given options in the JSON answer, so that it says what it is about. "speed-grade"
  // becomes the field speed_grade, and "config" is spelled out as configuration.
  for (const ScopeOption& option : k_scope_options) {
    const std::string& name = option.name;
    const std::string& value = s.at(name);
    if (value.empty()) continue;
    std::string field = name == "config" ? "configuration" : name;
    std::replace(field.begin(), field.end(), '-', '_');
    out[field] = value;
  }
  if (kind.name == "attributes") {
    const auto attributes =
        tool_family(global).attributes(s.at("die"), s.at("topcell"), s.at("molecule"), s.at("config"));
    out["attributes"] = attributes;
    if (global.json) {
      print_json(out);
    } else {
      for (const auto& [attribute, values] : attributes)
        std::cout << attribute << ": " << joined(values) << '\n';
    }
    return k_exit_ok;
  }
  if (kind.name == "voltages") {
    const std::vector<int> voltages =
        tool_family(global).vid_voltages(s.at("device"), s.at("speed-grade"), s.at("power-model"));
    out["voltages_mv"] = voltages;
    if (global.json) {
      print_json(out);
    } else {
      for (int voltage : voltages) std::cout << voltage << '\n';
    }
    return k_exit_ok;
  }
  std::vector<std::string> names;
  if (kind.name == "families") {
    // Needs the database only, so the families can be listed even when the one named by --family
    // cannot be opened.
    names = tool_database(global).families();
  } else {
    const pdev::Family& family = tool_family(global);
    // Names in k_lists are unique, so at most one of these lines applies. A list without a line
    // here would print nothing and still succeed. Optional scope that was not given is passed on
    // as an empty string.
    if (kind.name == "configurations") names = family.configurations();
    if (kind.name == "dies") names = family.dies(s.at("config"));
    if (kind.name == "model-types") names = family.model_types(s.at("die"), s.at("config"));
    if (kind.name == "topcells") names = family.topcells(s.at("die"), s.at("config"));
    if (kind.name == "molecules") names = family.molecules(s.at("die"), s.at("topcell"), s.at("config"));
    if (kind.name == "devices") names = family.devices();
    if (kind.name == "speed-grades") names = family.speed_grades(s.at("device"));
    if (kind.name == "power-models") names = family.power_models(s.at("device"), s.at("speed-grade"));
    if (kind.name == "bumps") names = family.bumps(s.at("die"));
    if (kind.name == "rails") names = family.supply_rails(s.at("device"));
    if (kind.name == "package-rails") names = family.package_rails(s.at("device"));
  }
  out["names"] = names;
  if (global.json) {
    print_json(out);
  } else {
    print_names(names);
  }
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_list_command(CLI::App& app, const COMMAND_BUILD& build) {
  // Shared with the runner, because CLI11 writes into these fields when it parses, after this
  // function has returned.
  auto options = std::make_shared<LIST_OPTIONS>();
  std::vector<std::string> lists;
  for (const LIST_KIND& kind : k_lists) lists.push_back(kind.name);
  CLI::App* command = build.add(app, "list", "What a family holds: an overview, or the names of one list");
  if (!build.full(command)) return {};
  // Checked as the line is read, so that a list name that is none stands
  // before any word after it in what is reported.
  complete_choices(command->add_option("what", options->what, "The list: " + joined(lists)), lists)
      ->check(CLI::Validator([](std::string& name) { return list_name_fault(name); }, ""));
  // The [] creates the scope entry and gives CLI11 a reference to its value. Such references stay
  // valid while further entries are added because std::map does not move its elements; a container
  // that does would leave earlier options writing to freed memory.
  for (const ScopeOption& option : k_scope_options)
    complete_as(command->add_option("--" + option.name, options->scope[option.name], option.help),
                option.kind);
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_list(global, *options);
  };
}
