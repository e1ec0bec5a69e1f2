/*
 * Walks a loaded data file and its tree of SHAPEs side by side and records each mismatch as a
 * finding of a shape rule. validate_shape starts a VALIDATOR at the root; check settles the type
 * of a node first and then hands it to the test for that type, and check_object calls check again
 * for each member it accepts. A node of the wrong type or a member with a refused name is reported
 * but not entered. Where a shape has alternatives, each is tried into a separate list, and at most
 * one list reaches the real findings. The wording of limits and types is shared with
 * describe_expected.
 */
#include "tools/pdev/check/shape_validator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "tools/pdev/check/did_you_mean.h"

namespace pdev_check {
namespace {

// Up to nine significant digits without trailing zeros, so 1.0 reads 1 and 0.50 reads 0.5. The
// longest such text fits well within the 32 bytes.
std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

std::string members_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " member" : " members");
}

// "2 members (each a VID voltage)".
std::string members_text(std::size_t count, const SHAPE& shape) {
  if (shape.others_title.empty()) return members_text(count);
  return members_text(count) + " (" + (count == 1 ? "" : "each ") + shape.others_title + ")";
}

// Joins the names for a sentence: A, B and C with "or" give "A, B or C". Members that are never
// allowed are left out, and so is $schema, which is no part of the data proper.
std::string listed_names(const SHAPE& shape, const char* conjunction) {
  std::vector<std::string> names;
  for (const MEMBER& member : shape.members)
    if (member.shape != nullptr && member.name != "$schema") names.push_back(member.name);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? std::string(" ") + conjunction + " " : ", ";
    out += names[i];
  }
  return out;
}

// Also finds members that are listed only to be forbidden, so a caller must test the shape of the
// result for null before using it.
const MEMBER* listed_member(const SHAPE& shape, const std::string& name) {
  for (const MEMBER& member : shape.members)
    if (member.name == name) return &member;
  return nullptr;
}

// INTEGER accepts any number here. A fraction is thus no type error; check_number reports it as
// shape.value.
bool type_fits(NODE_TYPE type, const std::string& written) {
  switch (type) {
    case NODE_TYPE::OBJECT:
      return written == "object";
    case NODE_TYPE::NUMBER:
    case NODE_TYPE::INTEGER:
      return written == "number";
    case NODE_TYPE::TEXT:
      return written == "text";
    case NODE_TYPE::LEAF:
      return written == "number" || written == "text";
    case NODE_TYPE::BOOLEAN:
      return written == "boolean";
  }
  return false;
}

// The plain type of a shape: its alternatives' types when it has some.
bool shape_type_fits(const SHAPE& shape, const std::string& written) {
  // With alternatives the shape's own type is ignored. The call recurses because an alternative
  // may have alternatives itself.
  if (shape.any_of.empty()) return type_fits(shape.type, written);
  return std::any_of(shape.any_of.begin(), shape.any_of.end(),
                     [&](const SHAPE* alternative) { return shape_type_fits(*alternative, written); });
}

// Keeps references only, so the file and the findings must outlive it. The key path is passed
// along as an argument, which lets check recurse without state to restore.
class VALIDATOR {
 public:
  VALIDATOR(const LOADED_FILE& file, FINDINGS& findings) : m_file(file), m_findings(findings) {}

  void check(const SHAPE& shape, UTN_DAG_NODE node, const std::string& path) {
    if (!shape.any_of.empty()) {
      check_alternatives(shape, node, path);
      return;
    }
    const std::string written = m_file.written_type(node);
    // The type must be settled before a value or the members are read. Stopping here also leaves
    // one finding for the node instead of a string of missing members.
    if (!type_fits(shape.type, written)) {
      m_findings.add("shape.type", m_file.place(node, path, true),
                     {{"title", shape.title}, {"type", describe_expected(shape)}}, describe_expected(shape),
                     found_text(node));
      return;
    }
    switch (shape.type) {
      case NODE_TYPE::OBJECT:
        check_object(shape, node, path);
        break;
      case NODE_TYPE::NUMBER:
      case NODE_TYPE::INTEGER:
        check_number(shape, node, path);
        break;
      case NODE_TYPE::TEXT:
        check_text(shape, node, path);
        break;
      case NODE_TYPE::LEAF:
      case NODE_TYPE::BOOLEAN:
        break;
    }
  }

 private:
  std::string found_text(UTN_DAG_NODE node) const {
    const std::string written = m_file.written_type(node);
    if (written == "object") return node.get_children().empty() ? "an empty object" : "an object";
    return "the " + written + " " + m_file.written_value(node);
  }

  // The tests run from the general to the special and stop at the first that fails, so a number
  // gets at most one finding.
  void check_number(const SHAPE& shape, UTN_DAG_NODE node, const std::string& path) {
    const double value = node.get_stored_value().get_float();
    const PLACE place = m_file.place(node, path, true);
    const std::string found = m_file.written_value(node);
    if (shape.type == NODE_TYPE::INTEGER && !m_file.written_as_integer(node)) {
      m_findings.add("shape.value", place, {{"title", shape.title}, {"values", "a whole number"}},
                     describe_expected(shape), found);
      return;
    }
    // Covers the upper limits too, despite its name. Each comparison is negated so that a NaN, for
    // which every comparison is false, breaks whatever limit is set. With an exclusive minimum of
    // 0, the value 0 is refused and the message asks for "greater than 0".
    const bool below = (shape.minimum && !(value >= *shape.minimum)) ||
                       (shape.exclusive_minimum && !(value > *shape.exclusive_minimum)) ||
                       (shape.maximum && !(value <= *shape.maximum)) ||
                       (shape.exclusive_maximum && !(value < *shape.exclusive_maximum));
    if (below) {
      m_findings.add("shape.range", place, {{"title", shape.title}, {"bound", range_text(shape)}},
                     describe_expected(shape), found);
      return;
    }
    if (!shape.allowed_values.empty() && std::find(shape.allowed_values.begin(), shape.allowed_values.end(),
                                                   value) == shape.allowed_values.end()) {
      m_findings.add("shape.value", place, {{"title", shape.title}, {"values", allowed_text(shape)}},
                     describe_expected(shape), found);
      return;
    }
    if (shape.not_value && value == *shape.not_value) {
      m_findings.add(
          "shape.value", place,
          {{"title", shape.title},
           {"values", "other than " + number_text(*shape.not_value) + " (" + shape.not_value_why + ")"}},
          describe_expected(shape), found);
    }
  }

  void check_text(const SHAPE& shape, UTN_DAG_NODE node, const std::string& path) {
    const std::string text = node.get_stored_value().get_string();
    const PLACE place = m_file.place(node, path, true);
    // Tested before the name rule, so that an empty text is called empty instead of being measured
    // against a pattern.
    if (shape.non_empty && text.empty()) {
      m_findings.add("shape.text", place, {{"title", shape.title}, {"what", "a text that is not empty"}},
                     describe_expected(shape), "an empty text");
    } else if (shape.text_rule != nullptr && !matches(*shape.text_rule, text)) {
      m_findings.add("shape.text", place, {{"title", shape.title}, {"what", describe_expected(shape)}},
                     describe_expected(shape), m_file.written_value(node));
    }
  }

  void check_object(const SHAPE& shape, UTN_DAG_NODE node, const std::string& path) {
    // The candidates for suggestions. Forbidden members are left out, or a suggestion could lead
    // straight to the next error.
    std::vector<std::string> allowed;
    for (const MEMBER& member : shape.members)
      if (member.shape != nullptr) allowed.push_back(member.name);
    std::set<std::string> present;
    std::set<std::string> misspelt_for;  // listed names that an unknown member was taken for
    std::vector<std::string> unlisted;   // present names the shape does not list
    std::size_t listed_present = 0;
    for (UTN_DAG_NODE child : node.get_children()) {
      const std::string name = name_of(child);
      const std::string child_path = join_key_path(path, name);
      present.insert(name);
      if (const MEMBER* member = listed_member(shape, name)) {
        if (member->shape == nullptr) {
          m_findings.add("shape.forbidden-member", m_file.place(child, child_path),
                         {{"name", name}, {"title", shape.title}, {"why", member->forbidden_why}},
                         "no member " + name + " here", name);
        } else {
          ++listed_present;
          check(*member->shape, child, child_path);
        }
        continue;
      }
      // Holds accepted names as well as refused ones. Where members may be named freely, a
      // misspelt required member can pass as one of the others; the missing-member finding below
      // can then still point to it.
      unlisted.push_back(name);
      if (shape.others != nullptr && (shape.other_names == nullptr || matches(*shape.other_names, name))) {
        check(*shape.others, child, child_path);
        continue;
      }
      // Coming this far with others set means that other_names is set too and did not match, which
      // is why it is used below without a test for null.
      if (shape.others != nullptr) {
        FINDING& finding = m_findings.add("shape.name", m_file.place(child, child_path),
                                          {{"name", name}, {"what", shape.others_title}},
                                          shape.other_names->description, name);
        // The rule's own correction goes first, as it knows the pattern (850mv becomes 850MV);
        // only without one is the name compared with the listed members.
        if (shape.other_names->suggest != nullptr) finding.did_you_mean = shape.other_names->suggest(name);
        if (finding.did_you_mean.empty()) finding.did_you_mean = did_you_mean(name, allowed);
        if (!finding.did_you_mean.empty()) misspelt_for.insert(finding.did_you_mean);
        continue;
      }
      FINDING& finding = m_findings.add(
          "shape.unknown-member", m_file.place(child, child_path), {{"title", shape.title}, {"name", name}},
          allowed.empty() ? "no members" : "one of " + listed_names(shape, "or"), name);
      finding.did_you_mean = did_you_mean(name, allowed);
      if (!finding.did_you_mean.empty()) misspelt_for.insert(finding.did_you_mean);
    }

    for (const MEMBER& member : shape.members) {
      // A required member that an unknown name was already taken for is not reported again as
      // missing, so one slip of spelling gives one finding. A required member must have a shape,
      // since its title is read below.
      if (!member.required || present.count(member.name) != 0 || misspelt_for.count(member.name) != 0)
        continue;
      FINDING& finding = m_findings.add("shape.missing-member", m_file.place(node, path),
                                        {{"title", shape.title}, {"name", member.name}},
                                        member.name + ": " + member.shape->title, "no member " + member.name);
      finding.did_you_mean = did_you_mean(member.name, unlisted);
    }
    const std::size_t count = node.get_children().size();
    // Only allowed listed members were counted, so a forbidden or unknown one does not satisfy
    // this rule. The words "neither" and "both" suit a shape that lists two choices.
    if (shape.exactly_one_member && listed_present != 1) {
      m_findings.add("shape.exactly-one", m_file.place(node, path),
                     {{"title", shape.title}, {"names", listed_names(shape, "and")}},
                     "exactly one of " + listed_names(shape, "and"),
                     listed_present == 0 ? "neither" : "both");
    }
    // The count takes in refused members as well: a misspelt one has its own finding and does not
    // also make the table too short.
    if (count < shape.min_members) {
      m_findings.add("shape.too-few", m_file.place(node, path),
                     {{"title", shape.title}, {"count", members_text(shape.min_members, shape)}},
                     "at least " + members_text(shape.min_members, shape), members_text(count));
    }
    if (shape.max_members && count > *shape.max_members) {
      m_findings.add("shape.too-many", m_file.place(node, path),
                     {{"title", shape.title}, {"count", members_text(*shape.max_members, shape)}},
                     "at most " + members_text(*shape.max_members, shape), members_text(count));
    }
  }

  // Sound when one alternative fits; otherwise the findings of the one that
  // fits best: of the node's type, naming most of its members, with the
  // fewest findings.
  void check_alternatives(const SHAPE& shape, UTN_DAG_NODE node, const std::string& path) {
    const std::string written = m_file.written_type(node);
    std::vector<std::string> names;
    for (UTN_DAG_NODE child : node.get_children()) names.push_back(name_of(child));
    struct TRIAL {
      FINDINGS findings;
      std::size_t overlap = 0;
    };
    std::vector<TRIAL> trials;
    for (const SHAPE* alternative : shape.any_of) {
      TRIAL trial;
      // The trial writes to its own list with the real path and places, so its findings can be
      // taken over unchanged if it wins and vanish if it does not.
      VALIDATOR(m_file, trial.findings).check(*alternative, node, path);
      if (trial.findings.size() == 0) return;
      // An alternative of another type is dropped because its single type finding would look like
      // a near miss: for an object, a number shape with one finding could beat the right object
      // shape with three.
      if (!shape_type_fits(*alternative, written)) continue;
      for (const std::string& name : names) trial.overlap += listed_member(*alternative, name) != nullptr;
      trials.push_back(std::move(trial));
    }
    if (trials.empty()) {
      m_findings.add("shape.type", m_file.place(node, path, true),
                     {{"title", shape.title}, {"type", describe_expected(shape)}}, describe_expected(shape),
                     found_text(node));
      return;
    }
    // Shared member names count before the number of findings: two names and five findings beat
    // one name and one finding. On a full tie min_element keeps the first, so the order of any_of
    // decides.
    const auto best = std::min_element(trials.begin(), trials.end(), [](const TRIAL& a, const TRIAL& b) {
      if (a.overlap != b.overlap) return a.overlap > b.overlap;
      return a.findings.size() < b.findings.size();
    });
    m_findings.append(best->findings.all());
  }

 public:
  // Words the limits that check_number enforces: an exclusive minimum of 0 with a maximum of 1
  // gives "greater than 0 and at most 1". Without limits it is empty, which describe_expected
  // relies on.
  static std::string range_text(const SHAPE& shape) {
    std::string out;
    if (shape.exclusive_minimum) out = "greater than " + number_text(*shape.exclusive_minimum);
    if (shape.minimum) out = number_text(*shape.minimum) + " or more";
    if (shape.maximum)
      out += (out.empty() ? "" : " and ") + std::string("at most ") + number_text(*shape.maximum);
    if (shape.exclusive_maximum) {
      out += (out.empty() ? "" : " and ") + std::string("less than ") + number_text(*shape.exclusive_maximum);
    }
    return out;
  }

  static std::string allowed_text(const SHAPE& shape) {
    std::string out;
    for (std::size_t i = 0; i < shape.allowed_values.size(); ++i) {
      if (i > 0) out += i + 1 == shape.allowed_values.size() ? " or " : ", ";
      out += number_text(shape.allowed_values[i]);
    }
    return out;
  }

 private:
  const LOADED_FILE& m_file;
  FINDINGS& m_findings;
};

}  // namespace

std::string describe_expected(const SHAPE& shape) {
  if (!shape.any_of.empty()) {
    std::string out;
    for (std::size_t i = 0; i < shape.any_of.size(); ++i)
      out += (i == 0 ? "" : " or ") + shape.any_of[i]->title;
    return out;
  }
  switch (shape.type) {
    case NODE_TYPE::OBJECT:
      return "an object";
    case NODE_TYPE::TEXT:
      if (shape.text_rule != nullptr) return "a text of " + shape.text_rule->description;
      return shape.non_empty ? "a text that is not empty" : "a text";
    case NODE_TYPE::LEAF:
      return "a leaf: \"\" or a number";
    case NODE_TYPE::BOOLEAN:
      return "true or false";
    case NODE_TYPE::NUMBER:
    case NODE_TYPE::INTEGER: {
      std::string out = shape.type == NODE_TYPE::INTEGER ? "a whole number" : "a number";
      // A list of values says more than the type or a range, so it stands alone: for 0 and 1 the
      // text is "0 or 1".
      if (!shape.allowed_values.empty()) return VALIDATOR::allowed_text(shape);
      const std::string range = VALIDATOR::range_text(shape);
      if (!range.empty()) out += " " + range;
      if (shape.not_value) out += " other than " + number_text(*shape.not_value);
      return out;
    }
  }
  return "";
}

// Collects into a list of its own so that the result speaks for this file alone, even when
// `findings` already holds those of other files. The file must have a kind with a root shape, as
// both are dereferenced here. True means that no shape rule was broken.
bool validate_shape(const LOADED_FILE& file, FINDINGS& findings) {
  FINDINGS own;
  VALIDATOR(file, own).check(*file.kind->root, file.root(), "");
  findings.append(own.all());
  return own.size() == 0;
}

}  // namespace pdev_check
