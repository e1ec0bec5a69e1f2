// Calls back into the library from a report that a locked operation makes:
// an internal-error handler runs once the lock is released, so its question
// is answered, on its own thread or on another that it waits for; a debug
// sink or an override that runs under the lock is refused with a clear
// internal error. Never a deadlock (a hang here is the fault this guards
// against). Afterwards the lock is free and the manager answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "power/pdev/diagnostics/pdev_statics.h"
#include "tests/power/pdev/categories/category_fixture.h"

namespace {

const char* const k_sound_model = R"({"CATEGORY_DEFAULTS": {"ROOT": ""}, "CATEGORY_HIERARCHY": {
    "ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}}})";
const char* const k_supply =
    R"({"SUPPLY_MAP": {"PM_DIRECT": {"RAIL_MICRO_TREE": {"DIE_RAIL": "R", "REGULATOR": 1}}}})";

// A manager whose model-ID query asks a category question of its own.
class CALLING_BACK_MANAGER : public CATEGORY_TEST_MANAGER {
 public:
  using CATEGORY_TEST_MANAGER::CATEGORY_TEST_MANAGER;
  const std::string get_model_id_for_die(UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM model_type,
                                         const std::string& configuration) override {
    if (die == utn_get_utn_micro_tnodes_enum_by_string("Z_CALLS_BACK")) {
      get_full_category_info(utn_get_utn_micro_tnodes_enum_by_string("TOP"),
                             utn_get_utn_micro_tnodes_enum_by_string("LUT"),
                             utn_get_utn_micro_tnodes_enum_by_string("Z1"), configuration);
    }
    return PDEV_MANAGER::get_model_id_for_die(die, model_type, configuration);
  }
};

class ReentryTest : public CategoryTest {
 public:
  void SetUp() override {
    add_die_model("Z1", "m1", k_sound_model);
    add_die_model("Z_NO_ROOTS", "m_no_roots", R"({"CATEGORY_DEFAULTS": {"ROOT": ""},
        "CATEGORY_HIERARCHY": {"ROOT_CATEGORY": {}}})");
    add_die_model("Z_NOT_JSON", "m_not_json", "{");
    add_die_model("Z_CALLS_BACK", "m_calls_back", k_sound_model);
    open();
    manager = std::make_unique<CALLING_BACK_MANAGER>("fam");
    supply = utn_dag_from_json(k_supply);
  }

  // A sound category question.
  void ask_sound() { manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg"); }
  void ask_category(const char* die) {
    manager->get_full_category_info(key("TOP"), key("LUT"), key(die), "cfg");
  }
  void ask_rail(const char* pm_rail) {
    manager->is_pm_rail_instance_based(key("Z1"), key("TOP"), key("PM"), key(pm_rail), supply->get_root());
  }

  std::unique_ptr<CALLING_BACK_MANAGER> manager;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> supply;
};

TEST_F(ReentryTest, CallsBackIntoTheLibraryAreAnsweredOrStopWithAClearError) {
  const std::string from_report = "called back into the library from its own report";
  // A handler that asks the library (here, or on a logging thread that it
  // waits for) and then throws: its question is answered, its exception
  // reaches the caller.
  const auto answering = [](ReentryTest& t) {
    t.ask_sound();
    throw MSG_INTERNAL_ERROR_EXCEPTION("answered", "TEST", "", 0);
  };
  const auto answering_on_a_logging_thread = [](ReentryTest& t) {
    std::thread logger([&t] {
      t.ask_sound();
      t.ask_rail("PM_DIRECT");
    });
    logger.join();
    throw MSG_INTERNAL_ERROR_EXCEPTION("answered", "TEST", "", 0);
  };
  const struct {
    const char* name;
    std::function<void(ReentryTest&)> handler;  // null: the throwing one
    std::function<void(ReentryTest&)> sink;     // null: none
    std::function<void(ReentryTest&)> question;
    std::string expected;
  } cases[] = {
      {"handler_of_a_category_parse", answering, nullptr,
       [](ReentryTest& t) { t.ask_category("Z_NO_ROOTS"); }, "(no internal error)"},
      {"handler_of_a_rail_query", answering, nullptr, [](ReentryTest& t) { t.ask_rail("PM_MISSING"); },
       "(no internal error)"},
      {"logging_thread_of_a_category_parse", answering_on_a_logging_thread, nullptr,
       [](ReentryTest& t) { t.ask_category("Z_NO_ROOTS"); }, "(no internal error)"},
      {"logging_thread_of_a_rail_query", answering_on_a_logging_thread, nullptr,
       [](ReentryTest& t) { t.ask_rail("PM_MISSING"); }, "(no internal error)"},
      // The store reports the unreadable category data as a debug line while
      // the lookup holds the lock.
      {"sink_of_a_store_message", nullptr, [](ReentryTest& t) { t.ask_sound(); },
       [](ReentryTest& t) { t.ask_category("Z_NOT_JSON"); }, from_report},
      {"override_inside_a_lookup", nullptr, nullptr, [](ReentryTest& t) { t.ask_category("Z_CALLS_BACK"); },
       "called back into the library from inside one of its own locked operations"},
      // "Category not found!" comes after the lookup released the lock: the
      // handler's own question is answered, and its exception reaches the caller.
      {"handler_of_a_report_outside_the_lock",
       [](ReentryTest& t) {
         t.ask_sound();
         throw MSG_INTERNAL_ERROR_EXCEPTION("answered", "TEST", "", 0);
       },
       nullptr,
       [](ReentryTest& t) {
         t.manager->get_molecule_category(PE2(t.key("TOP"), t.key("LUT"), {{t.key("MODE"), t.key("X")}}),
                                          t.key("Z1"), "cfg");
       },
       "(no internal error)"},
  };
  ask_sound();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MSG_INTERNAL_ERROR::HANDLER previous_handler;
    if (c.handler) {
      previous_handler = MSG_INTERNAL_ERROR::set_handler(
          [&](const std::string&, const std::string&, const std::string&, int) { c.handler(*this); });
    }
    MSG_DEBUG_SINK previous_sink;
    if (c.sink) {
      previous_sink = msg_set_debug_sink([&](const std::string&, int level, const std::string&) {
        if (level == 0) c.sink(*this);
      });
    }
    std::string error = "(no internal error)";
    try {
      c.question(*this);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
      error = e.module() == "TEST" ? "(no internal error)" : e.text();
    }
    if (c.sink) msg_set_debug_sink(previous_sink);
    if (c.handler) MSG_INTERNAL_ERROR::set_handler(previous_handler);
    EXPECT_EQ(error, c.expected);
    EXPECT_FALSE(thr_mutex_is_locked(pdev_get_library_mutex()));
    EXPECT_NO_THROW(ask_sound());
    EXPECT_NO_THROW(ask_rail("PM_DIRECT"));
  }
}

}  // namespace
