// The exceptions' sentences.
#include "pdev/errors.h"

#include <cctype>
#include <string>
#include <utility>

namespace pdev {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// A full location reads "a.json:12:5: SOM/Z1801". A line of 0 is left out together with its
// column, and an empty location gives an empty text, which callers test before adding a separator.
std::string where(const Location& location) {
  std::string text = location.file;
  if (location.line > 0) {
    text += ":" + std::to_string(location.line);
    if (location.column > 0) text += ":" + std::to_string(location.column);
  }
  if (!location.key_path.empty()) text += (text.empty() ? "" : ": ") + location.key_path;
  return text;
}

// The core of the sentence has three forms: the given problem, a missing name, or an unknown name.
// An unknown die gives "the family abc has no die 'Z180'; did you mean Z1801? (choices: Z1801,
// Z1900)".
std::string input_sentence(InputKind kind, const std::string& name, const std::string& scope,
                           const std::vector<std::string>& choices, const std::optional<std::string>& closest,
                           const std::string& problem, const Location& location) {
  std::string text = where(location);
  if (!text.empty()) text += ": ";
  if (!problem.empty()) {
    text += (scope.empty() ? "" : scope + " ") + problem;
  } else if (name.empty()) {
    text += std::string("no ") + to_string(kind) + " given" + (scope.empty() ? "" : " for " + scope);
  } else {
    text += (scope.empty() ? std::string("there is") : scope + " has") + " no " + to_string(kind) + " '" +
            name + "'";
  }
  if (closest) text += "; did you mean " + *closest + "?";
  if (!choices.empty()) {
    // After a suggestion the text ends in a question mark, so the choices go in brackets;
    // otherwise they follow a semicolon.
    text += closest ? " (choices: " + joined(choices) + ")" : "; choices: " + joined(choices);
  } else if (problem.empty() && !name.empty()) {
    text += std::string(" (it has no ") + to_string(kind) + " at all)";
  }
  return text;
}

// A condition of the library's code ("som_dag != nullptr",
// "result.second") never has two words in a row separated by one blank;
// every sentence the library or the store composes does ("Category not
// found!", "Could not find ...", "...: expected a value").
bool is_sentence(const std::string& text) {
  const auto is_letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // The bounds keep both neighbours inside the text, and writing i + 1 < size() avoids the wrap of
  // size() - 1 on an empty text. In "som_dag != nullptr" each blank touches a sign, so the answer
  // is false; "expected a value" is true at its first blank.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == ' ' && is_letter(text[i - 1]) && is_letter(text[i + 1])) return true;
  }
  return false;
}

std::string data_sentence(const Location& location, const std::string& reason,
                          const std::string& library_text, bool show_library_text) {
  std::string text = where(location);
  text += (text.empty() ? "" : ": ") + reason;
  if (show_library_text) text += ": " + library_text;
  return text;
}

// The names of an input kind: for programs, and the words for people.
struct KIND_NAMES {
  const char* identifier;
  const char* words;
};

// The identifier and the words sit side by side so that a new kind gets both. The switch has no
// default, which lets a compiler warn about a missing kind; the last return serves values outside
// the enumeration.
KIND_NAMES names_of(InputKind kind) {
  switch (kind) {
    case InputKind::database:
      return {"database", "database"};
    case InputKind::family:
      return {"family", "family"};
    case InputKind::configuration:
      return {"configuration", "model configuration"};
    case InputKind::die:
      return {"die", "die"};
    case InputKind::model_type:
      return {"model_type", "model type"};
    case InputKind::topcell:
      return {"topcell", "topcell"};
    case InputKind::molecule:
      return {"molecule", "molecule"};
    case InputKind::attribute:
      return {"attribute", "attribute"};
    case InputKind::attribute_value:
      return {"attribute_value", "attribute value"};
    case InputKind::device:
      return {"device", "device"};
    case InputKind::speed_grade:
      return {"speed_grade", "speed grade"};
    case InputKind::power_model:
      return {"power_model", "power model"};
    case InputKind::voltage:
      return {"voltage", "voltage"};
    case InputKind::bump:
      return {"bump", "die bump"};
    case InputKind::rail:
      return {"rail", "rail"};
    case InputKind::package_rail:
      return {"package_rail", "package rail"};
    case InputKind::instance:
      return {"instance", "instance"};
    case InputKind::tjmax:
      return {"tjmax", "Tj max key"};
    case InputKind::member:
      return {"member", "member"};
    case InputKind::value:
      return {"value", "value"};
    case InputKind::file:
      return {"file", "file"};
  }
  return {"value", "value"};
}

}  // namespace

// The pointers refer to string literals, so they stay valid for the whole run and must not be
// freed.
const char* to_string(InputKind kind) { return names_of(kind).words; }

const char* to_identifier(InputKind kind) { return names_of(kind).identifier; }

Error::Error(const std::string& message) : std::runtime_error(message) {}
Error::~Error() = default;
InputError::~InputError() = default;
DataError::~DataError() = default;
UsageError::~UsageError() = default;

// The base class is built first, so its message reads the parameters before the members move them
// away. The closest match is therefore worked out twice, the second time from m_name and
// m_choices, which must be declared before m_closest. A given suggestion is kept, and an empty
// name is not searched for.
InputError::InputError(InputKind kind, std::string name, std::string scope, std::vector<std::string> choices,
                       std::optional<std::string> closest, std::string problem, Location location)
    : Error(input_sentence(kind, name, scope, choices,
                           closest || name.empty() ? closest : closest_match(name, choices), problem,
                           location)),
      m_kind(kind),
      m_name(std::move(name)),
      m_scope(std::move(scope)),
      m_choices(std::move(choices)),
      m_closest(closest || m_name.empty() ? std::move(closest) : closest_match(m_name, m_choices)),
      m_problem(std::move(problem)),
      m_location(std::move(location)) {}

// The message is fixed at construction, so adding a location means building a new exception from
// the stored parts; the original stays unchanged.
InputError InputError::located(Location location) const {
  return InputError(m_kind, m_name, m_scope, m_choices, m_closest, m_problem, std::move(location));
}

// The library's text is stored in full even when it is kept out of the message for looking like a
// code condition. The sentence test runs once on the parameter for the base class and again on the
// member, as the parameter has been moved from by then.
DataError::DataError(Location location, std::string reason, std::string library_text)
    : Error(
          data_sentence(location, reason, library_text, !library_text.empty() && is_sentence(library_text))),
      m_location(std::move(location)),
      m_reason(std::move(reason)),
      m_library_text(std::move(library_text)),
      m_library_text_is_sentence(!m_library_text.empty() && is_sentence(m_library_text)) {}

}  // namespace pdev
