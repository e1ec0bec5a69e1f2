/*
 * Pins what the diagnostic helpers report: the text, module, file and line of a failed check, the
 * level and tag of debug lines, and the once-only hack notices. Failed checks arrive as exceptions
 * while a THROWING_INTERNAL_ERRORS object lives, and debug lines are collected while a
 * CAPTURED_DEBUG_LINES object lives, so each test creates these before it calls the helper. The
 * hack notice remembers per call site that it was printed, which is why the tests use separate
 * site functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "power/interfaces/mem.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_debug.h"
#include "power/pdev/diagnostics/pdev_hack_warning.h"
#include "power/pdev/diagnostics/pdev_range.h"
#include "power/pdev/diagnostics/pdev_statics.h"
#include "tests/support/internal_error.h"

namespace {

// The file of a report is the path from the project root.
const char* const k_this_file = "tests/power/pdev/diagnostics/pdev_diagnostics_test.cpp";

TEST(PdevAssert, ReportsConditionTextModuleFileAndLine) {
  THROWING_INTERNAL_ERRORS errors;
  const int* node = nullptr;
  // Counts down to the PDEV_ASSERT two lines below; a line inserted between them breaks the
  // comparison.
  const int line = __LINE__ + 2;
  try {
    PDEV_ASSERT(node != nullptr);
    // FAIL() records the failure and leaves the test, so a check that lets execution continue
    // cannot pass unnoticed.
    FAIL() << "the check returned";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    EXPECT_EQ(error.text(), "node != nullptr");
    EXPECT_EQ(error.module(), "PDEV");
    EXPECT_EQ(error.file(), k_this_file);
    EXPECT_EQ(error.line(), line);
  }
}

TEST(PdevAssert, TrueConditionPassesAndIsEvaluatedOnce) {
  THROWING_INTERNAL_ERRORS errors;
  int evaluations = 0;
  // The condition has a side effect on purpose: a macro that expanded it twice would leave the
  // counter at 2.
  PDEV_ASSERT(++evaluations == 1);
  EXPECT_EQ(evaluations, 1);
}

TEST(PdevAssert, ComposedMessageIsReportedAsGiven) {
  THROWING_INTERNAL_ERRORS errors;
  try {
    // The message is a std::string built at run time, and it is reported as its contents, not as
    // the source text of the expression.
    PDEV_INTERNAL_ERROR(std::string("zNumber:") + "Z1801" + " - No root categories defined.");
    FAIL() << "the report returned";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    EXPECT_EQ(error.text(), "zNumber:Z1801 - No root categories defined.");
    EXPECT_EQ(error.module(), "PDEV");
  }
}

TEST(PdevRange, FrontOfChildrenAndItsFailingChecks) {
  THROWING_INTERNAL_ERRORS errors;
  auto tree = utn_dag_from_json(R"({"A": {"B": 1, "C": 2}, "E": {}})");
  UTN_DAG_NODE a = tree->get_root().get_child(utn_get_utn_micro_tnodes_enum_by_string("A"));
  EXPECT_STREQ(utn_get_debug_string(pdev_range_front(a.get_children()).key()), "B");

  UTN_DAG_NODE e = tree->get_root().get_child(utn_get_utn_micro_tnodes_enum_by_string("E"));
  try {
    // "E" is an empty object, so it has no children. The report names the header that holds the
    // check, not this file.
    pdev_range_front(e.get_children());
    FAIL() << "front of an empty range returned";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    EXPECT_EQ(error.text(), "!range.empty()");
    EXPECT_EQ(error.module(), "PDEV");
    EXPECT_EQ(error.file(), "power/pdev/diagnostics/pdev_range.h");
  }

  // The range yields keys instead of nodes, in the order of the children: B, then C.
  auto keys =
      pdev_convert_range<UTN_MICRO_TNODES_ENUM>(a.get_children(), [](UTN_DAG_NODE n) { return n.key(); });
  std::vector<std::string> names;
  for (UTN_MICRO_TNODES_ENUM key : keys) names.push_back(utn_get_debug_string(key));
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));

  // Building the range with an empty std::function succeeds; the conversion is checked when an
  // element is read. This line stands outside the try block, so an error thrown here would fail
  // the test.
  auto unconverted = pdev_convert_range<UTN_MICRO_TNODES_ENUM>(
      a.get_children(), std::function<UTN_MICRO_TNODES_ENUM(UTN_DAG_NODE)>());
  try {
    static_cast<void>(*unconverted.begin());
    FAIL() << "reading through a missing conversion returned";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    EXPECT_EQ(error.text(), "static_cast<bool>(conversion)");
    EXPECT_EQ(error.file(), "power/pdev/diagnostics/pdev_range.h");
  }
}

TEST(PdevDebug, GoesToTheMessageLibraryTaggedPdev) {
  CAPTURED_DEBUG_LINES captured;
  pdev_debug(MSG_D_LEVEL_2, "Could not find %s under %s", "SIGMA", "Z1801");
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0].module, "PDEV");
  EXPECT_EQ(captured.lines[0].level, 2);
  EXPECT_EQ(captured.lines[0].text, "Could not find SIGMA under Z1801");
}

void first_hack_site(int& line) {
  // Hands back the line of the macro just below, which the printed notice must contain; the two
  // lines have to stay adjacent.
  line = __LINE__ + 1;
  PDEV_HACK_WARNING("Share the first workaround");
}

void second_hack_site() { PDEV_HACK_WARNING("Share the second workaround"); }

TEST(PdevHackWarning, EachSitePrintsItsFourLinesOnceAndIndependently) {
  CAPTURED_DEBUG_LINES captured;
  int line = 0;
  first_hack_site(line);
  // The second visit to the same site must add nothing, so the expected text is four lines and not
  // eight.
  first_hack_site(line);
  const std::vector<std::string> expected_first = {
      "****** HACK WARNING ******",
      "\t" + std::string(k_this_file) + "(" + std::to_string(line) +
          ") contains a hack by " PDEV_HACK_AUTHOR " and is tracked by case " +
          std::to_string(PDEV_HACK_CASE),
      "\tDescription: Share the first workaround.",
      "**** END HACK WARNING ****",
  };
  EXPECT_EQ(captured.texts("PDEV"), expected_first);
  for (const TEST_DEBUG_LINE& debug_line : captured.lines) EXPECT_EQ(debug_line.level, 2);

  // Drops the first site's lines, so that what follows counts the second site alone.
  captured.lines.clear();
  std::vector<std::thread> threads;
  // Four threads may reach the unprinted site together, yet a single notice of four lines may come
  // out. It also shows that the first site's notice did not silence this one.
  for (int i = 0; i < 4; ++i) threads.emplace_back(second_hack_site);
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> texts = captured.texts("PDEV");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], "\tDescription: Share the second workaround.");
}

// A site of its own: one already visited by another test would print nothing here.
void third_hack_site() { PDEV_HACK_WARNING("Share the third workaround"); }

// A notice cut short (the sink throws at its second line) does not count as
// printed: the next visit prints all four lines.
TEST(PdevHackWarning, ANoticeCutShortComesAgainWhole) {
  int delivered = 0;
  // The previous sink is kept because this one must be removed by hand. It accepts the first line
  // and throws on the second, which leaves the notice half delivered.
  const MSG_DEBUG_SINK previous = msg_set_debug_sink([&](const std::string&, int, const std::string&) {
    if (++delivered == 2) throw std::runtime_error("sink failed");
  });
  EXPECT_THROW(third_hack_site(), std::runtime_error);
  // Restored while `delivered` still exists, since the lambda holds a reference to it.
  msg_set_debug_sink(previous);
  CAPTURED_DEBUG_LINES captured;
  third_hack_site();
  // The first of these visits prints the whole notice and the second stays silent, so four lines
  // are expected in total.
  third_hack_site();
  const std::vector<std::string> texts = captured.texts("PDEV");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], "\tDescription: Share the third workaround.");
}

TEST(PdevStatics, MemoryInitialiserAndOneLibraryMutexLiveWhileLoaded) {
  EXPECT_EQ(mem_initializer_count("PDEV"), 1);
  THR_MUTEX_OBJ mutex = pdev_get_library_mutex();
  ASSERT_NE(mutex, nullptr);
  // Repeated calls give the same handle, so callers that lock it exclude one another.
  EXPECT_EQ(pdev_get_library_mutex(), mutex);
  // The getter does not lock: a caller receives the mutex free and has to lock it itself.
  EXPECT_FALSE(thr_mutex_is_locked(mutex));
}

}  // namespace
