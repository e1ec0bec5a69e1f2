// Reading a design's power figures from JSON, with the place of every fault.
#include <charconv>
#include <cmath>
#include <limits>

#include "api/data_access.h"
#include "api/json_reader.h"
#include "pdev/family.h"

namespace pdev {

namespace {

using detail::JSON_VALUE;

// Offered as the known names when a member is not recognised; a member added to
// FIGURES_READER::read belongs here too.
const std::vector<std::string> k_members{"dynamic_power_w", "fixed_vid_voltage_mv", "static_power_w",
                                         "unrealistic_total_thermal_power_w", "vid_enabled"};

// Turns a parsed JSON value into PowerFigures and notes the place of each member on the way. A
// reader serves one read, because read moves the gathered figures out at its end. The first fault
// throws, so no half-filled figures are returned.
class FIGURES_READER {
 public:
  explicit FIGURES_READER(std::string source) { m_figures.source = std::move(source); }

  PowerFigures read(const JSON_VALUE& top) {
    if (top.type != JSON_VALUE::TYPE::OBJECT) {
      refuse(top, "", "the power figures must be a JSON object, not " + std::string(top.type_name()));
    }
    // Only these two members are required. Without the others the defaults of PowerFigures stand:
    // VID enabled, no fixed voltage and an empty dynamic table.
    bool has_total = false, has_static = false;
    for (const JSON_VALUE::MEMBER& member : top.members) {
      // Noted before the value is looked at, under the plain member name; power_table adds the
      // longer paths below it.
      m_figures.positions[member.name] = {member.line, member.column};
      if (member.name == "unrealistic_total_thermal_power_w") {
        m_figures.unrealistic_total_thermal_power_w = number(member.value, member.name);
        has_total = true;
      } else if (member.name == "vid_enabled") {
        if (member.value.type != JSON_VALUE::TYPE::BOOLEAN)
          refuse(member.value, member.name, "must be true or false");
        m_figures.vid_enabled = member.value.boolean;
      } else if (member.name == "fixed_vid_voltage_mv") {
        const int voltage = whole(member.value, member.name);
        // -1 is the suite's "not set".
        if (voltage != -1) m_figures.fixed_vid_voltage_mv = voltage;
      } else if (member.name == "static_power_w") {
        m_figures.static_power_w = power_table(member.value, member.name);
        has_static = true;
      } else if (member.name == "dynamic_power_w") {
        m_figures.dynamic_power_w = power_table(member.value, member.name);
      } else {
        throw InputError(InputKind::member, member.name, "the power figures", k_members, std::nullopt, "",
                         Location{m_figures.source, member.line, member.column, member.name});
      }
    }
    // A missing member has no place of its own, so the error carries the start of the top object
    // and an empty path.
    for (const auto& [present, name] :
         {std::pair<bool, const char*>{has_total, "unrealistic_total_thermal_power_w"},
          std::pair<bool, const char*>{has_static, "static_power_w"}}) {
      if (!present) refuse(top, "", std::string("the power figures lack ") + name + ", which is required");
    }
    return std::move(m_figures);
  }

 private:
  // Every fault of a value goes through here, so its error carries the source, the line and column
  // where the value starts, and the member's path.
  [[noreturn]] void refuse(const JSON_VALUE& value, const std::string& path,
                           const std::string& problem) const {
    throw InputError(InputKind::value, "", "", {}, std::nullopt, problem,
                     Location{m_figures.source, value.line, value.column, path});
  }

  double number(const JSON_VALUE& value, const std::string& path) const {
    if (value.type != JSON_VALUE::TYPE::NUMBER)
      refuse(value, path, "must be a number, not " + std::string(value.type_name()));
    return value.number;
  }

  // Accepts a number by its value, not its spelling: 853, 853.0 and 8.53e2 all give 853, while
  // 853.5 is refused.
  int whole(const JSON_VALUE& value, const std::string& path) const {
    const double number_value = number(value, path);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. An infinity equals its own floor and is stopped by the range test instead.
    if (number_value != std::floor(number_value) || number_value < std::numeric_limits<int>::min() ||
        number_value > std::numeric_limits<int>::max()) {
      refuse(value, path, "must be a whole number of mV, not " + value.text);
    }
    return static_cast<int>(number_value);
  }

  // Reads two levels, voltage and then rail. For static_power_w with {"805": {"VCCINT": 1.5}} the
  // table gets 1.5 at [805]["VCCINT"], and the positions get static_power_w/805 and
  // static_power_w/805/VCCINT.
  std::map<int, std::map<std::string, double>> power_table(const JSON_VALUE& value, const std::string& path) {
    if (value.type != JSON_VALUE::TYPE::OBJECT) {
      refuse(value, path,
             "must be an object of VID voltages after ITD boost (mV) to rails to W, not " +
                 std::string(value.type_name()));
    }
    std::map<int, std::map<std::string, double>> table;
    for (const JSON_VALUE::MEMBER& voltage : value.members) {
      const std::string voltage_path = path + "/" + voltage.name;
      m_figures.positions[voltage_path] = {voltage.line, voltage.column};
      int millivolts = 0;
      const char* end = voltage.name.data() + voltage.name.size();
      // from_chars takes no leading space or plus sign and ignores the locale. It stops at the
      // first character that is not a digit, so "853mV" leaves `last` short of `end` and is
      // refused, and a number too large for an int sets `fault`. It would accept a minus sign,
      // which is why that is tested separately.
      const auto [last, fault] = std::from_chars(voltage.name.data(), end, millivolts);
      if (voltage.name.empty() || voltage.name[0] == '-' || fault != std::errc() || last != end) {
        throw InputError(InputKind::voltage, voltage.name, "", {}, std::nullopt,
                         "'" + voltage.name + "' is not a voltage: the members of " + path +
                             " are VID voltages after ITD boost in whole mV (\"853\")",
                         Location{m_figures.source, voltage.line, voltage.column, voltage_path});
      }
      if (voltage.value.type != JSON_VALUE::TYPE::OBJECT) {
        refuse(voltage.value, voltage_path,
               "must be an object of package rails to W, not " + std::string(voltage.value.type_name()));
      }
      // The entry is made before its rails are read, so a voltage with an empty object is still
      // present in the table, with no rails.
      std::map<std::string, double>& rails = table[millivolts];
      for (const JSON_VALUE::MEMBER& rail : voltage.value.members) {
        const std::string rail_path = voltage_path + "/" + rail.name;
        m_figures.positions[rail_path] = {rail.line, rail.column};
        rails[rail.name] = number(rail.value, rail_path);
      }
    }
    return table;
  }

  PowerFigures m_figures;
};

}  // namespace

// A syntax fault becomes an InputError of the file kind that keeps the parser's line and column,
// so callers handle one error type for bad text and bad figures.
PowerFigures parse_power_figures(const std::string& text, const std::string& source) {
  detail::JSON_VALUE top;
  try {
    top = detail::read_json(text);
  } catch (const detail::JSON_SYNTAX_ERROR& error) {
    throw InputError(InputKind::file, source, "", {}, std::nullopt,
                     std::string("not valid JSON: ") + error.what(),
                     Location{source, error.line, error.column, ""});
  }
  return FIGURES_READER(source).read(top);
}

// Only reading the file happens here; the path is passed on as the source, so later errors name
// the file.
PowerFigures read_power_figures(const std::string& path) {
  // The store's reader: a FIFO or device is refused before it is opened for
  // reading, a file over the size limit before a byte is read; running out
  // of memory is std::bad_alloc, not a file that cannot be read.
  std::string text;
  UTN_LOAD_ERROR error;
  if (!utn_read_text_file(path, text, error)) {
    // Line and column are 0 because the fault concerns the file as a whole, while places in its
    // text count from 1.
    throw InputError(InputKind::file, path, "", {}, std::nullopt,
                     "cannot read the power file: " + error.cause, Location{path, 0, 0, ""});
  }
  return parse_power_figures(text, path);
}

}  // namespace pdev
