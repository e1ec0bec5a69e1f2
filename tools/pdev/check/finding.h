// What `pdev check` reports: findings, each with its place in a file, the
// rule it breaks and, in the user's words, what is wrong, what was expected
// and what was found.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdev_check {

enum class SEVERITY { ERROR, WARNING };

// "error" or "warning".
const char* severity_name(SEVERITY severity);

struct FINDING {
  std::string file;  // from the database root, '/' separated; "" for the database as a whole
  int line = 0;      // 1-based; 0 when the finding has no place in the file's text
  int column = 0;    // 1-based, counted in bytes
  std::string path;  // key path of the member concerned: SOM/Z1801/SOM_SIMULATED_MAX
  SEVERITY severity = SEVERITY::ERROR;
  std::string rule;  // the id of the rule broken (rules())
  std::string message;
  std::string expected;
  std::string found;
  std::string did_you_mean;  // the closest allowed name, for a misspelt one
  std::string source_line;   // the text of the finding's line, for display
};

// One rule of the check. Messages are built from `message` by replacing each
// {name} with the argument of that name.
struct RULE {
  const char* id;
  SEVERITY severity;
  const char* message;
  const char* about;  // what the rule guards, for the documentation
};

// Every rule, in documentation order.
const std::vector<RULE>& rules();
// The rule with `id`; every id the check uses is in rules().
const RULE& rule(std::string_view id);

using MESSAGE_ARGUMENTS = std::initializer_list<std::pair<const char*, std::string>>;

// `text` with each {name} replaced by its argument.
std::string fill_message(const char* text, MESSAGE_ARGUMENTS arguments);

// Where a finding points: a file, a place in its text, a key path.
struct PLACE {
  std::string file;
  int line = 0;
  int column = 0;
  std::string path;
};

// The findings of one run.
class FINDINGS {
 public:
  // Adds a finding of rule `id` at `place`, its message filled from
  // `arguments`. Every finding says what was expected and what was found:
  // the report shows both under the message.
  FINDING& add(std::string_view id, const PLACE& place, MESSAGE_ARGUMENTS arguments, std::string expected,
               std::string found);

  // Findings grouped by file (those without a file first, then in the order
  // of `files`, then any other), each file's in line and column order.
  std::vector<FINDING> sorted(const std::vector<std::string>& files) const;

  bool has_errors() const;
  // Whether some finding of `file` is an error of `prefix` ("shape.", "syntax").
  bool has_in_file(const std::string& file, std::string_view prefix) const;
  const std::vector<FINDING>& all() const { return m_findings; }
  void append(const std::vector<FINDING>& findings);
  std::size_t size() const { return m_findings.size(); }

 private:
  std::vector<FINDING> m_findings;
};

}  // namespace pdev_check
