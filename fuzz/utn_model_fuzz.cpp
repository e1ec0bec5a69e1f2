// The bytes as a model configuration "cfg", read by the micro-tnode loader
// and asked for through the manager's model questions: for every die and
// topcell the file names (the first MAX_QUESTIONS), the model ID of the die
// and the model names of the topcell. The input may be a recipe
// (fuzz_shapes.h): 10^5 dies, a model name of a megabyte.
//
// The manager has loaded a sound configuration "good" before. Each question
// answers what the file says, and stops exactly when the file lacks what it
// asks for (a member that is missing or not a text); a file the store
// refuses stops its load. After every stop:
//   - the same question stops again with the same text and assigns nothing;
//   - the loaded configuration is the one loaded before the question (its
//     rollback), and answers every earlier question of it exactly as before:
//     "good" its own questions, "cfg" every question of the input asked so
//     far.
// Nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_family.h"
#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_manager.h"

namespace {

// At most this many topcells of an input are asked about.
constexpr std::size_t MAX_QUESTIONS = 32;

const char* const k_good_configuration = R"({
  "Z_GOOD": {"Z_GOOD": {"CATEGORY_MODEL_TYPE": "good_r1"},
             "TOP_GOOD": {"STATIC_MODEL": "s_good", "DYNAMIC_MODEL": "d_good", "SUPPLY_MAP": "m_good"}}})";

FUZZ_FAMILY& state() {
  return fuzz_family([](FUZZ_DATABASE& database) {
    database.write("fam/micro/model/cfg.json", "{}");
    database.write("fam/micro/model/good.json", k_good_configuration);
  });
}

// The text of `node`, or false when it is no text leaf.
bool text_of(UTN_DAG_NODE node, std::string* text) {
  if (!node || !node.get_stored_value().holds_string()) return false;
  *text = node.get_stored_value().get_string();
  return true;
}

// One question: the model names of (die, topcell), or the model ID of the
// die when `topcell` is the die itself.
struct QUESTION {
  UTN_MICRO_TNODES_ENUM die;
  UTN_MICRO_TNODES_ENUM topcell;
  bool model_id;
};

// The answer, "stop: <text>" for a stop. `configuration` empty asks the
// loaded configuration (the overloads that load nothing).
std::string ask(PDEV_MANAGER& manager, const QUESTION& q, const std::string& configuration) {
  try {
    if (q.model_id) {
      return "id " + manager.get_model_id_for_die(q.die, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, configuration);
    }
    std::string static_model = "-", dynamic_model = "-", supply_map = "-";
    try {
      if (configuration.empty()) {
        manager.retrieve_model_name_for_topcell(q.die, q.topcell, static_model, dynamic_model, supply_map);
      } else {
        manager.retrieve_model_name_for_topcell(configuration, q.die, q.topcell, static_model, dynamic_model,
                                                supply_map);
      }
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
      // A stop assigns nothing.
      FUZZ_CHECK(static_model == "-" && dynamic_model == "-" && supply_map == "-");
      throw;
    }
    return "names " + static_model + "|" + dynamic_model + "|" + supply_map;
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    FUZZ_CHECK(!error.text().empty());
    return "stop: " + error.text();
  }
}

bool stopped(const std::string& answer) { return answer.compare(0, 6, "stop: ") == 0; }

// What the file says `q` answers; "" when it must stop.
std::string expected_answer(UTN_DAG_NODE root, const QUESTION& q) {
  const UTN_DAG_NODE die = root.get_child(q.die);
  std::string a, b, c;
  if (q.model_id) {
    return text_of(die.get_child(q.die).get_child(UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE), &a) ? "id " + a : "";
  }
  const UTN_DAG_NODE topcell = die.get_child(q.topcell);
  const bool answerable = text_of(topcell.get_child(UTN_MICRO_TNODES_STATIC_MODEL), &a) &&
                          text_of(topcell.get_child(UTN_MICRO_TNODES_DYNAMIC_MODEL), &b) &&
                          text_of(topcell.get_child(UTN_MICRO_TNODES_SUPPLY_MAP), &c);
  return answerable ? "names " + a + "|" + b + "|" + c : "";
}

// The loaded configuration answers each of `asked` as recorded.
void check_loaded(PDEV_MANAGER& manager, const std::vector<std::pair<QUESTION, std::string>>& asked) {
  for (const auto& [q, answer] : asked) FUZZ_CHECK(ask(manager, q, "") == answer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FUZZ_FAMILY& s = state();
  std::string storage;
  const std::string_view text = fuzz_text(data, size, storage);
  s.database.write("fam/micro/model/cfg.json", text.data(), text.size());
  // The same bytes as the store reads them: the expected answers.
  const std::unique_ptr<UTN_MICRO_TNODES_DAG> expected = fuzz_tree(text);

  PDEV_MANAGER manager("fam");
  manager.load_model_configuration("good");
  const UTN_MICRO_TNODES_ENUM good_die = utn_get_utn_micro_tnodes_enum_by_string("Z_GOOD");
  const std::vector<std::pair<QUESTION, std::string>> good = {
      {{good_die, good_die, true}, "id good_r1"},
      {{good_die, utn_get_utn_micro_tnodes_enum_by_string("TOP_GOOD"), false}, "names s_good|d_good|m_good"}};
  check_loaded(manager, good);

  if (!expected) {
    // A refused file has no data: its load stops, and so does every question
    // that would load it; "good" stays loaded.
    try {
      manager.load_model_configuration("cfg");
      FUZZ_CHECK(!"a refused configuration loaded");
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
    }
    check_loaded(manager, good);
    FUZZ_CHECK(stopped(ask(manager, good[0].first, "cfg")));
    FUZZ_CHECK(stopped(ask(manager, good[1].first, "cfg")));
    check_loaded(manager, good);
    return 0;
  }

  std::vector<QUESTION> questions;
  for (const UTN_DAG_NODE die : expected->get_root().get_children()) {
    if (questions.size() >= MAX_QUESTIONS) break;
    for (const UTN_DAG_NODE topcell : die.get_children()) {
      if (questions.size() >= MAX_QUESTIONS) break;
      questions.push_back({die.key(), topcell.key(), false});
    }
    questions.push_back({die.key(), die.key(), true});
  }
  // A die the file does not have.
  questions.push_back({good_die, good_die, true});

  bool cfg_loaded = false;  // else "good" is
  std::vector<std::pair<QUESTION, std::string>> asked;
  for (const QUESTION& q : questions) {
    const std::string want = expected_answer(expected->get_root(), q);
    const std::string answer = ask(manager, q, "cfg");
    if (!stopped(answer)) {
      FUZZ_CHECK(answer == want);
      cfg_loaded = true;
      asked.emplace_back(q, answer);
      continue;
    }
    FUZZ_CHECK(want.empty());  // the stop was due
    // The configuration loaded before the question is loaded again, and
    // answers as it did; the question stops again the same way.
    check_loaded(manager, cfg_loaded ? asked : good);
    FUZZ_CHECK(ask(manager, q, "cfg") == answer);
    check_loaded(manager, cfg_loaded ? asked : good);
    asked.emplace_back(q, answer);
  }
  // Back to "good" and to "cfg": both answer as before.
  FUZZ_CHECK(ask(manager, good[1].first, "good") == good[1].second);
  check_loaded(manager, good);
  for (const auto& [q, answer] : asked) FUZZ_CHECK(ask(manager, q, "cfg") == answer);
  return 0;
}
