/// @file
/// The exceptions of the question-level library, and the closest-match helper
/// behind their "did you mean".
///
/// Every failure is one of three exceptions, all derived from pdev::Error:
///   InputError  the caller asked for something the family does not hold (a
///               die, topcell, molecule, attribute or value, configuration,
///               device, speed grade, power model, bump, rail, instance,
///               voltage), or handed in a file or figures that are not valid;
///   DataError   the device database itself is broken;
///   UsageError  the library was used against its contract (a closed
///               database asked, or a database whose keys.json disagrees
///               with the key numbers the process holds).
/// Each carries its facts as fields, so callers never parse what() (the
/// full sentence, for people).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdev/export.h"

namespace pdev {

/// What kind of name or input an InputError is about.
enum class InputKind {
  database,         ///< the database root folder
  family,           ///< a device family of the database
  configuration,    ///< a model configuration of the family
  die,              ///< a die (zNumber) of a model configuration
  model_type,       ///< a model type of a die in a model configuration
  topcell,          ///< a topcell of a die
  molecule,         ///< a molecule of a topcell of a die
  attribute,        ///< an attribute of an attribute-dependent molecule
  attribute_value,  ///< a value of such an attribute
  device,           ///< a device (product zNumber)
  speed_grade,      ///< a speed grade
  power_model,      ///< a power model
  voltage,          ///< a VID voltage, in mV
  bump,             ///< a die bump of the SOM data
  rail,             ///< a power-management rail of a supply tree
  package_rail,     ///< a package rail (MOS sigma factors, power figures)
  instance,         ///< a step of an instance path in a supply tree
  tjmax,            ///< a Tj max key of a molecule node
  member,           ///< a member of an input file (power figures)
  value,            ///< a value of an input file or of the figures handed in, or a number asked with
  file,             ///< an input file that cannot be read or is not valid JSON
};

/// The words people read for `kind`: "speed grade", "attribute value", ...
PDEV_API_EXPORT const char* to_string(InputKind kind);
/// The enumerator's name, for programs: "speed_grade", "attribute_value", ...
PDEV_API_EXPORT const char* to_identifier(InputKind kind);

/// Where something was found or looked for. `file` is empty when no file is
/// concerned; `line` and `column` are 1-based (the column in bytes) and 0 when
/// unknown; `key_path` is the chain of member names from the top of the file,
/// joined with '/' ("SOM/Z1801/SOM_SIMULATED_MAX"), empty for the whole file.
struct Location {
  std::string file;      ///< the file; empty when none is concerned
  int line = 0;          ///< 1-based; 0 when unknown
  int column = 0;        ///< 1-based, in bytes; 0 when unknown
  std::string key_path;  ///< member names from the top of the file, joined with '/'
};

/// The base of the library's exceptions; what() is the whole sentence.
class PDEV_API_EXPORT Error : public std::runtime_error {
 public:
  /// An error whose sentence is `message`.
  explicit Error(const std::string& message);
  ~Error() override;
  /// The whole sentence (what() as a string).
  std::string message() const { return what(); }
};

/// The caller asked for something the family does not hold, or handed in a
/// file or figures that are not valid.
class PDEV_API_EXPORT InputError : public Error {
 public:
  /// A name `name` (empty: none was given where one is needed) that `scope`
  /// ("die Z1801", "the family helix") lacks; `choices` are the valid names,
  /// and the closest of them is found with closest_match unless `closest` is
  /// given. `problem`, when not empty, says what is wrong instead of the
  /// standard "<scope> has no <kind> '<name>'": the sentence is then
  /// "<scope> <problem>" (or the problem alone, for an empty scope).
  InputError(InputKind kind, std::string name, std::string scope, std::vector<std::string> choices,
             std::optional<std::string> closest = std::nullopt, std::string problem = "",
             Location location = {});
  ~InputError() override;

  /// What kind of name or input it is about.
  InputKind kind() const noexcept { return m_kind; }
  /// The name asked for, as given; empty when none was given.
  const std::string& name() const noexcept { return m_name; }
  /// Where it was looked for, in words: "molecule LUTRAM of topcell TOP_FABRIC on die Z1801".
  const std::string& scope() const noexcept { return m_scope; }
  /// The valid names, sorted (voltages in ascending order); empty when the
  /// scope holds none or the input is not a name.
  const std::vector<std::string>& choices() const noexcept { return m_choices; }
  /// The choice closest to name(), when one is close enough to suggest.
  const std::optional<std::string>& closest() const noexcept { return m_closest; }
  /// What is wrong, when it is more than a missing name; empty otherwise.
  const std::string& problem() const noexcept { return m_problem; }
  /// The input file and member concerned, for errors in files and figures.
  const Location& location() const noexcept { return m_location; }

  /// The same error with `location` filled in (the file and position of the
  /// member it is about).
  InputError located(Location location) const;

 private:
  InputKind m_kind;
  std::string m_name;
  std::string m_scope;
  std::vector<std::string> m_choices;
  std::optional<std::string> m_closest;
  std::string m_problem;
  Location m_location;
};

/// The device database itself is broken.
class PDEV_API_EXPORT DataError : public Error {
 public:
  /// `reason` says in the reader's words what is wrong (or what was being
  /// read when the library stopped); `library_text` is the library's or the
  /// store's own text, empty when the library was not asked.
  DataError(Location location, std::string reason, std::string library_text = "");
  ~DataError() override;

  /// The data file, the member concerned, and its line and column when known.
  const Location& location() const noexcept { return m_location; }
  /// What is wrong, in the reader's words.
  const std::string& reason() const noexcept { return m_reason; }
  /// Exactly what the library (or the tree-node store) reported. It may be a
  /// condition of the library's code ("som_dag != nullptr"): show it to
  /// developers, not to data authors; what() includes it only when it is a
  /// sentence.
  const std::string& library_text() const noexcept { return m_library_text; }
  /// Whether library_text() is a sentence in words (shown in what()), not a
  /// condition of the library's code.
  bool library_text_is_sentence() const noexcept { return m_library_text_is_sentence; }

 private:
  Location m_location;
  std::string m_reason;
  std::string m_library_text;
  bool m_library_text_is_sentence;
};

/// The library was used against its contract: a question of a closed
/// database, or a database whose keys.json pins a key name to another number
/// than the process already gave it.
class PDEV_API_EXPORT UsageError : public Error {
 public:
  using Error::Error;
  ~UsageError() override;
};

/// The choice closest to `name`, for "did you mean": an exact match ignoring
/// case first; else the choice that `name` begins (or that begins `name`),
/// when only one does; else the choice at the smallest edit distance
/// (insertions, deletions, substitutions and swaps of neighbours, ignoring
/// case), when that distance is at most a third of the name's length (at
/// least 1). Ties go to the earlier choice. Nothing when no choice is close.
PDEV_API_EXPORT std::optional<std::string> closest_match(const std::string& name,
                                                         const std::vector<std::string>& choices);

}  // namespace pdev
