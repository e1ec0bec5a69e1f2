// The description of the shape of a database file: for every member its
// name or name pattern, whether it is a branch or a leaf, text or number,
// its range, whether it is required, and what it means.
//
// These tables are the one description of the database format: `pdev check`
// enforces them (shape_validator.h) and the JSON Schema files in data/schema
// are generated from them (schema_writer.h). Every constraint here therefore
// has a draft-07 JSON Schema form; rules that JSON Schema cannot state (one
// member naming another, rules across files) are the check's other rules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdev_check {

// What a member name that no shape lists by name may look like.
struct NAME_RULE {
  // The ECMAScript regular expression of the rule, for the generated JSON
  // Schema only: names are matched by `accepts`, which holds to the same
  // rule in one pass over the name, so that no name, however long, costs
  // more than its length (a regex matcher may recurse per character).
  std::string pattern;
  bool (*accepts)(std::string_view name) = nullptr;
  std::string description;  // for people: "<millivolts>MV, such as 850MV"
  // A corrected name for one that does not match ("850mv" -> "850MV"), or ""
  // when none can be guessed.
  std::string (*suggest)(const std::string& name) = nullptr;
};

// The JSON type of a node. A LEAF is a number or a text whose value is not
// read. An INTEGER is a number written without fraction or exponent.
enum class NODE_TYPE { OBJECT, NUMBER, INTEGER, TEXT, LEAF, BOOLEAN };

struct SHAPE;

// A member that a shape lists by name.
struct MEMBER {
  std::string name;
  const SHAPE* shape = nullptr;  // null: the member is never allowed here
  bool required = false;
  std::string forbidden_why;  // for a member that is never allowed: why
};

// The shape of one node. Built once by the file-kind tables, never changed
// afterwards; shapes refer to each other by pointer (some are recursive).
struct SHAPE {
  std::string id;       // unique; the definition name in the generated schema
  std::string title;    // what the node is, as messages name it: "a SOM scaler"
  std::string meaning;  // one sentence for the schema's description and the docs
  NODE_TYPE type = NODE_TYPE::OBJECT;

  // Numbers.
  std::optional<double> minimum;            // value >= minimum
  std::optional<double> exclusive_minimum;  // value > exclusive_minimum
  std::optional<double> maximum;            // value <= maximum
  std::optional<double> exclusive_maximum;  // value < exclusive_maximum
  std::vector<double> allowed_values;       // when not empty, the value is one of these
  std::optional<double> not_value;          // the value must not be this one
  std::string not_value_why;                // why ("-1 means \"not set\"")

  // Texts.
  const NAME_RULE* text_rule = nullptr;  // the whole text must match
  bool non_empty = false;

  // Objects.
  std::vector<MEMBER> members;             // listed by name, in documentation order
  const SHAPE* others = nullptr;           // shape of members not listed; null: none allowed
  const NAME_RULE* other_names = nullptr;  // names such members may have; null: any name
  std::string others_title;                // what such a member stands for: "a die"
  std::size_t min_members = 0;
  std::optional<std::size_t> max_members;
  bool exactly_one_member = false;  // exactly one of the listed members, nothing else

  // Alternatives: the node is sound when it has the shape of one of them.
  // `pick` names the alternative whose findings are shown when none fits.
  std::vector<const SHAPE*> any_of;
  enum class PICK { BY_TYPE, BY_LEAF_MEMBERS } pick = PICK::BY_TYPE;
};

// One kind of file of a device database.
struct FILE_KIND {
  std::string id;     // "som"; the schema file is <id>.schema.json
  std::string title;  // "SOM data set"
  std::string glob;   // path from the database root; '*' matches within one folder name
  const SHAPE* root = nullptr;
  bool booleans = false;       // true and false are allowed (tool input files only)
  bool schema_member = false;  // an optional top-level "$schema" member is allowed
};

// Every kind of file the check knows, in the order a database lists them.
const std::vector<FILE_KIND>& file_kinds();

// The kind of the file at `relative` (a path from the database root, '/'
// separated) in family `family`, or null when it is of no known kind.
const FILE_KIND* file_kind_of(const std::string& relative, const std::string& family);

// Whether `name` matches a name rule, and a glob (as in FILE_KIND::glob).
bool matches(const NAME_RULE& rule, const std::string& name);
bool glob_matches(const std::string& glob, const std::string& path);

// The name rules that other parts of the check refer to.
const NAME_RULE& data_name_rule();           // a folder or file name part of the database
const NAME_RULE& voltage_name_rule();        // a VID voltage: <millivolts>MV
std::vector<const NAME_RULE*> name_rules();  // every name rule of the tables

}  // namespace pdev_check
