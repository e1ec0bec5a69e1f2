// Every rule of `pdev check` with its message. docs/data-format.md lists this
// table (a test keeps the two equal).
#include <algorithm>
#include <map>
#include <stdexcept>

#include "tools/pdev/check/finding.h"

namespace pdev_check {
namespace {

// These short names keep the table readable. Severity belongs to the rule: FINDINGS::add copies it
// from here, so the code that reports a finding does not choose it.
constexpr SEVERITY E = SEVERITY::ERROR;
constexpr SEVERITY W = SEVERITY::WARNING;

// One row per rule: its id, its severity, its message and a sentence saying what sound data look
// like. Ids are matched exactly and the first row with an id wins, so an id must stay unique. A
// name in braces must be spelled like the key that the reporting code passes to FINDINGS::add; a
// name without such a key stays in the message, braces included. The vector is filled during
// static initialization, so static objects of other source files must not depend on it while they
// are built.
const std::vector<RULE> k_rules = {
    // Files.
    {"syntax", E, "the file is not valid data: {cause}",
     "Every file is one JSON object of the database's mapping (see JSON mapping)."},
    {"file.unreadable", E, "the file cannot be read: {cause}", "Every file of the database can be read."},
    {"folder.unlistable", E, "the folder cannot be listed: {cause}",
     "Every folder of the family can be listed (its files are otherwise never seen)."},
    {"file.missing", E, "the database has no {what}",
     "hier_categories.json, the SOM and MOS data sets and at least one model configuration exist."},
    {"file.unknown", W, "{file} is of no known kind: nothing reads it",
     "Every JSON file of the family is one of the kinds above (a misnamed file is never read)."},
    {"database.open", E, "the database cannot be opened: {cause}",
     "keys.json and hier_categories.json are accepted when the database is opened."},
    // Shapes (the JSON Schema files say the same).
    {"shape.type", E, "{title} must be {type}",
     "A member is a branch or a leaf of the type its kind requires."},
    {"shape.unknown-member", E, "unknown member {name} in {title}",
     "Only the members the format names are allowed."},
    {"shape.missing-member", E, "{name} is missing from {title}", "Required members are present."},
    {"shape.forbidden-member", E, "{name} is not allowed in {title}: {why}",
     "Some names are refused in places."},
    {"shape.name", E, "{name} is not a valid name for {what}",
     "Names that stand for numbers or files follow their pattern (<millivolts>MV, data names)."},
    {"shape.range", E, "{title} must be {bound}", "Numbers lie in their range (scalers and factors > 0)."},
    {"shape.value", E, "{title} must be {values}",
     "Switches are 0 or 1; pins are integers; -1 means \"not set\"."},
    {"shape.text", E, "{title} must be {what}",
     "Texts are not empty, and names of files follow their pattern."},
    {"shape.too-few", E, "too few members in {title}: at least {count}",
     "Tables list at least the members they need."},
    {"shape.too-many", E, "too many members in {title}: at most {count}",
     "An attribute tree or instance tree has one top."},
    {"shape.exactly-one", E, "{title} must have exactly one of {names}",
     "A power-management rail has either a micro tree or instance trees."},
    // Model configurations.
    {"model.die-lists-itself", E, "die {die} does not list its own model IDs under its own name",
     "Each die of a configuration lists itself, with CATEGORY_MODEL_TYPE."},
    {"model.die-entry-is-topcell", E,
     "the die's own member {die} lists a topcell's models, not its model IDs",
     "The member named like the die holds the die's model IDs."},
    {"model.topcell-has-model-ids", E, "{name} lists model IDs, but only the die's own member {die} does",
     "Every other member of a die is a topcell with STATIC_MODEL, DYNAMIC_MODEL and SUPPLY_MAP."},
    {"model.no-category-data", E, "die {die} has no category data {model_id}: {file} does not exist",
     "The category model ID of every die names an existing category data file."},
    // The default configuration.
    {"model.default-unknown", E,
     "the default configuration {name} is not a model configuration of the family",
     "The default configuration file names one of the family's model configurations."},
    {"model.no-default", W,
     "the family has several model configurations ({configurations}) and names no default: every question "
     "must name one",
     "A family with several model configurations names its default in micro/default_configuration.json."},
    {"model.topcell-not-configured", E,
     "the category data of die {die} list molecules of topcell {topcell}, which the model configuration "
     "{configuration} lacks",
     "Every topcell a die's category data list molecules for is a topcell of the die in each model "
     "configuration that uses them (pdev list offers it, and its model names are asked for)."},
    {"model.topcell-without-molecules", W,
     "topcell {topcell} of die {die} has no molecules in the category data {file}",
     "Every topcell of a die in a model configuration has molecules in the die's category data (a warning: "
     "a topcell may be configured before its category data are written)."},
    // Category data.
    {"category.unknown-name", E, "{what} {name} is not in hier_categories.json",
     "Every category and molecule a die model names is a category of hier_categories.json."},
    {"category.root-without-definition", E, "root category {name} has no definition under CATEGORY_HIERARCHY",
     "Every root category is defined."},
    {"category.child-without-definition", E,
     "child category {name} of {parent} has no definition under CATEGORY_HIERARCHY",
     "Every child category is defined."},
    {"category.under-itself", E, "{name} is listed under itself", "The hierarchy has no cycle."},
    {"category.root-is-child", E, "root category {name} is also listed under {parent}",
     "A root category is no other category's child."},
    {"category.two-parents", E,
     "{name} is listed under {first} and under {second}; a category has one parent",
     "Every category has one parent within a die model."},
    {"category.too-deep", E,
     "{name} lies at level {level} of the hierarchy; a hierarchy has at most {limit} levels",
     "A hierarchy is at most 256 categories deep, a root category at level 1 (the category tree of a die "
     "model, as pdev tree gives it, nests a level per category)."},
    {"category.unused-file", W, "no model configuration uses {file}",
     "Every category data file belongs to a die of some model configuration (others are never read)."},
    {"category.unreached", W, "no root category reaches the definition of {name}",
     "Every definition is reached from a root (others are never read)."},
    {"category.molecules-and-children", E, "{name} lists both molecules and child categories",
     "A category lists either child categories or molecules."},
    {"category.not-under-default", E, "the molecules of {topcell} under {name} lie under no default category",
     "Molecules lie under a default category: the category itself or one above it."},
    {"category.coverage", E,
     "under {scope}, {covered} is covered by default categories but {uncovered} is not: either every branch "
     "or none is",
     "Under a default category (or a root) either every branch is covered by default categories or none is."},
    {"category.molecule-twice", E,
     "molecule {molecule} of topcell {topcell} is listed under {first} and again under "
     "{second}",
     "A molecule is listed once per topcell, unless every listing depends on attributes."},
    {"category.attributes-differ", E,
     "the combinations of molecule {molecule} of topcell {topcell} use different attributes ({these} and "
     "{those})",
     "All attribute combinations of a molecule use the same attributes, so that every one can be asked for."},
    {"category.combination-twice", E,
     "molecule {molecule} of topcell {topcell} lists the combination {combination} under {first} and again "
     "under "
     "{second}",
     "An attribute combination of a molecule is listed once."},
    {"category.attribute-twice", E, "attribute {attribute} appears twice on one path of molecule {molecule}",
     "An attribute appears once in a combination."},
    {"category.molecule-is-category", E, "molecule {name} has the name of a category of the family",
     "Molecules and categories have distinct names."},
    {"category.parents-differ", E, "{name} has {parent} here but {other} in {file}",
     "A category has the same parent (or none, as a root) in every die model of the family."},
    {"category.defaults-differ", E, "{name} is a default category in {file} but not here",
     "A category is a default category in every die model that has it, or in none."},
    {"category.kinds-differ", E, "{name} lists {these} here but {those} in {file}",
     "A category lists child categories in every die model, or molecules in every die model."},
    // SOM data.
    {"som.missing-scaler", E, "{section} of die {die} has no scaler for {key}, which {other} has",
     "Simulated and correlated MAX scalers cover the same bumps, speed grades and power models."},
    {"som.missing-max-to-typical", E, "die {die} has no Max to Typical scaler for {key}",
     "Every speed grade and power model of a die's scalers has its Max to Typical scaler."},
    {"som.die-without-data", W, "die {die} has no SOM data",
     "Every die of a model configuration has SOM data."},
    // MOS data.
    {"mos.no-sigma-factors", E, "MOS device {device} has no sigma factors",
     "Every device that can have MOS has sigma factors."},
    {"mos.no-correlation-factors", E, "MOS device {device} has no correlation factors",
     "Every device that can have MOS has correlation factors."},
    {"mos.no-correlation-for-vid", E,
     "MOS device {device} has no correlation factors for {key}, which its VID "
     "data has",
     "A MOS device has correlation factors for every speed grade and power model of its VID data."},
    {"mos.no-correlation-for-voltage", E,
     "MOS device {device} has no correlation factor for {voltage} at {key}, a VID voltage of its VID data",
     "... and for every VID voltage of them."},
    // VID data.
    {"vid.no-default-voltage", E, "no VID voltage of {key} has the scaler 1",
     "Exactly one VID voltage of a device, speed grade and power model has the scaler 1 (the default)."},
    {"vid.two-default-voltages", E, "{first} and {second} both have the scaler 1", "... and only one."},
    {"vid.no-itd", E, "VID device {device} has no ITD data", "Every VID device has its ITD parameters."},
    {"vid.itd-reaches-next", E,
     "at {temperature} degrees C the ITD boost raises {voltage} to {boosted} mV, not below the next VID "
     "voltage "
     "{next}",
     "Down to the lowest operating temperature the boost keeps every VID voltage below the next one."},
    {"vid.itd-out-of-range", E, "the ITD boost of {voltage} at {temperature} degrees C is out of range",
     "The boost of every VID voltage can be worked out."},
    // Devices.
    {"device.mos-without-vid", E, "device {device} has MOS data but no VID data",
     "A device of the MOS data set (MOS_DEVICES or its factors) has VID data: the speed grades of its MOS "
     "factors are offered for the VID questions, and its MOS savings need its VID table."},
    {"device.mos-grade-without-vid", E,
     "device {device} has MOS correlation factors for {key}, which its VID data lack",
     "Every speed grade and power model of a device's MOS correlation factors has its VID table (both are "
     "offered as the device's for the VID questions)."},
    {"device.partial-data", W, "device {device} has {known} but no {missing}",
     "Every device has VID data and a supply tree (a warning: a device in preparation may have one before "
     "the other)."},
    // Supply trees.
    {"supply.unknown-die-rail", E, "die rail {name} is no die bump of the SOM data",
     "A micro tree's DIE_RAIL names a die bump of the SOM data set."},
    // The library itself.
    {"gap", E, "the library stopped on data that passed every check, asked for {question}: {text}",
     "A gap of the checks: the data passed, but a question stopped. Please report it."},
};

}  // namespace

// Tests for ERROR alone, so whatever else the enum holds reads as a warning; a third severity
// would need its own case here.
const char* severity_name(SEVERITY severity) { return severity == SEVERITY::ERROR ? "error" : "warning"; }

const std::vector<RULE>& rules() { return k_rules; }

// Searches the table from the top. The returned reference points into k_rules, so it stays valid
// while the program runs.
const RULE& rule(std::string_view id) {
  for (const RULE& candidate : k_rules)
    if (id == candidate.id) return candidate;
  // An unknown id is a mistake in the checking code, not in the data, hence an exception instead
  // of a finding. If a rule is renamed in the table but not where it is reported, that shows only
  // when the reporting code runs.
  throw std::logic_error("pdev check: no rule " + std::string(id));
}

// Builds the message in one pass from left to right. A placeholder whose name is among the
// arguments is replaced by its value, and the value goes straight to the output without being
// scanned again, so a data name that itself contains braces is shown as it is. With the text of
// category.under-itself, the name CORE gives "CORE is listed under itself".
std::string fill_message(const char* text, MESSAGE_ARGUMENTS arguments) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '{') {
      // The test for the terminating zero keeps the scan inside the text when a brace is never
      // closed.
      const char* close = p + 1;
      while (*close != '\0' && *close != '}') ++close;
      // The name without its braces: for {die}, close is p + 4 and the length is 4 - 1 = 3.
      const std::string_view name(p + 1, static_cast<std::size_t>(close - p - 1));
      bool replaced = false;
      for (const auto& [key, value] : arguments) {
        if (name == key) {
          out += value;
          replaced = true;
          break;
        }
      }
      if (replaced && *close == '}') {
        // Stand on the closing brace; the ++p of the loop then steps past it. Going one further
        // here would swallow the character after the placeholder.
        p = close;
        continue;
      }
    }
    // Ordinary characters come here, and so does a brace whose name matches no argument. Then only
    // the brace is copied now and the next rounds copy the name, so a forgotten argument shows up
    // in the message as its placeholder.
    out += *p;
  }
  return out;
}

// Records one breach of a rule and returns the stored finding, so that the caller can still add to
// it, as the shape validator does with did_you_mean. The reference points into m_findings: a later
// add or append may move the elements, so finish with it before then.
FINDING& FINDINGS::add(std::string_view id, const PLACE& place, MESSAGE_ARGUMENTS arguments,
                       std::string expected, std::string found) {
  // Looked up first, so that an unknown id throws before m_findings has changed.
  const RULE& broken = rule(id);
  FINDING finding;
  finding.file = place.file;
  finding.line = place.line;
  finding.column = place.column;
  finding.path = place.path;
  finding.severity = broken.severity;
  finding.rule = broken.id;
  finding.message = fill_message(broken.message, arguments);
  finding.expected = std::move(expected);
  finding.found = std::move(found);
  m_findings.push_back(std::move(finding));
  return m_findings.back();
}

// Returns a sorted copy and leaves m_findings in the order of recording. Findings without a file
// come first, then the order is by file as listed in `files`, by line and by column.
std::vector<FINDING> FINDINGS::sorted(const std::vector<std::string>& files) const {
  std::map<std::string, std::size_t> file_order;
  // A file's rank is the size of the map before it is inserted. emplace leaves an existing key
  // alone, so a file listed twice keeps its first rank: a, b, a, c gives a 0, b 1 and c 2.
  for (const std::string& file : files) file_order.emplace(file, file_order.size());
  // Files that have findings but are not in the list rank after it, in the order of their first
  // finding. This pass also makes sure that every finding has a rank, without which file_order.at
  // below would throw.
  for (const FINDING& finding : m_findings) file_order.emplace(finding.file, file_order.size());
  std::vector<FINDING> out = m_findings;
  // The sort must be stable: findings at the same file, line and column compare equal and keep the
  // order in which they were recorded.
  std::stable_sort(out.begin(), out.end(), [&](const FINDING& a, const FINDING& b) {
    // The empty name needs a test of its own, because the map ranks it like any other name and,
    // when it is not in the list, behind all the listed files.
    const bool a_whole = a.file.empty(), b_whole = b.file.empty();
    if (a_whole != b_whole) return a_whole;
    const std::size_t fa = file_order.at(a.file), fb = file_order.at(b.file);
    if (fa != fb) return fa < fb;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  return out;
}

// Warnings do not count, and the strict option of the reports plays no part here. Without findings
// the result is false.
bool FINDINGS::has_errors() const {
  return std::any_of(m_findings.begin(), m_findings.end(),
                     [](const FINDING& finding) { return finding.severity == SEVERITY::ERROR; });
}

// Tells whether a file has an error from a group of rules, going by the start of the rule id: the
// prefix "shape." covers shape.type and shape.range but not supply.unknown-die-rail. An empty
// prefix accepts an error of whatever rule. The file must be spelled exactly as in the PLACE the
// finding was recorded with.
bool FINDINGS::has_in_file(const std::string& file, std::string_view prefix) const {
  return std::any_of(m_findings.begin(), m_findings.end(), [&](const FINDING& finding) {
    // substr stops at the end of the id, so an id shorter than the prefix, such as gap, compares
    // unequal instead of failing.
    return finding.file == file && finding.severity == SEVERITY::ERROR &&
           std::string_view(finding.rule).substr(0, prefix.size()) == prefix;
  });
}

// Copies the findings to the end in their order, without looking for duplicates. The argument must
// not be m_findings itself, because a vector cannot insert a range of its own elements.
void FINDINGS::append(const std::vector<FINDING>& findings) {
  m_findings.insert(m_findings.end(), findings.begin(), findings.end());
}

}  // namespace pdev_check
