// The comparison of two families' answers (pdev/diff.h).
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/diff.h"

namespace pdev {

namespace {

// One row of the table behind to_string, to_plural and to_identifier: the subject in words for
// one, in words for several, and as an identifier with underscores.
struct SubjectNames {
  DiffSubject subject;
  const char* words;
  const char* plural;
  const char* identifier;
};

// Rows are found by their subject, so their order here has no effect on the lookup. A new
// DiffSubject needs its own row: names_of answers with the first row for a subject it does not
// find, which would call it a configuration.
constexpr SubjectNames k_subjects[] = {
    {DiffSubject::configuration, "configuration", "configurations", "configuration"},
    {DiffSubject::default_configuration, "default configuration", "default configurations",
     "default_configuration"},
    {DiffSubject::die, "die", "dies", "die"},
    {DiffSubject::topcell, "topcell", "topcells", "topcell"},
    {DiffSubject::molecule, "molecule", "molecules", "molecule"},
    {DiffSubject::attribute_value, "attribute value", "attribute values", "attribute_value"},
    {DiffSubject::device, "device", "devices", "device"},
    {DiffSubject::speed_grade, "speed grade", "speed grades", "speed_grade"},
    {DiffSubject::power_model, "power model", "power models", "power_model"},
    {DiffSubject::bump, "bump", "bumps", "bump"},
    {DiffSubject::rail, "rail", "rails", "rail"},
    {DiffSubject::category_path, "category path", "category paths", "category_path"},
    {DiffSubject::model_id, "model ID", "model IDs", "model_id"},
    {DiffSubject::model_names, "model names", "model names", "model_names"},
    {DiffSubject::vid_table, "VID table", "VID tables", "vid_table"},
    {DiffSubject::som_scalers, "SOM scalers", "SOM scalers", "som_scalers"},
    {DiffSubject::mos_factors, "MOS factors", "MOS factors", "mos_factors"},
    {DiffSubject::rail_answer, "rail answer", "rail answers", "rail_answer"},
};

const SubjectNames& names_of(DiffSubject subject) {
  for (const SubjectNames& names : k_subjects)
    if (names.subject == subject) return names;
  return k_subjects[0];
}

// Floats stand in the shape of an answer as this byte, which no name of the
// database holds: two answers of one shape differ in their floats only.
constexpr char k_float_mark = '\x01';

// An answer in words, its floats also kept apart so that a tolerance can
// compare them. Only scalers and factors count for the largest relative
// change; other floats (ITD parameters) are compared all the same.
class Answer {
 public:
  // Words go into the text and the shape alike, so two answers whose words differ have different
  // shapes and are a change at any tolerance.
  Answer& words(const std::string& text) {
    m_text += text;
    m_shape += text;
    return *this;
  }
  // Integers count as words: 850 mV against 851 mV is a change even under a wide tolerance.
  Answer& number(int value) { return words(std::to_string(value)); }
  // The text gets the number, the shape only the mark. words("static ").value(0.5f) gives the text
  // "static 0.5", the shape "static " plus one mark, and the values {0.5}. m_values and m_scalers
  // grow together, so one index serves both.
  Answer& value(float value, bool scaler = true) {
    m_text += detail::shortest(value);
    m_shape += k_float_mark;
    m_values.push_back(value);
    m_scalers.push_back(scaler);
    return *this;
  }
  // The attribute combination the answer is for (a category path's).
  Answer& attributes(const Attributes& attributes) {
    m_attributes = attributes;
    return *this;
  }
  const Attributes& attributes() const { return m_attributes; }
  const std::string& text() const { return m_text; }
  const std::string& shape() const { return m_shape; }
  const std::vector<double>& values() const { return m_values; }
  const std::vector<bool>& scalers() const { return m_scalers; }

 private:
  std::string m_text;
  std::string m_shape;
  std::vector<double> m_values;
  std::vector<bool> m_scalers;
  // Carried along to the DiffChange but not compared: two answers that differ only here count as
  // the same.
  Attributes m_attributes;
};

bool close_enough(double a, double b, double tolerance) {
  // Settles zero against zero and equal infinities, whose difference would be NaN. A NaN fails
  // this test and the next, so it is never close, not even to another NaN.
  if (a == b) return true;
  // Measured against the larger magnitude, so swapping the sides gives the same result. With a
  // tolerance of 0.01, 100 and 101 are close (1 against a limit of 1.01), but 100 and 102 are not
  // (2 against 1.02). Zero against another finite number is close only from a tolerance of 1
  // upwards.
  return std::fabs(a - b) <= tolerance * std::max(std::fabs(a), std::fabs(b));
}

std::string path_text(const CategoryPath& path) {
  std::string text;
  for (const Category& category : path.path) text += (text.empty() ? "" : " > ") + category.name;
  return text;
}

// An attribute combination as one name of a key: "CASCADE=ON,DSP_MODE=INT8".
std::string combination_name(const Attributes& attributes) {
  // No attributes give the empty name, which answers() places under the key itself rather than one
  // level below it.
  std::string text;
  for (const auto& [attribute, value] : attributes)
    text += (text.empty() ? "" : ",") + attribute + "=" + value;
  return text;
}

// Takes the key by value, so the caller's key stays as it was and can be extended again for the
// next name.
std::vector<std::string> with(std::vector<std::string> key, const std::string& name) {
  key.push_back(name);
  return key;
}

// Walks both families together. Every list and question is asked once of
// each side; an InputError is "this side has no such answer".
class Comparison {
 public:
  // Keeps references only: both families, the options and the result must outlive the comparison.
  // Changes and the question count are written straight into the result.
  Comparison(const Family& old_family, const Family& new_family, const DiffOptions& options,
             FamilyDiff& result)
      : m_old(old_family), m_new(new_family), m_options(options), m_result(result) {}

  // The order matters. The configuration question fills m_configurations, compare_configuration
  // fills m_dies, and compare_som reads both, so it comes last.
  void run() {
    const std::vector<std::string> configurations =
        held(DiffSubject::configuration, {}, [&](const Family& f) {
          std::vector<std::string> names = f.configurations();
          // held returns only the names both sides list, but compare_som needs each side's whole
          // list, so it is kept here while that side is being asked. A side that throws InputError
          // keeps an empty list.
          m_configurations[m_side] = names;
          return names;
        });
    answer(DiffSubject::default_configuration, {}, [](const Family& f) {
      const std::string name = f.default_configuration();
      return Answer().words(name.empty() ? "none" : name);
    });
    for (const std::string& configuration : configurations) compare_configuration(configuration);
    for (const std::string& device :
         held(DiffSubject::device, {}, [](const Family& f) { return f.devices(); })) {
      compare_device(device);
    }
    compare_som();
    // Sorted only once the walk is over: compare_topcell finds the changes of its last question by
    // their index, which an earlier sort would upset. The result follows the order of the
    // DiffSubject values, then the key, whatever order the walk took.
    std::sort(m_result.changes.begin(), m_result.changes.end(), [](const DiffChange& a, const DiffChange& b) {
      if (a.subject != b.subject) return a.subject < b.subject;
      return a.key < b.key;
    });
  }

 private:
  template <class Question>
  using AnswerOf = decltype(std::declval<Question>()(std::declval<const Family&>()));

  // The answer of one side; none when it throws InputError.
  template <class Question>
  std::optional<AnswerOf<Question>> ask(const Family& family, const Question& question) {
    // Only InputError means that this side has no answer. Another exception passes through and
    // ends the whole comparison.
    try {
      return question(family);
    } catch (const InputError&) {
      return std::nullopt;
    }
  }

  // Both sides' answers to one question.
  template <class Question>
  std::pair<std::optional<AnswerOf<Question>>, std::optional<AnswerOf<Question>>> ask_both(
      const Question& question) {
    // Counts a question once, although both sides are asked. compare_som counts the questions it
    // puts to one side only.
    ++m_result.questions;
    // m_side must be set before each side is asked, because some questions store what they find
    // under it. The old side is therefore asked in a statement of its own, before m_side moves to
    // 1.
    m_side = 0;
    auto before = ask(m_old, question);
    m_side = 1;
    return {std::move(before), ask(m_new, question)};
  }

  void add(DiffKind kind, DiffSubject subject, std::vector<std::string> key, const Answer* before,
           const Answer* after) {
    DiffChange change;
    change.kind = kind;
    change.subject = subject;
    change.key = std::move(key);
    // Both sides of a changed answer may carry attributes; those of the old side are taken. A
    // change from held has no answer on either side, so it starts without attributes.
    if (before || after) change.attributes = (before ? before : after)->attributes();
    if (before) {
      change.before = before->text();
      change.before_values = before->values();
    }
    if (after) {
      change.after = after->text();
      change.after_values = after->values();
    }
    // Equal shapes mean equally many floats in the same places, which largest_change relies on
    // when it reads both lists with one index. Answers of different shape get no relative change.
    if (before && after && before->shape() == after->shape())
      change.largest_relative_change = largest_change(*before, *after);
    m_result.changes.push_back(std::move(change));
  }

  // Keeps the sign but picks by magnitude: 0.5 to 0.6 is +0.2 and 0.8 to 0.6 is -0.25, so the
  // result is -0.25. Unlike the tolerance, it is relative to the old value, so an old value of
  // zero is passed over. None when no scaler is left to count.
  static std::optional<double> largest_change(const Answer& before, const Answer& after) {
    std::optional<double> largest;
    for (std::size_t i = 0; i < before.values().size(); ++i) {
      const double old_value = before.values()[i];
      if (!before.scalers()[i] || old_value == 0.0) continue;
      const double change = (after.values()[i] - old_value) / old_value;
      if (!largest || std::fabs(change) > std::fabs(*largest)) largest = change;
    }
    return largest;
  }

  bool same(const Answer& a, const Answer& b) const {
    // Also guards the loop below: after this test both answers have the same number of values.
    if (a.shape() != b.shape()) return false;
    for (std::size_t i = 0; i < a.values().size(); ++i)
      if (!close_enough(a.values()[i], b.values()[i], m_options.tolerance)) return false;
    return true;
  }

  // Compares what each side lists under `key`: a name on one side only is
  // added or removed; answers the names both list.
  template <class List>
  std::vector<std::string> held(DiffSubject subject, const std::vector<std::string>& key, const List& list) {
    auto [before, after] = ask_both(list);
    // A side without an answer is read as an empty list, so each name of the other side becomes
    // added or removed.
    const std::vector<std::string> old_names = before ? *before : std::vector<std::string>();
    const std::vector<std::string> new_names = after ? *after : std::vector<std::string>();
    // The sets drop repeats and put the names in order, so a different order in the two families
    // is no change, and the common names come back sorted.
    const std::set<std::string> old_set(old_names.begin(), old_names.end());
    const std::set<std::string> new_set(new_names.begin(), new_names.end());
    std::vector<std::string> common;
    for (const std::string& name : old_set) {
      if (new_set.count(name) != 0) {
        common.push_back(name);
      } else {
        // The change carries its key only. Callers go deeper just for the names returned, so a
        // removed die is one change here, not one more for each of its topcells.
        add(DiffKind::removed, subject, with(key, name), nullptr, nullptr);
      }
    }
    for (const std::string& name : new_set)
      if (old_set.count(name) == 0) add(DiffKind::added, subject, with(key, name), nullptr, nullptr);
    return common;
  }

  void compare(DiffSubject subject, const std::vector<std::string>& key, const std::optional<Answer>& before,
               const std::optional<Answer>& after) {
    // When neither side has an answer, nothing is recorded. Closeness matters only when both have
    // one; an answer on one side is a change whatever its values.
    if (before && after) {
      if (!same(*before, *after)) add(DiffKind::changed, subject, key, &*before, &*after);
    } else if (before) {
      add(DiffKind::removed, subject, key, &*before, nullptr);
    } else if (after) {
      add(DiffKind::added, subject, key, nullptr, &*after);
    }
  }

  template <class Question>
  void answer(DiffSubject subject, const std::vector<std::string>& key, const Question& question) {
    auto [before, after] = ask_both(question);
    compare(subject, key, before, after);
  }

  // A question whose answer is several answers by name (the model IDs of a
  // die by model type): each compared as its own answer under `key`, the
  // answer of name "" under `key` itself.
  template <class Question>
  void answers(DiffSubject subject, const std::vector<std::string>& key, const Question& question) {
    auto [before, after] = ask_both(question);
    // Stands in for a side without an answer, so that the loop below needs no special case: every
    // name of the other side is then added or removed.
    const std::map<std::string, Answer> none;
    const std::map<std::string, Answer>& old_map = before ? *before : none;
    const std::map<std::string, Answer>& new_map = after ? *after : none;
    // The union of both sides' names. With a and b on the old side and b and c on the new one, a
    // is removed, b is compared and c is added.
    std::set<std::string> names;
    for (const auto& entry : old_map) names.insert(entry.first);
    for (const auto& entry : new_map) names.insert(entry.first);
    for (const std::string& name : names) {
      const auto old_entry = old_map.find(name);
      const auto new_entry = new_map.find(name);
      compare(subject, name.empty() ? key : with(key, name),
              old_entry == old_map.end() ? std::nullopt : std::optional<Answer>(old_entry->second),
              new_entry == new_map.end() ? std::nullopt : std::optional<Answer>(new_entry->second));
    }
  }

  void compare_configuration(const std::string& configuration) {
    const std::vector<std::string> key{configuration};
    for (const std::string& die : held(DiffSubject::die, key, [&](const Family& f) {
           std::vector<std::string> names = f.dies(configuration);
           // Keeps all dies of the side, also those that held leaves out because the other side
           // lacks them in this configuration. The other side may have them in another
           // configuration, and compare_som then still compares their SOM data.
           m_dies[m_side].insert(names.begin(), names.end());
           return names;
         })) {
      const std::vector<std::string> die_key = with(key, die);
      answers(DiffSubject::model_id, die_key, [&](const Family& f) {
        std::map<std::string, Answer> ids;
        for (const auto& [type, id] : f.model_ids(die, configuration)) ids[type].words(id);
        return ids;
      });
      for (const std::string& topcell : held(DiffSubject::topcell, die_key, [&](const Family& f) {
             return f.topcells(die, configuration);
           })) {
        compare_topcell(configuration, die, topcell, with(die_key, topcell));
      }
    }
  }

  void compare_topcell(const std::string& configuration, const std::string& die, const std::string& topcell,
                       const std::vector<std::string>& key) {
    // The three names form one answer, so when several of them differ there is one change, whose
    // text shows all three.
    answer(DiffSubject::model_names, key, [&](const Family& f) {
      const ModelNames names = f.model_names(die, topcell, configuration);
      return Answer()
          .words("static " + names.static_model)
          .words(", dynamic " + names.dynamic_model)
          .words(", supply map " + names.supply_map);
    });
    for (const std::string& molecule : held(DiffSubject::molecule, key, [&](const Family& f) {
           return f.molecules(die, topcell, configuration);
         })) {
      const std::vector<std::string> molecule_key = with(key, molecule);
      std::map<std::string, Attributes> pairs;  // "A=V" -> {A: V}, of either side
      // Marks where the changes of the next question begin. It works because add only appends.
      const std::size_t first = m_result.changes.size();
      held(DiffSubject::attribute_value, molecule_key, [&](const Family& f) {
        std::vector<std::string> values;
        for (const auto& [attribute, names] : f.attributes(die, topcell, molecule, configuration)) {
          for (const std::string& value : names) {
            // The text made here becomes the last name of the key, and pairs remembers which
            // attribute and value it stands for, so the text need not be taken apart again.
            values.push_back(attribute + "=" + value);
            pairs[values.back()] = {{attribute, value}};
          }
        }
        return values;
      });
      // held records names without an answer, so the attributes are filled in afterwards. A key
      // ending in "CASCADE=ON" gets {CASCADE: ON}. The lookup finds its entry because both sides'
      // values were put into pairs while they were asked.
      for (std::size_t i = first; i < m_result.changes.size(); ++i)
        m_result.changes[i].attributes = pairs[m_result.changes[i].key.back()];
      // A molecule that is not attribute dependent has one definition, under
      // no combination: its path is placed by the molecule's key alone.
      answers(DiffSubject::category_path, molecule_key, [&](const Family& f) {
        std::map<std::string, Answer> paths;
        for (const CategoryDefinition& definition :
             f.molecule_categories(die, topcell, molecule, configuration).definitions) {
          // The combination is used twice: as text it is the name in the key, and through
          // attributes() it reaches the change in its own form.
          paths[combination_name(definition.attributes)]
              .words(path_text(definition.path))
              .attributes(definition.attributes);
        }
        return paths;
      });
    }
  }

  void compare_device(const std::string& device) {
    const std::vector<std::string> key{device};
    for (const std::string& grade :
         held(DiffSubject::speed_grade, key, [&](const Family& f) { return f.speed_grades(device); })) {
      const std::vector<std::string> grade_key = with(key, grade);
      for (const std::string& model : held(DiffSubject::power_model, grade_key,
                                           [&](const Family& f) { return f.power_models(device, grade); })) {
        const std::vector<std::string> model_key = with(grade_key, model);
        // Both sides are asked at the temperature of the options, so a difference in the scalers
        // does not come from the temperature asked for.
        answer(DiffSubject::vid_table, model_key, [&](const Family& f) {
          return vid_answer(f.vid_table(device, grade, model, m_options.temperature_c));
        });
        answer(DiffSubject::mos_factors, model_key,
               [&](const Family& f) { return mos_answer(f, device, grade, model); });
      }
    }
    for (const std::string& rail :
         held(DiffSubject::rail, key, [&](const Family& f) { return f.supply_rails(device); })) {
      answer(DiffSubject::rail_answer, with(key, rail), [&](const Family& f) {
        InstanceRoute route;
        route.first_branch = true;
        const RailAnswer found = f.rail(device, rail, route);
        // Only what is written here is compared. The answer has no floats, so the tolerance plays
        // no part in it.
        return Answer()
            .words("die rail " + found.die_rail)
            .words(found.regulator ? ", regulator" : ", no regulator")
            .words(found.instance_based ? ", instance based" : "");
      });
    }
  }

  // Voltages go in as integers and must match exactly; scalers and ITD parameters go in as floats
  // and are held to the tolerance. The ITD parameters pass false, which keeps them out of the
  // largest relative change.
  static Answer vid_answer(const VidTable& table) {
    Answer answer;
    answer.words("default ")
        .number(table.default_voltage_mv)
        .words(" mV (")
        .number(table.default_voltage_after_itd_mv)
        .words(" mV after ITD); ITD cutoff ")
        .value(table.itd.voltage_cutoff_mv, false)
        .words(" mV, ")
        .value(table.itd.temperature_cutoff_c, false)
        .words(" C, slope ")
        .value(table.itd.slope, false);
    // Each voltage adds its own words to the shape. Tables with 800 and 850 mV against 800 and 900
    // mV therefore differ in shape: a change without a largest relative change, however close the
    // scalers are.
    for (const VidVoltage& voltage : table.voltages) {
      answer.words("; ")
          .number(voltage.voltage_mv)
          .words(" mV -> ")
          .number(voltage.voltage_after_itd_mv)
          .words(" mV: static ")
          .value(voltage.static_scaler)
          .words(", after ITD ")
          .value(voltage.static_scaler_after_itd)
          .words(", dynamic ")
          .value(voltage.dynamic_scaler_after_itd);
    }
    return answer;
  }

  // Availability (plain and restricted), the sigma factors of every package
  // rail, and the correlation factor of DEFAULT and of each VID voltage.
  static Answer mos_answer(const Family& f, const std::string& device, const std::string& grade,
                           const std::string& model) {
    const MosFactors factors = f.mos_factors(device, grade, model);
    Answer answer;
    answer.words(factors.available ? "available" : "not available")
        .words(f.mos_available(device, true) ? ", restricted available" : ", restricted not available");
    // Without factors the answer ends after the two availability texts, so a side that has factors
    // differs from it in shape.
    if (!factors.available) return answer;
    answer.words("; sigma");
    // The rail's name is part of the words and its factor a float: a rail on one side only changes
    // the shape, while a shifted factor is held to the tolerance.
    for (const auto& [rail, sigma] : factors.sigma_factors) answer.words(" " + rail + " ").value(sigma);
    answer.words("; correlation DEFAULT ");
    if (factors.correlation_factor) answer.value(*factors.correlation_factor);
    std::vector<int> voltages;
    // Caught here because an InputError that left this function would make ask drop the whole
    // answer, including the sigma factors already written.
    try {
      voltages = f.vid_voltages(device, grade, model);
    } catch (const InputError&) {
      // A device without VID data has its DEFAULT factor only.
    }
    for (int voltage : voltages) {
      answer.words(", ").number(voltage).words(" mV ");
      std::optional<float> factor;
      // Each voltage has its own try, so one without a factor does not cost the answer the
      // voltages after it.
      try {
        factor = f.mos_factors(device, grade, model, voltage).correlation_factor;
      } catch (const InputError&) {
        // The correlation table lacks the voltage: the answer says so.
      }
      // "none" has no float mark, so a factor that only one side has is a change at any tolerance.
      if (factor) {
        answer.value(*factor);
      } else {
        answer.words("none");
      }
    }
    return answer;
  }

  void compare_som() {
    // The SOM data are per die: compared for the dies both sides have in a
    // configuration (not necessarily the same one); a die only one side has
    // stands for its SOM data too. The dies of a configuration both sides
    // have are listed already.
    for (int side : {0, 1}) {
      // Completes m_dies. The walk asked for dies only in the configurations both sides have; here
      // each side is asked for those of the configurations it alone has.
      const std::vector<std::string>& other = m_configurations[1 - side];
      for (const std::string& configuration : m_configurations[side]) {
        if (std::find(other.begin(), other.end(), configuration) != other.end()) continue;
        // Asked of one side and not through ask_both, so it is counted here. The set is chosen by
        // `side`, since m_side is not kept up to date in this loop.
        ++m_result.questions;
        const auto names =
            ask(side == 0 ? m_old : m_new, [&](const Family& f) { return f.dies(configuration); });
        if (names) m_dies[side].insert(names->begin(), names->end());
      }
    }
    // The speed grades and power models of either side's whole family.
    std::set<std::pair<std::string, std::string>> grades;
    // Counts as one question, although it lists the grades and then the models of each. If one of
    // those calls throws InputError, the side contributes no pairs at all.
    const auto [old_grades, new_grades] = ask_both([](const Family& f) {
      std::vector<std::pair<std::string, std::string>> pairs;
      for (const std::string& grade : f.speed_grades())
        for (const std::string& model : f.power_models("", grade)) pairs.push_back({grade, model});
      return pairs;
    });
    for (const auto* pairs : {&old_grades, &new_grades})
      if (*pairs) grades.insert((*pairs)->begin(), (*pairs)->end());
    std::vector<std::string> dies;
    // set_intersection needs both ranges sorted, which std::set provides.
    std::set_intersection(m_dies[0].begin(), m_dies[0].end(), m_dies[1].begin(), m_dies[1].end(),
                          std::back_inserter(dies));
    for (const std::string& die : dies) {
      const std::vector<std::string> key{die};
      for (const std::string& bump :
           held(DiffSubject::bump, key, [&](const Family& f) { return f.bumps(die); })) {
        // The pairs come from either side, so a family may be asked for one it lacks. If it
        // answers with InputError, the scalers show as added or removed; if both do, nothing is
        // recorded.
        for (const auto& pair : grades) {
          // Named copies: a lambda may not capture a structured binding in C++17.
          const std::string& grade = pair.first;
          const std::string& model = pair.second;
          answer(DiffSubject::som_scalers, {die, bump, grade, model}, [&](const Family& f) {
            // The plain and the ES scalers form one answer. Both calls must succeed, or the side
            // counts as having none.
            const SomScalers plain = f.som_scalers(die, bump, grade, model);
            const SomScalers es = f.som_scalers(die, bump, grade, model, "", true);
            return Answer()
                .words("typical to maximum ")
                .value(plain.typical_to_maximum)
                .words(", leakage maximum ")
                .value(plain.leakage_maximum)
                .words(", leakage typical ")
                .value(plain.leakage_typical)
                .words("; with ES ")
                .value(es.typical_to_maximum)
                .words(", ")
                .value(es.leakage_maximum)
                .words(", ")
                .value(es.leakage_typical);
          });
        }
      }
    }
  }

  const Family& m_old;
  const Family& m_new;
  int m_side = 0;                                // the side ask_both asks now: 0 old, 1 new
  std::vector<std::string> m_configurations[2];  // of the old and the new side
  std::set<std::string> m_dies[2];               // of every configuration of the old and the new side
  const DiffOptions& m_options;
  FamilyDiff& m_result;
};

}  // namespace

const char* to_string(DiffKind kind) {
  switch (kind) {
    case DiffKind::added:
      return "added";
    case DiffKind::removed:
      return "removed";
    case DiffKind::changed:
      // Leaves the switch for the return below, which also serves a value outside the enumeration,
      // so the function returns a text on every path.
      break;
  }
  return "changed";
}

const char* to_string(DiffSubject subject) { return names_of(subject).words; }
const char* to_plural(DiffSubject subject) { return names_of(subject).plural; }
const char* to_identifier(DiffSubject subject) { return names_of(subject).identifier; }

void require_valid(const DiffOptions& options) {
  // Written as a negated comparison so that NaN is refused along with negative numbers; infinity
  // needs the second test. A tolerance of 0 is allowed and asks for equal values.
  if (!(options.tolerance >= 0.0) || !std::isfinite(options.tolerance)) {
    throw InputError(InputKind::value, detail::shortest(options.tolerance), "", {}, std::nullopt,
                     "the tolerance " + detail::shortest(options.tolerance) +
                         " is not a relative tolerance: one is a number, 0 or more");
  }
  detail::require_junction_temperature(options.temperature_c);
}

FamilyDiff diff(const Family& old_family, const Family& new_family, const DiffOptions& options) {
  // Comes before the first question, so options that are refused cost no reading of the families.
  require_valid(options);
  FamilyDiff result;
  // Names, roots and options are put into the result, so it says by itself what was compared and
  // how.
  result.old_root = old_family.database_root();
  result.new_root = new_family.database_root();
  result.old_family = old_family.name();
  result.new_family = new_family.name();
  result.options = options;
  // The temporary Comparison writes through its reference to result, which is complete once run
  // returns. If run throws, no partial result reaches the caller.
  Comparison(old_family, new_family, options, result).run();
  return result;
}

}  // namespace pdev
