// Eight threads on several managers at once: category lookups that parse new
// die models and answer from the caches, lookups that stop, rail queries, and
// reads of the accessors where they are allowed; and one more thread that
// keeps asking about broken die models, whose parses stop, on the same
// managers. Every answer must be the one a single thread gets; run under
// ThreadSanitizer by `make tsan`.
//
// Accessors hand out references to live containers, so they are read only on
// a manager no other thread uses (round 1, each thread's own manager), or on
// the shared managers once every sound die model is parsed (round 2): a
// parse that stops writes nothing, so the broken-model thread may go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/pdev/pdev_manager.h"
#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

namespace {

constexpr int THREADS = 8;
constexpr int SHARED_MANAGERS = 4;
constexpr int DIE_MODELS = 6;
constexpr int ROUNDS = 40;  // passes over every question per thread

// Die models whose parse stops whatever was parsed before, each after adding
// much to the containers had it written as it read: an unknown molecule, a
// mixed default coverage (which would have made LOGIC a default), an empty
// category.
const char* const k_broken_models[] = {
    R"({"CATEGORY_DEFAULTS": {"ROOT": "", "ROOT2": ""}, "CATEGORY_HIERARCHY": {
        "ROOT_CATEGORY": {"ROOT": "", "ROOT2": ""}, "ROOT": {"LOGIC": "", "MEMORY": ""}, "ROOT2": {"IO": ""},
        "IO": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}, "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}},
        "LOGIC": {"LEAF_CATEGORY": {"TOP": {"FF": "", "NOT_A_MOLECULE": ""}}}}})",
    R"({"CATEGORY_DEFAULTS": {"ROOT": "", "LOGIC": ""}, "CATEGORY_HIERARCHY": {
        "ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LOGIC": "", "MEMORY": ""},
        "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}, "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}}}})",
    R"({"CATEGORY_DEFAULTS": {"ROOT": ""}, "CATEGORY_HIERARCHY": {
        "ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LOGIC": "", "MEMORY": ""},
        "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}, "MEMORY": {}}})",
};
constexpr int BROKEN_MODELS = static_cast<int>(sizeof k_broken_models / sizeof k_broken_models[0]);

class STRESS_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::get_die_bump_rail;
  using PDEV_MANAGER::PDEV_MANAGER;
};

UTN_MICRO_TNODES_ENUM key(const std::string& name) { return utn_intern_utn_micro_tnodes_enum(name); }

const char* const k_categories[] = {"LOGIC", "MEMORY", "IO", "CLK"};

// Die model k: the four leaf categories under two default roots, with LUT,
// FF and DSP plain and RAM chosen by MODE, spread over the categories by k.
std::string die_model(int k) {
  std::map<int, std::string> molecules;
  const auto add = [&](int category, const std::string& member) {
    std::string& text = molecules[category % 4];
    text += (text.empty() ? "" : ", ") + member;
  };
  add(k, R"("LUT": "")");
  add(k + 1, R"("FF": "")");
  add(k + 2, R"("DSP": "")");
  add(k + 3, R"("RAM": {"MODE": {"SP": ""}})");
  add(k, R"("RAM": {"MODE": {"DP": ""}})");
  std::string hierarchy = R"("ROOT_CATEGORY": {"ROOT": "", "ROOT2": ""},
      "ROOT": {"LOGIC": "", "MEMORY": ""}, "ROOT2": {"IO": "", "CLK": ""})";
  for (const auto& [category, members] : molecules) {
    hierarchy +=
        std::string(", \"") + k_categories[category] + R"(": {"LEAF_CATEGORY": {"TOP": {)" + members + "}}}";
  }
  return R"({"CATEGORY_DEFAULTS": {"ROOT": "", "ROOT2": ""}, "CATEGORY_HIERARCHY": {)" + hierarchy + "}}";
}

const char* const k_supply = R"({"SUPPLY_MAP": {
  "PM_DIRECT": {"RAIL_MICRO_TREE": {"DIE_RAIL": "ST_RAIL_A", "REGULATOR": 1}},
  "PM_INSTANCE": {"INSTANCE_MICRO_TREES": {"TOP_I": {"I1": {"L1": {"DIE_RAIL": "ST_RAIL_B", "REGULATOR": 0}},
                                                     "I2": {"L2": {"DIE_RAIL": "ST_RAIL_C", "REGULATOR": 1}}}}},
  "PM_BOTH": {"RAIL_MICRO_TREE": {"DIE_RAIL": "ST_RAIL_C", "REGULATOR": 0},
              "INSTANCE_MICRO_TREES": {"TOP_I": {"I1": {"DIE_RAIL": "ST_RAIL_A", "REGULATOR": 1}}}}
}})";

// One category question and its answer: the category path, or the text of
// the internal error it stops with.
struct QUESTION {
  UTN_MICRO_TNODES_ENUM die;
  UTN_MICRO_TNODES_ENUM molecule;
  PDEV_ATTRIBUTE_MAP attributes;
};
struct ANSWER {
  PDEV_CATEGORY_PATH path;
  std::unordered_set<PE_HIER_CATEGORY_ENUM> innermost;
  std::string stop;
  bool operator==(const ANSWER& other) const {
    return path == other.path && innermost == other.innermost && stop == other.stop;
  }
};

ANSWER ask(PDEV_MANAGER& manager, const QUESTION& q) {
  ANSWER answer;
  try {
    answer.innermost = manager.get_molecule_category(key("TOP"), q.molecule, q.die, "cfg");
    const PE2 pe(key("TOP"), q.molecule, {q.attributes.begin(), q.attributes.end()});
    answer.path = manager.get_molecule_category(pe, q.die, "cfg").category_path;
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    answer.stop = error.text();
  }
  return answer;
}

// One rail question: the instance-based answer and the die rail along an
// instance path and by first branches.
struct RAIL_ANSWER {
  bool instance_based;
  std::tuple<std::string, bool, bool> along_path, first_branch;
  bool operator==(const RAIL_ANSWER& other) const {
    return instance_based == other.instance_based && along_path == other.along_path &&
           first_branch == other.first_branch;
  }
};

RAIL_ANSWER ask_rail(STRESS_MANAGER& manager, UTN_DAG_NODE supply, UTN_MICRO_TNODES_ENUM die,
                     UTN_MICRO_TNODES_ENUM rail) {
  RAIL_ANSWER answer{};
  answer.instance_based = manager.is_pm_rail_instance_based(die, key("TOP"), key("PM"), rail, supply);
  for (const bool first_branch : {false, true}) {
    bool regulator = false, followed = false;
    const auto die_rail =
        manager.get_die_bump_rail(rail, supply, {key("I1"), key("L1")}, regulator, followed, first_branch);
    (first_branch ? answer.first_branch : answer.along_path) = {die_rail.second, regulator, followed};
  }
  return answer;
}

// What the accessors of a manager hold, copied.
struct ACCESSORS {
  std::unordered_set<PE_HIER_CATEGORY_ENUM> defaults, roots;
  std::unordered_map<PE_HIER_CATEGORY_ENUM, std::unordered_set<PE_HIER_CATEGORY_ENUM>> hierarchy;
  std::size_t vid_balls = 0, vid_voltages = 0;
  bool operator==(const ACCESSORS& other) const {
    return defaults == other.defaults && roots == other.roots && hierarchy == other.hierarchy &&
           vid_balls == other.vid_balls && vid_voltages == other.vid_voltages;
  }
};

ACCESSORS read_accessors(const PDEV_MANAGER& manager) {
  return {manager.get_default_categories(), manager.get_root_categories(), manager.get_category_hierarchy(),
          manager.get_vid_package_balls().size(), manager.get_vid_voltages_mv().size()};
}

class PdevStressTest : public testing::Test {
 protected:
  void SetUp() override {
    database.write("fam/ddb_fam_som_pwr.json", R"({"SOM": {}})");
    database.write("fam/ddb_fam_mos_pwr.json", R"({"MOS": {}})");
    database.write("hier_categories.json", R"({"ROOT": "Root", "ROOT2": "Second root", "LOGIC": "Logic",
        "MEMORY": "Memory", "IO": "I/O", "CLK": "Clocking", "LUT": "LUT", "FF": "Flip-flop",
        "RAM": "Block RAM", "DSP": "DSP"})");
    std::string config = "{";
    for (int k = 1; k <= DIE_MODELS; ++k) {
      const std::string die = "ST_Z" + std::to_string(k), model_id = "m" + std::to_string(k);
      database.write("fam/micro/" + die + "/" + model_id + ".category.json", die_model(k));
      config += std::string(k > 1 ? ", " : "") + "\"" + die + "\": {\"" + die +
                "\": {\"CATEGORY_MODEL_TYPE\": \"" + model_id + "\"}}";
    }
    for (int k = 1; k <= BROKEN_MODELS; ++k) {
      const std::string die = "ST_BAD" + std::to_string(k), model_id = "bad" + std::to_string(k);
      database.write("fam/micro/" + die + "/" + model_id + ".category.json", k_broken_models[k - 1]);
      config += ", \"" + die + "\": {\"" + die + "\": {\"CATEGORY_MODEL_TYPE\": \"" + model_id + "\"}}";
    }
    database.write("fam/micro/model/cfg.json", config + "}");
    database.open();
    supply = utn_dag_from_json(k_supply);
    // Die rails are named by texts: their names must be keys.
    for (const char* die_rail : {"ST_RAIL_A", "ST_RAIL_B", "ST_RAIL_C"}) key(die_rail);

    for (int k = 1; k <= DIE_MODELS; ++k) {
      const UTN_MICRO_TNODES_ENUM die = key("ST_Z" + std::to_string(k));
      for (const char* molecule : {"LUT", "FF", "DSP"}) questions.push_back({die, key(molecule), {}});
      questions.push_back({die, key("RAM"), {{key("MODE"), key("SP")}}});
      questions.push_back({die, key("RAM"), {{key("MODE"), key("DP")}}});
      questions.push_back({die, key("RAM"), {}});               // stops: no MODE
      questions.push_back({die, key("NO_SUCH_MOLECULE"), {}});  // stops: not in the model
    }
    for (const char* rail : {"PM_DIRECT", "PM_INSTANCE", "PM_BOTH"}) rails.push_back(key(rail));
    for (int k = 1; k <= BROKEN_MODELS; ++k)
      broken_questions.push_back({key("ST_BAD" + std::to_string(k)), key("LUT"), {}});

    // The answers of one thread alone, on a manager of its own.
    STRESS_MANAGER reference("fam");
    for (const QUESTION& q : broken_questions) broken_answers.push_back(ask(reference, q));
    for (const QUESTION& q : questions) answers.push_back(ask(reference, q));
    for (int k = 1; k <= DIE_MODELS; ++k) {
      for (const UTN_MICRO_TNODES_ENUM rail : rails) {
        rail_answers.push_back(
            ask_rail(reference, supply->get_root(), key("ST_Z" + std::to_string(k)), rail));
      }
    }
    reference_accessors = read_accessors(reference);
  }

  // Records a wrong answer (kept for the report, at most a few).
  void wrong(const std::string& what) {
    std::lock_guard<std::mutex> lock(mistakes_mutex);
    ++mistake_count;
    if (mistakes.size() < 10) mistakes.push_back(what);
  }

  TEST_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> supply;
  // Asks the broken die models' questions on the shared managers, in turn,
  // until `done`; at least once each.
  std::thread start_breaking(const std::vector<std::unique_ptr<STRESS_MANAGER>>& shared,
                             const std::atomic<bool>& go, const std::atomic<bool>& done) {
    return std::thread([&] {
      while (!go.load()) std::this_thread::yield();
      std::size_t asked = 0;
      do {
        for (std::size_t i = 0; i < broken_questions.size(); ++i, ++asked) {
          if (!(ask(*shared[asked % shared.size()], broken_questions[i]) == broken_answers[i]))
            wrong("broken question " + std::to_string(i));
          // Each parse holds the library mutex: the lookups get their turns.
          std::this_thread::yield();
        }
      } while (!done.load());
    });
  }

  std::vector<QUESTION> questions;
  std::vector<ANSWER> answers;
  std::vector<QUESTION> broken_questions;
  std::vector<ANSWER> broken_answers;
  std::vector<UTN_MICRO_TNODES_ENUM> rails;
  std::vector<RAIL_ANSWER> rail_answers;  // per die model, per rail
  ACCESSORS reference_accessors;
  std::mutex mistakes_mutex;
  std::vector<std::string> mistakes;
  int mistake_count = 0;
};

TEST_F(PdevStressTest, ThreadsOnSharedManagersAnswerAsOneThreadDoes) {
  // Sanity of the reference: answers and stops both occur.
  ASSERT_EQ(answers[0].stop, "");
  ASSERT_EQ(answers[5].stop, "Category not found!");
  ASSERT_EQ(answers[6].stop.rfind("Could not find category cache entry for molecule NO_SUCH_MOLECULE", 0),
            0u);
  for (const ANSWER& broken : broken_answers) ASSERT_NE(broken.stop, "");

  std::vector<std::unique_ptr<STRESS_MANAGER>> shared;
  for (int m = 0; m < SHARED_MANAGERS; ++m) shared.push_back(std::make_unique<STRESS_MANAGER>("fam"));

  // Round 1: lookups (first ones parse) and rail queries on the shared
  // managers, in a different order on each thread; accessors only on the
  // thread's own manager.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      STRESS_MANAGER own("fam");
      std::vector<std::size_t> order(questions.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < ROUNDS; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) {
          STRESS_MANAGER& manager = *shared[(static_cast<std::size_t>(t) + i) % SHARED_MANAGERS];
          if (!(ask(manager, questions[i]) == answers[i])) wrong("question " + std::to_string(i));
          if (round == 0 && !(ask(own, questions[i]) == answers[i]))
            wrong("own question " + std::to_string(i));
          const std::size_t r = i % rail_answers.size();
          const UTN_MICRO_TNODES_ENUM die = key("ST_Z" + std::to_string(r / rails.size() + 1));
          if (!(ask_rail(manager, supply->get_root(), die, rails[r % rails.size()]) == rail_answers[r]))
            wrong("rail " + std::to_string(r));
        }
        // Only this thread uses `own`: its containers may be read.
        if (!(read_accessors(own) == reference_accessors)) wrong("own accessors");
      }
    });
  }
  std::atomic<bool> done{false};
  std::thread breaker = start_breaking(shared, go, done);
  go = true;
  for (std::thread& thread : threads) thread.join();
  done = true;
  breaker.join();

  // Round 2: every die model is parsed on every shared manager; threads read
  // their accessors while others look up from the caches.
  threads.clear();
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t m = 0; m < shared.size(); ++m) {
          STRESS_MANAGER& manager = *shared[(static_cast<std::size_t>(t) + m) % shared.size()];
          if (!(read_accessors(manager) == reference_accessors)) wrong("shared accessors");
          const std::size_t i = (static_cast<std::size_t>(t * ROUNDS + round) * 5 + m) % questions.size();
          if (!(ask(manager, questions[i]) == answers[i])) wrong("cached question " + std::to_string(i));
        }
      }
    });
  }
  done = false;
  breaker = start_breaking(shared, go, done);
  for (std::thread& thread : threads) thread.join();
  done = true;
  breaker.join();

  EXPECT_EQ(mistake_count, 0) << testing::PrintToString(mistakes);
}

}  // namespace
