/*
 * Generates a JSON Schema for each file kind and the reference section of the format document from
 * the same tables the check uses. SCHEMA_BUILDER starts at the root shape of a kind and writes a
 * $ref wherever a shape uses another one; the shapes so named are queued and described afterwards
 * under definitions. The reference section is put together from file_kinds() and rules(), between
 * two marker lines by which the caller finds the old section.
 */
#include "tools/pdev/check/schema_writer.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "tools/pdev/check/finding.h"
#include "tools/pdev/check/shape.h"

namespace pdev_check {
namespace {

using JSON = nlohmann::ordered_json;

// Whole numbers are written as integers, so a bound of 2.0 shows as 2 while 0.5 stays 0.5. Below
// 1e15 the cast to long long is exact.
JSON number(double value) {
  if (std::floor(value) == value && std::fabs(value) < 1e15) return JSON(static_cast<long long>(value));
  return JSON(value);
}

JSON reference(const SHAPE& shape) { return JSON{{"$ref", "#/definitions/" + shape.id}}; }

// Shapes may refer to each other or to themselves: a reference is written in place of the shape's
// content, and an id is queued only once, so the work ends. Ids must therefore be distinct within
// a kind, or the second shape would get the first one's definition.
class SCHEMA_BUILDER {
 public:
  explicit SCHEMA_BUILDER(const FILE_KIND& kind) : m_kind(kind) {}

  JSON build() {
    JSON schema;
    schema["$schema"] = "http://json-schema.org/draft-07/schema#";
    schema["title"] = m_kind.title;
    JSON body = describe(*m_kind.root);
    // The root shape has a title of its own, which would replace the title of the file kind in the
    // copy below.
    body.erase("title");
    for (auto& [key, value] : body.items()) schema[key] = value;
    // Definitions, in the order they are first referred to.
    JSON definitions = JSON::object();
    // Describing a shape can append to m_pending, so the loop goes by index and reads the size
    // anew each round; iterators would become invalid.
    for (std::size_t i = 0; i < m_pending.size(); ++i)
      definitions[m_pending[i]->id] = describe(*m_pending[i]);
    if (!definitions.empty()) schema["definitions"] = definitions;
    return schema;
  }

 private:
  JSON refer(const SHAPE& shape) {
    if (m_seen.insert(shape.id).second) m_pending.push_back(&shape);
    return reference(shape);
  }

  JSON describe(const SHAPE& shape) {
    JSON out;
    out["title"] = shape.title;
    out["description"] = shape.meaning;
    // A shape with alternatives is described by them alone; its own type and limits are not
    // written.
    if (!shape.any_of.empty()) {
      JSON alternatives = JSON::array();
      for (const SHAPE* alternative : shape.any_of) alternatives.push_back(refer(*alternative));
      out["anyOf"] = alternatives;
      return out;
    }
    switch (shape.type) {
      case NODE_TYPE::OBJECT:
        describe_object(shape, out);
        break;
      case NODE_TYPE::NUMBER:
      case NODE_TYPE::INTEGER:
        out["type"] = shape.type == NODE_TYPE::NUMBER ? "number" : "integer";
        if (shape.minimum) out["minimum"] = number(*shape.minimum);
        if (shape.exclusive_minimum) out["exclusiveMinimum"] = number(*shape.exclusive_minimum);
        if (shape.maximum) out["maximum"] = number(*shape.maximum);
        if (shape.exclusive_maximum) out["exclusiveMaximum"] = number(*shape.exclusive_maximum);
        if (!shape.allowed_values.empty()) {
          JSON values = JSON::array();
          for (double value : shape.allowed_values) values.push_back(number(value));
          out["enum"] = values;
        }
        // Excludes a single number from an otherwise allowed range.
        if (shape.not_value) out["not"] = JSON{{"const", number(*shape.not_value)}};
        break;
      case NODE_TYPE::TEXT:
        out["type"] = "string";
        if (shape.non_empty) out["minLength"] = 1;
        if (shape.text_rule != nullptr) out["pattern"] = shape.text_rule->pattern;
        break;
      case NODE_TYPE::LEAF:
        out["type"] = JSON::array({"string", "number"});
        break;
      case NODE_TYPE::BOOLEAN:
        out["type"] = "boolean";
        break;
    }
    return out;
  }

  void describe_object(const SHAPE& shape, JSON& out) {
    out["type"] = "object";
    JSON properties = JSON::object();
    JSON required = JSON::array();
    for (const MEMBER& member : shape.members) {
      // A member without a shape is a forbidden name. The schema false rejects it even where the
      // shape for other names would accept it.
      properties[member.name] = member.shape != nullptr ? refer(*member.shape) : JSON(false);
      if (member.required) required.push_back(member.name);
    }
    if (!properties.empty()) out["properties"] = properties;
    if (!required.empty()) out["required"] = required;
    // With a name pattern, a member that is neither listed nor matched is refused. Without a
    // pattern, any other name is accepted if its value fits the shape.
    if (shape.others != nullptr && shape.other_names != nullptr) {
      out["patternProperties"] = JSON{{shape.other_names->pattern, refer(*shape.others)}};
      out["additionalProperties"] = false;
    } else if (shape.others != nullptr) {
      out["additionalProperties"] = refer(*shape.others);
    } else {
      out["additionalProperties"] = false;
    }
    std::size_t min_members = shape.min_members;
    std::optional<std::size_t> max_members = shape.max_members;
    // Overrides the separate limits, so the object needs one member and may not have two.
    if (shape.exactly_one_member) {
      min_members = 1;
      max_members = 1;
    }
    if (min_members > 0) out["minProperties"] = min_members;
    if (max_members) out["maxProperties"] = *max_members;
  }

  // A reference, not a copy: the kind and its shapes must outlive the builder.
  const FILE_KIND& m_kind;
  std::set<std::string> m_seen;
  std::vector<const SHAPE*> m_pending;
};

// A bar would end the table cell, and a word in angle brackets, as in the shape.name rule, would
// be taken for an HTML tag and vanish from the page.
std::string escape_cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

// The keys are file names without a folder; the caller chooses where they go. Kind ids must be
// distinct, or one schema would overwrite another.
std::map<std::string, std::string> generate_schema_files() {
  std::map<std::string, std::string> files;
  for (const FILE_KIND& kind : file_kinds())
    files[kind.id + ".schema.json"] = SCHEMA_BUILDER(kind).build().dump(2) + "\n";
  return files;
}

// Has to start with the begin marker and end with the end marker and one newline, since
// pdev_schema replaces exactly that stretch of the document on its next run.
std::string generate_format_reference() {
  std::ostringstream out;
  out << k_reference_begin << "\n\n";
  out << "### File kinds and their schemas\n\n";
  out << "| file | kind | schema | `$schema` member |\n| --- | --- | --- | --- |\n";
  for (const FILE_KIND& kind : file_kinds()) {
    out << "| `" << kind.glob << "` | " << kind.title << " | `" << kind.id << ".schema.json` | "
        << (kind.schema_member ? "allowed" : "no") << " |\n";
  }
  out << "\nIn the file paths, `*` is the family folder, the die, the model ID or the file name.\n\n";
  out << "VS Code, in the `.vscode/settings.json` of this repository (for an installed pdev, the `url` is\n"
         "`file://<prefix>/share/pdev/schema/<kind>.schema.json`):\n\n```json\n{\n  \"json.schemas\": [\n";
  const std::vector<FILE_KIND>& kinds = file_kinds();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    std::string glob = kinds[i].glob;
    // The leading star stands for the family folder. It is dropped because the pattern written
    // below begins with a double star, which matches folders at any depth.
    if (glob.rfind("*/", 0) == 0) glob = glob.substr(2);
    // The last entry gets no comma, as JSON does not allow one there.
    out << "    {\"fileMatch\": [\"**/" << glob << "\"], \"url\": \"./data/schema/" << kinds[i].id
        << ".schema.json\"}" << (i + 1 < kinds.size() ? "," : "") << "\n";
  }
  out << "  ]\n}\n```\n\n";
  out << "### Rules and their messages\n\n";
  out << "Words in braces stand for the names and values of the finding.\n\n";
  out << "| rule | severity | message | what it guards |\n| --- | --- | --- | --- |\n";
  for (const RULE& rule : rules()) {
    out << "| `" << rule.id << "` | " << severity_name(rule.severity) << " | " << escape_cell(rule.message)
        << " | " << escape_cell(rule.about) << " |\n";
  }
  out << "\n" << k_reference_end << "\n";
  return out.str();
}

}  // namespace pdev_check
