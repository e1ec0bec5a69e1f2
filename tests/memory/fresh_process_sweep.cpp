// Out of memory in a fresh process. This program replaces operator new so
// that the N-th allocation of a scenario fails, and runs every N in a process
// of its own, started anew (posix_spawn of this program), so that every first
// use in the process - the first open, the first parse of each data set, the
// first question of each kind, the first error text - meets the failure in
// turn, which a sweep that forks one prepared process never does.
//
//   fresh_process_sweep run SCENARIO N     one run: allocation N fails (0:
//                                          none fails; prints the count at
//                                          the end of each step)
//   fresh_process_sweep sweep SCENARIO [K] every chosen N, each in a new process
//
// A run either completes with the answers of a clean run, or ends with
// std::bad_alloc caught at the scenario's top; after that the same process,
// with allocations succeeding again, asks every question once more and must
// give the clean run's answers (the failure changed no state). Any other
// exception, a different answer, an abort, a crash or a sanitizer report
// (a leak included) is a fault, named by scenario and N.
//
// Scenarios: open (the database and the family, and an unknown family);
// first:<kind>, for each kind of listing and question, the open and then
// that kind as the process's first question; lists and questions, every
// kind one after another (the first use of each kind's own path in a process
// that has read the rest), then every question of the sample database;
// check (`pdev check` on the sample database, through run_check); and broken
// (the data errors of a copy of it with a broken VID and category file,
// through the library and the check). Every
// allocation of a first use is swept. A step past the first uses (every
// question of the sample; the check, whose own reading of the files comes
// first) has thousands: it is swept at its first k_head points and at
// k_samples evenly spaced points after them. The open steps are swept in the
// open scenario only. K > 1 thins all of it K times (every K-th point from
// the first), for the sanitizer builds, where starting a process costs some
// 30 ms.
//
// Plain build: about 13,900 processes, some 35 s on one core; K = 16 (the
// open at K = 1): about 1,500, some 55 s on one core under AddressSanitizer.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "pdev/pdev.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/test_database.h"
#include "tools/pdev/check/check.h"

extern char** environ;

namespace {

const std::string ROOT = std::string(PDEV_SOURCE_DIR) + "/data/devdb";
const std::string FAMILY = "helix";

// ---- Answers as text ----

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string text_of(const std::vector<std::string>& names) {
  std::string out = "[";
  for (const std::string& name : names) out += name + ",";
  return out + "]";
}
std::string text_of(const std::vector<int>& values) {
  std::string out = "[";
  for (int value : values) out += std::to_string(value) + ",";
  return out + "]";
}
std::string text_of(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  for (const auto& [name, value] : map) out += name + "=" + value + ",";
  return out + "}";
}
std::string text_of(const std::map<std::string, std::vector<std::string>>& map) {
  std::string out = "{";
  for (const auto& [name, values] : map) out += name + "=" + text_of(values) + ",";
  return out + "}";
}
std::string text_of(const pdev::Category& category) { return category.name + "/" + category.user_name; }
std::string text_of(const pdev::CategoryPath& path) {
  std::string out = text_of(path.category) + ":";
  for (const pdev::Category& category : path.path) out += " > " + text_of(category);
  return out;
}
std::string text_of(const pdev::MoleculeCategories& all) {
  std::string out =
      all.die + " " + all.topcell + " " + all.molecule + (all.attribute_dependent ? " dep" : "");
  for (const pdev::CategoryDefinition& definition : all.definitions)
    out += " {" + text_of(definition.attributes) + " " + text_of(definition.path) + "}";
  for (const pdev::Category& category : all.innermost_categories) out += " " + text_of(category);
  return out;
}
void append(const pdev::CategoryNode& node, std::string* out) {
  *out += "(" + text_of(node.category) + (node.is_default ? " default" : "");
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    *out += " " + molecule.name + "/" + molecule.user_name + text_of(molecule.topcells);
    for (const pdev::Attributes& combination : molecule.combinations) *out += text_of(combination);
  }
  for (const pdev::CategoryNode& child : node.children) append(child, out);
  *out += ")";
}
std::string text_of(const pdev::CategoryTree& tree) {
  std::string out = tree.die + " " + tree.model_id + " " + tree.configuration;
  for (const pdev::CategoryNode& root : tree.roots) append(root, &out);
  return out;
}
std::string text_of(const pdev::VidTable& table) {
  std::string out = table.device + " " + table.speed_grade + " " + table.power_model + " " +
                    number(table.temperature_c) + " itd " + number(table.itd.voltage_cutoff_mv) + "," +
                    number(table.itd.temperature_cutoff_c) + "," + number(table.itd.slope) + " default " +
                    std::to_string(table.default_voltage_mv) + "/" +
                    std::to_string(table.default_voltage_after_itd_mv);
  for (const pdev::VidVoltage& v : table.voltages)
    out += " " + std::to_string(v.voltage_mv) + ">" + std::to_string(v.voltage_after_itd_mv) + "+" +
           std::to_string(v.boost_mv) + ":" + number(v.static_scaler) + "," +
           number(v.static_scaler_after_itd) + "," + number(v.dynamic_scaler_after_itd) +
           (v.is_default ? "*" : "");
  return out;
}
std::string text_of(const pdev::Savings& savings) {
  return text_of(savings.table) + " solved " +
         (savings.vid_voltage_solved_mv ? std::to_string(*savings.vid_voltage_solved_mv) : "none") + " vid " +
         number(savings.vid_power_savings_w) + " mos " + number(savings.mos_power_savings_w) +
         (savings.mos_available ? " available" : "");
}
std::string text_of(const pdev::SomScalers& s) {
  return s.die + " " + s.bump + " " + s.speed_grade + " " + s.power_model + " " + s.device +
         (s.es ? " es " : " ") + number(s.typical_to_maximum) + "," + number(s.leakage_maximum) + "," +
         number(s.leakage_typical);
}
std::string text_of(const pdev::MosFactors& m) {
  std::string out = m.device + " " + m.speed_grade + " " + m.power_model +
                    (m.restricted ? " restricted" : "") + (m.available ? " available" : "");
  for (const auto& [rail, factor] : m.sigma_factors) out += " " + rail + "=" + number(factor);
  out += " at " + (m.vid_voltage_mv ? std::to_string(*m.vid_voltage_mv) : "DEFAULT");
  if (m.correlation_factor) out += " " + number(*m.correlation_factor);
  return out;
}
std::string text_of(const pdev::RailAnswer& a) {
  return a.rail + " " + a.die_rail + (a.regulator ? " regulator" : "") +
         (a.instance_based ? " instances" : "") + (a.instance_path_followed ? " followed" : "");
}
std::string text_of(const pdev::ModelNames& names) {
  return names.static_model + " " + names.dynamic_model + " " + names.supply_map;
}
std::string text_of(const pdev::TjmaxChoice& choice) {
  return choice.child + (choice.fallback ? " fallback " : " ") + (choice.value ? number(*choice.value) : "-");
}
std::string text_of(const pdev_check::CHECK_RESULT& result) {
  std::string out = "errors " + std::to_string(result.errors) + " warnings " +
                    std::to_string(result.warnings) + (result.swept ? " swept " : " not swept ") +
                    std::to_string(result.questions);
  for (const pdev_check::FINDING& finding : result.findings)
    out += "\n  " + finding.file + ":" + std::to_string(finding.line) + " " + finding.rule + " " +
           finding.message;
  for (const pdev_check::FILE_VERDICT& file : result.files)
    out += "\n  " + file.file + " " + file.kind + (file.shape_sound ? " sound" : " unsound");
  return out;
}

// The answer of a question that may fail with an error of the library, or
// the error's text.
template <class QUESTION>
std::string answer_or_error(QUESTION question) {
  try {
    return question();
  } catch (const pdev::Error& error) {
    return std::string("error: ") + error.what();
  }
}

// The text of the error a question is meant to fail with.
template <class QUESTION>
std::string error_of(QUESTION question) {
  return answer_or_error([&] {
    question();
    return std::string("answered");
  });
}

// ---- Scenarios ----

// How the sweep meets a step's allocations.
enum class SWEPT : char {
  EVERY = '+',      // a first use: every allocation (every k-th, `sweep SCENARIO k`)
  SAMPLED = '-',    // the head and a sample of the rest
  ELSEWHERE = '=',  // none: another scenario sweeps the same step
};

struct STEP {
  const char* name;
  SWEPT swept;
  std::function<std::string()> answer;
};

// The handles one run works with; a run that fails drops them all.
struct SESSION {
  std::optional<pdev::Database> database;
  std::optional<pdev::Family> family;
};

// The open, swept where it is the scenario (`swept` EVERY) and run as it is
// in the others.
std::vector<STEP> open_steps(SESSION& s, SWEPT swept) {
  return {
      {"open database", swept,
       [&] {
         s.database.emplace(ROOT);
         return text_of(s.database->families());
       }},
      {"open family", swept,
       [&] {
         s.family.emplace(s.database->family(FAMILY));
         return s.family->name();
       }},
      {"unknown family", swept, [&] { return error_of([&] { s.database->family("helyx"); }); }},
  };
}

// Every listing of the family, once each.
std::vector<STEP> list_kinds(SESSION& s) {
  return {
      {"configurations", SWEPT::EVERY, [&] { return text_of(s.family->configurations()); }},
      {"dies", SWEPT::EVERY, [&] { return text_of(s.family->dies()); }},
      {"model_types", SWEPT::EVERY, [&] { return text_of(s.family->model_types("Z1801")); }},
      {"topcells", SWEPT::EVERY, [&] { return text_of(s.family->topcells("Z1802")); }},
      {"molecules", SWEPT::EVERY, [&] { return text_of(s.family->molecules("Z1801", "TOP_FABRIC")); }},
      {"attributes", SWEPT::EVERY,
       [&] { return text_of(s.family->attributes("Z1801", "TOP_FABRIC", "RAMB36")); }},
      {"devices", SWEPT::EVERY, [&] { return text_of(s.family->devices()); }},
      {"speed_grades", SWEPT::EVERY,
       [&] { return text_of(s.family->speed_grades()) + text_of(s.family->speed_grades("hx2205")); }},
      {"power_models", SWEPT::EVERY,
       [&] { return text_of(s.family->power_models()) + text_of(s.family->power_models("hx4510", "SG_2")); }},
      {"vid_voltages", SWEPT::EVERY,
       [&] { return text_of(s.family->vid_voltages("hx4510", "SG_2", "PM_PRODUCTION")); }},
      {"bumps", SWEPT::EVERY, [&] { return text_of(s.family->bumps("Z1801")); }},
      {"supply_rails", SWEPT::EVERY, [&] { return text_of(s.family->supply_rails("hx4510")); }},
      {"package_rails", SWEPT::EVERY,
       [&] { return text_of(s.family->package_rails()) + text_of(s.family->package_rails("hx4510")); }},
      {"unknown die", SWEPT::EVERY, [&] { return error_of([&] { s.family->topcells("Z1810"); }); }},
  };
}

// Every question the sample database answers, by listing what it holds.
std::string every_question(const pdev::Family& family) {
  std::string out;
  for (const std::string& die : family.dies()) {
    out += text_of(family.model_ids(die)) + text_of(family.category_tree(die)) + "\n";
    for (const std::string& topcell : family.topcells(die)) {
      out += answer_or_error([&] { return text_of(family.model_names(die, topcell)); }) + "\n";
      for (const std::string& molecule : family.molecules(die, topcell)) {
        const pdev::MoleculeCategories all = family.molecule_categories(die, topcell, molecule);
        out += text_of(all) + "\n";
        for (const pdev::CategoryDefinition& definition : all.definitions)
          out += text_of(family.category(die, topcell, molecule, definition.attributes)) + "\n";
      }
    }
    for (const std::string& bump : family.bumps(die))
      for (const std::string& grade : family.speed_grades())
        for (const std::string& model : family.power_models())
          out += answer_or_error([&] { return text_of(family.som_scalers(die, bump, grade, model)); }) + "\n";
  }
  for (const std::string& device : family.devices()) {
    out += device + (family.mos_available(device) ? " mos\n" : " no mos\n");
    for (const std::string& grade : family.speed_grades(device))
      for (const std::string& model : family.power_models(device, grade)) {
        out += answer_or_error([&] { return text_of(family.vid_table(device, grade, model, 0.0f)); }) + "\n";
        out += answer_or_error([&] { return text_of(family.mos_factors(device, grade, model)); }) + "\n";
      }
    out += answer_or_error([&] {
      std::string rails;
      for (const std::string& rail : family.supply_rails(device))
        rails += answer_or_error([&] { return text_of(family.rail(device, rail, {{}, true})); }) + "\n";
      return rails;
    });
  }
  return out;
}

// Every kind of question, once each.
std::vector<STEP> question_kinds(SESSION& s) {
  return {
      {"category", SWEPT::EVERY,
       [&] {
         return text_of(s.family->category("Z1801", "TOP_FABRIC", "RAMB36", {{"RAM_MODE", "TDP"}})) + " " +
                text_of(s.family->category("Z1801", "TOP_FABRIC", "LUT6"));
       }},
      {"category by keys", SWEPT::EVERY,
       [&] {
         const pdev::DieModel model = s.family->die_model("Z1802");
         return text_of(model.category(s.family->key("TOP_FABRIC"), s.family->key("LUT6")));
       }},
      {"unknown molecule", SWEPT::EVERY,
       [&] { return error_of([&] { s.family->category("Z1801", "TOP_FABRIC", "LUT7"); }); }},
      {"molecule_categories", SWEPT::EVERY,
       [&] { return text_of(s.family->molecule_categories("Z1801", "TOP_FABRIC", "LUTRAM")); }},
      {"category_tree", SWEPT::EVERY, [&] { return text_of(s.family->category_tree("Z1801")); }},
      {"model_id", SWEPT::EVERY,
       [&] { return s.family->model_id("Z1801") + " " + text_of(s.family->model_ids("Z1802")); }},
      {"model_names", SWEPT::EVERY, [&] { return text_of(s.family->model_names("Z1801", "TOP_EDGE")); }},
      {"vid_table", SWEPT::EVERY,
       [&] { return text_of(s.family->vid_table("hx4510", "SG_2", "PM_PRODUCTION", 0.0f)); }},
      {"savings", SWEPT::EVERY,
       [&] {
         const pdev::PowerFigures figures =
             pdev::read_power_figures(ROOT + "/" + FAMILY + "/examples/hx4510_power_0c.json");
         return text_of(s.family->savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0f, figures));
       }},
      {"som_scalers", SWEPT::EVERY,
       [&] {
         return text_of(s.family->som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION", "", true));
       }},
      {"mos_available", SWEPT::EVERY,
       [&] {
         return std::to_string(s.family->mos_available("hx4510")) +
                std::to_string(s.family->mos_available("hx2205", true));
       }},
      {"mos_factors", SWEPT::EVERY,
       [&] { return text_of(s.family->mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 850, {"VCCINT"})); }},
      {"rail", SWEPT::EVERY,
       [&] {
         return text_of(s.family->rail("hx4510", "VCCINT_PM")) + " " +
                text_of(s.family->rail("hx4510", "VCCAUX_PM", {{"BANK_1", "AUX_LDO_1"}, false}));
       }},
      {"rail of a tree", SWEPT::EVERY,
       [&] {
         const pdev::Tree tree = pdev::Tree::from_file(ROOT + "/" + FAMILY + "/supply/hx2205_supply.json");
         return text_of(tree.supply_rails()) + " " + text_of(s.family->rail(tree, "VCCAUX_PM"));
       }},
      {"tjmax_child", SWEPT::EVERY,
       [&] {
         const pdev::Tree tree =
             pdev::Tree::from_json(R"({"MOLECULES": {"LUT6": {"TJ_100": 1.5, "DEFAULT": 1.0}}})");
         return text_of(tree.tjmax_child({"MOLECULES", "LUT6"}, "TJ_100")) + " " +
                text_of(tree.tjmax_child({"MOLECULES", "LUT6"}, "TJ_85"));
       }},
      {"lifespan", SWEPT::EVERY,
       [&] {
         const pdev::Lifespan lifespan = pdev::Family::reliability_lifespan();
         return lifespan.key + " " + number(lifespan.years);
       }},
  };
}

std::vector<STEP> check_steps(SESSION&) {
  return {{"check", SWEPT::SAMPLED, [] { return text_of(pdev_check::run_check({ROOT, FAMILY})); }}};
}

// A copy of the sample database with a VID scaler that is not a number and
// a category file cut short; made before the first run that needs it (its
// allocations are not counted), removed when the process ends.
const std::string& broken_root() {
  struct BROKEN_COPY {
    TEST_DATABASE database;
    std::string root;
    BROKEN_COPY() {
      std::filesystem::copy(ROOT, database.root(), std::filesystem::copy_options::recursive);
      const auto text_of_file = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
      };
      std::string vid = text_of_file(ROOT + "/helix/ddb_helix_vid_pwr.json");
      const std::string scaler = "\"850MV\": 1.0";
      vid.replace(vid.find(scaler), scaler.size(), "\"850MV\": \"one\"");
      database.write("helix/ddb_helix_vid_pwr.json", vid);
      const std::string category = text_of_file(ROOT + "/helix/micro/Z1802/cat_r2.category.json");
      database.write("helix/micro/Z1802/cat_r2.category.json", category.substr(0, category.size() / 2));
      root = std::filesystem::canonical(database.root()).string();
    }
  };
  static const BROKEN_COPY copy;
  return copy.root;
}

// `text` with the broken copy's root, which differs from process to
// process, written as <copy>.
std::string masked(std::string text) {
  const std::string& root = broken_root();
  for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<copy>");
  return text;
}

// Data errors of a broken copy of the sample database, through the library
// and through the check.
std::vector<STEP> broken_steps(SESSION& s) {
  const std::string& root = broken_root();
  return {
      {"open a broken copy", SWEPT::EVERY,
       [&s, &root] {
         s.database.emplace(root);
         s.family.emplace(s.database->family(FAMILY));
         return text_of(s.database->families());
       }},
      {"broken VID data", SWEPT::EVERY,
       [&s] { return masked(error_of([&] { s.family->vid_table("hx4510", "SG_1", "PM_PRODUCTION"); })); }},
      {"broken category data", SWEPT::EVERY,
       [&s] { return masked(error_of([&] { s.family->category("Z1802", "TOP_FABRIC", "LUT6"); })); }},
      {"check of a broken copy", SWEPT::SAMPLED,
       [&root] {
         return masked(text_of(pdev_check::run_check({root, FAMILY})));
       }},
  };
}

using SCENARIO = std::function<std::vector<STEP>(SESSION&)>;

// The open, then `steps`.
SCENARIO opened(std::function<std::vector<STEP>(SESSION&)> steps) {
  return [steps](SESSION& s) {
    std::vector<STEP> all = open_steps(s, SWEPT::ELSEWHERE);
    for (STEP& step : steps(s)) all.push_back(std::move(step));
    return all;
  };
}

// Every scenario by name: open, lists, questions, check, and for each kind
// of listing and question "first:<kind>", the open and that kind as the
// process's first question.
const std::map<std::string, SCENARIO>& scenarios() {
  static const std::map<std::string, SCENARIO> all = [] {
    std::map<std::string, SCENARIO> made = {
        {"open", [](SESSION& s) { return open_steps(s, SWEPT::EVERY); }},
        {"lists", opened(list_kinds)},
        {"questions", opened([](SESSION& s) {
           std::vector<STEP> steps = question_kinds(s);
           steps.push_back({"every question", SWEPT::SAMPLED, [&s] { return every_question(*s.family); }});
           return steps;
         })},
        {"check", check_steps},
        {"broken", broken_steps}};
    SESSION unused;
    for (const auto& kinds : {list_kinds, question_kinds}) {
      const std::size_t count = kinds(unused).size();
      for (std::size_t i = 0; i < count; ++i) {
        made["first:" + std::string(kinds(unused)[i].name)] =
            opened([kinds, i](SESSION& s) { return std::vector<STEP>{kinds(s)[i]}; });
      }
    }
    return made;
  }();
  return all;
}

// ---- One run ----

// The answers of every step of `scenario`, one line each, allocations
// counted (and the `fail_at`-th failing) while a step runs. `counts` gets the
// count at the end of each step. Answers "" and sets `failed_in` when
// std::bad_alloc reaches the top.
std::string run_steps(const std::string& scenario, std::vector<long>* counts, std::string* failed_in) {
  SESSION session;
  const std::vector<STEP> steps = scenarios().at(scenario)(session);
  std::string answers;
  for (const STEP& step : steps) {
    try {
      failing_allocator::counting = true;
      const std::string answer = step.answer();
      failing_allocator::counting = false;
      answers += std::string(step.name) + ": " + answer + "\n";
    } catch (const std::bad_alloc&) {
      failing_allocator::counting = false;
      *failed_in = step.name;
      return "";
    }
    if (counts) counts->push_back(failing_allocator::counted.load());
  }
  return answers;
}

// `run SCENARIO N`: prints "steps <name>=<count>..." (N = 0), then the
// verdict ("done": no allocation failed; "failed in <step>": std::bad_alloc
// reached the top, and the answers below are the process's second try;
// "absorbed": one failed and the run answered anyway), then the answers.
int run(const std::string& scenario, long fail_at) {
  failing_allocator::fail_at = fail_at;
  std::vector<long> counts;
  std::string failed_in, answers, verdict, error;
  try {
    answers = run_steps(scenario, &counts, &failed_in);
    failing_allocator::fail_at = 0;
    if (!failed_in.empty()) {
      verdict = "failed in " + failed_in;
      std::string again;
      answers = run_steps(scenario, nullptr, &again);
      if (!again.empty()) verdict += "; the second try failed in " + again;
    } else {
      verdict = failing_allocator::failed ? "absorbed" : "done";
    }
  } catch (const std::exception& thrown) {
    failing_allocator::counting = false;
    verdict = std::string("threw ") + typeid(thrown).name() + ": " + thrown.what();
  }
  if (fail_at == 0) {
    const std::vector<STEP> steps = [&] {
      SESSION unused;
      return scenarios().at(scenario)(unused);
    }();
    std::printf("steps");
    for (std::size_t i = 0; i < counts.size(); ++i)
      std::printf(" %c%ld", static_cast<char>(steps[i].swept), counts[i]);
    std::printf("\n");
  }
  std::printf("%s\n%s", verdict.c_str(), answers.c_str());
  return 0;
}

// ---- The sweep ----

constexpr long k_head = 400;     // points swept one by one at the start of a step that is not a first use
constexpr long k_samples = 300;  // evenly spaced points after them

struct CHILD {
  int status = 0;
  std::string output;  // its standard output
  std::string errors;  // its standard error: the library's lines, a sanitizer's report
};

CHILD spawn(const std::vector<std::string>& arguments) {
  CHILD child;
  int ends[2];
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr || ::pipe(ends) != 0) {
    if (errors != nullptr) std::fclose(errors);
    child.status = -1;
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(errors), STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    std::fclose(errors);
    child.status = -1;
    return child;
  }
  char buffer[65536];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR);)
    if (got > 0) child.output.append(buffer, static_cast<std::size_t>(got));
  ::close(ends[0]);
  while (::waitpid(pid, &child.status, 0) < 0 && errno == EINTR) {
  }
  std::rewind(errors);
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, errors)) > 0;)
    child.errors.append(buffer, got);
  std::fclose(errors);
  return child;
}

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// The first line where `answers` and `reference` part.
std::string first_difference(const std::string& answers, const std::string& reference) {
  std::size_t line = 0;
  while (line < answers.size() && line < reference.size()) {
    const std::size_t end = std::min(answers.find('\n', line), answers.size());
    if (answers.compare(line, end - line + 1, reference, line, end - line + 1) != 0) break;
    line = end + 1;
  }
  const auto line_at = [line](const std::string& text) {
    return line >= text.size() ? std::string("(nothing)") : text.substr(line, text.find('\n', line) - line);
  };
  return "\n  expected: " + line_at(reference) + "\n  answered: " + line_at(answers);
}

int sweep(const std::string& program, const std::string& scenario, long every) {
  const CHILD counting = spawn({program, "run", scenario, "0"});
  const std::size_t steps_end = counting.output.find('\n');
  const std::size_t verdict_end = counting.output.find('\n', steps_end + 1);
  if (!WIFEXITED(counting.status) || WEXITSTATUS(counting.status) != 0 || verdict_end == std::string::npos ||
      counting.output.compare(steps_end + 1, verdict_end - steps_end, "done\n") != 0) {
    std::fprintf(stderr, "%s: the clean run failed (%s):\n%s\n%s\n", scenario.c_str(),
                 how_it_ended(counting.status).c_str(), counting.output.c_str(), counting.errors.c_str());
    return 1;
  }
  const std::string reference = counting.output.substr(verdict_end + 1);

  // The points: every one (every `every`-th) of a first use; the head and a
  // sample of the rest, as thin.
  std::vector<long> points;
  long start = 0;
  const char* at = counting.output.c_str() + std::strlen("steps");
  while (*at == ' ') {
    const auto swept = static_cast<SWEPT>(at[1]);
    char* next = nullptr;
    const long end = std::strtol(at + 2, &next, 10);
    at = next;
    if (swept != SWEPT::ELSEWHERE) {
      const long head_end = swept == SWEPT::EVERY ? end : std::min(end, start + k_head);
      for (long n = start + 1; n <= head_end; n += every) points.push_back(n);
      const long rest = end - head_end;
      const long samples = std::min(rest, k_samples / every);
      for (long i = 1; i <= samples; ++i) points.push_back(head_end + (rest * i) / samples);
    }
    start = end;
  }

  int faults = 0;
  long failed = 0;
  for (long n : points) {
    const CHILD child = spawn({program, "run", scenario, std::to_string(n)});
    const std::size_t newline = child.output.find('\n');
    const std::string verdict = child.output.substr(0, newline);
    const std::string answers = newline == std::string::npos ? "" : child.output.substr(newline + 1);
    std::string fault;
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0)
      fault = how_it_ended(child.status) + " (" + verdict + ")";
    else if (verdict.rfind("failed in ", 0) != 0 && verdict != "absorbed")
      fault = verdict;
    else if (answers != reference)
      fault = verdict + ", then answered differently: " + first_difference(answers, reference);
    if (verdict.rfind("failed in ", 0) == 0) ++failed;
    if (!fault.empty()) {
      std::fprintf(stderr, "%s: allocation %ld: %s\n", scenario.c_str(), n, fault.c_str());
      if (!child.errors.empty()) std::fprintf(stderr, "  its standard error:\n%s\n", child.errors.c_str());
      if (++faults == 20) break;
    }
  }
  std::printf(
      "%s: %zu of %ld allocation points swept, each in a fresh process; %ld met std::bad_alloc, %d faults\n",
      scenario.c_str(), points.size(), start, failed, faults);
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const std::string scenario = argc > 2 ? argv[2] : "";
  if (argc == 4 && command == "run" && scenarios().count(scenario)) return run(scenario, std::atol(argv[3]));
  const long every = argc == 4 ? std::atol(argv[3]) : 1;
  if ((argc == 3 || argc == 4) && command == "sweep" && every > 0) {
    if (scenarios().count(scenario)) return sweep(argv[0], scenario, every);
    if (scenario == "first") {
      int result = 0;
      for (const auto& [name, steps] : scenarios())
        if (name.rfind("first:", 0) == 0) result |= sweep(argv[0], name, every);
      return result;
    }
  }
  std::fprintf(stderr,
               "usage: %s run SCENARIO N | sweep SCENARIO [K]\n"
               "  SCENARIO: open, lists, questions, check, first:<kind> (sweep: first, for every kind);\n"
               "  N: the allocation that fails (0: none fails);\n"
               "  K: sweep every K-th point of a first use (default 1: all), and a sample K times thinner\n",
               argv[0]);
  return 2;
}
