/*
 * Checks the two ways an internal error leaves report(): as an exception thrown by the installed
 * handler, or by ending the process when the default runs or a handler returns. The debug side
 * checks that a sink receives formatted lines and that, with no sink, the level decides what
 * reaches stderr. Handler, sink and debug level outlive a single test, so the tests that set them
 * directly in this process keep the previous value and put it back. msg_is_delivering() links both
 * halves: it is true while a handler or a sink runs and false again afterwards.
 */
#include "power/interfaces/msg.h"

#include <gtest/gtest.h>

#include "tests/support/internal_error.h"

namespace {

TEST(MsgInternalError, ThrowingHandlerCarriesTextModuleFileAndLine) {
  MSG_INTERNAL_ERROR::HANDLER previous = MSG_INTERNAL_ERROR::set_throwing_handler();
  try {
    MSG_INTERNAL_ERROR::report("x != nullptr", "PDEV", "power/pdev/a.cpp", 42);
    // Reached only if report() comes back, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "report returned";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    EXPECT_STREQ(error.what(), "x != nullptr");
    EXPECT_EQ(error.text(), "x != nullptr");
    EXPECT_EQ(error.module(), "PDEV");
    EXPECT_EQ(error.file(), "power/pdev/a.cpp");
    EXPECT_EQ(error.line(), 42);
  }
  MSG_INTERNAL_ERROR::set_handler(previous);
  // A std::runtime_error to callers that know nothing of the library.
  MSG_INTERNAL_ERROR::set_throwing_handler();
  // The handler set just above needs no saving, because `previous` still holds the one to restore.
  EXPECT_THROW(MSG_INTERNAL_ERROR::report("t", "m", "f", 1), std::runtime_error);
  MSG_INTERNAL_ERROR::set_handler(previous);
}

TEST(MsgInternalError, SetHandlerReturnsThePreviousOne) {
  int calls = 0;
  MSG_INTERNAL_ERROR::HANDLER first = [&](const std::string&, const std::string&, const std::string&, int) {
    ++calls;
    // An int is no std::exception, so catching an int proves that this very handler ran. Returning
    // instead would end in an abort when called through report().
    throw 1;
  };
  MSG_INTERNAL_ERROR::HANDLER original = MSG_INTERNAL_ERROR::set_handler(first);
  // Restoring the original hands back `first`, now wrapped in another HANDLER. Calling that copy
  // must still reach the lambda and raise `calls` to 1.
  MSG_INTERNAL_ERROR::HANDLER previous = MSG_INTERNAL_ERROR::set_handler(original);
  ASSERT_TRUE(previous);
  EXPECT_THROW(previous("t", "m", "f", 1), int);
  EXPECT_EQ(calls, 1);
}

// A report made while a handler runs on the thread throws the standard
// exception into the handler instead of calling it again.
TEST(MsgInternalError, ReportInsideAHandlerThrowsWithoutCallingItAgain) {
  int calls = 0;
  std::string inner;
  MSG_INTERNAL_ERROR::HANDLER previous =
      MSG_INTERNAL_ERROR::set_handler([&](const std::string&, const std::string&, const std::string&, int) {
        ++calls;
        EXPECT_TRUE(msg_is_delivering());
        // The nested exception is caught inside the handler, so the int thrown below is what
        // leaves the outer report(). With calls at 1 and inner at "inner", the nested report
        // bypassed the handler.
        try {
          MSG_INTERNAL_ERROR::report("inner", "PDEV", "f", 2);
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
          inner = error.text();
        }
        throw 1;
      });
  EXPECT_FALSE(msg_is_delivering());
  EXPECT_THROW(MSG_INTERNAL_ERROR::report("outer", "PDEV", "f", 1), int);
  MSG_INTERNAL_ERROR::set_handler(previous);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(inner, "inner");
  // The flag must also fall when the handler leaves by an exception, not only when it returns.
  EXPECT_FALSE(msg_is_delivering());
}

TEST(MsgDebug, ASinkRunsAsADelivery) {
  bool delivering = false;
  const MSG_DEBUG_SINK previous = msg_set_debug_sink(
      [&](const std::string&, int, const std::string&) { delivering = msg_is_delivering(); });
  msg_local_debug("PDEV", MSG_D_LEVEL_2, "line");
  // The sink refers to a local of this test, so it has to be removed before the test returns.
  msg_set_debug_sink(previous);
  EXPECT_TRUE(delivering);
  EXPECT_FALSE(msg_is_delivering());
}

// The abort happens in a child process, whose stderr is matched against the text as a regular
// expression. The match needs the default behaviour, so a handler left installed by another test
// would break it.
TEST(MsgInternalErrorDeathTest, DefaultPrintsTwoLinesAndAborts) {
  EXPECT_DEATH(MSG_INTERNAL_ERROR::report("a < b", "PDEV", "power/pdev/x.cpp", 7),
               "Internal Error: a < b\nModule: PDEV, File: power/pdev/x.cpp, Line: 7");
}

// The handler is installed inside the death statement, so only the child process gets it and
// nothing has to be restored here. The empty pattern accepts whatever is printed; only the death
// counts.
TEST(MsgInternalErrorDeathTest, HandlerThatReturnsStillAborts) {
  EXPECT_DEATH(
      {
        MSG_INTERNAL_ERROR::set_handler(
            [](const std::string&, const std::string&, const std::string&, int) {});
        MSG_INTERNAL_ERROR::report("t", "m", "f", 1);
      },
      "");
}

TEST(MsgDebug, SinkReceivesEveryLevelFormatted) {
  CAPTURED_DEBUG_LINES captured;
  msg_local_debug("PDEV", MSG_D_LEVEL_2, "value %d of %s", 3, "x");
  // A long argument shows that formatting does not cut the line: all 2000 characters must arrive.
  msg_local_debug("UTN", MSG_D_LEVEL_0, "%s", std::string(2000, 'a').c_str());
  ASSERT_EQ(captured.lines.size(), 2u);
  EXPECT_EQ(captured.lines[0].module, "PDEV");
  EXPECT_EQ(captured.lines[0].level, 2);
  EXPECT_EQ(captured.lines[0].text, "value 3 of x");
  EXPECT_EQ(captured.lines[1].text.size(), 2000u);
}

TEST(MsgDebug, WithoutSinkTheLevelFiltersStderr) {
  // With the level at 1, a level-1 line is printed and answers true, while a level-2 line is
  // dropped and answers false.
  const int previous = msg_set_debug_level(1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(msg_local_debug("PDEV", MSG_D_LEVEL_1, "shown %d", 1));
  EXPECT_FALSE(msg_local_debug("PDEV", MSG_D_LEVEL_2, "hidden"));
  const std::string err = testing::internal::GetCapturedStderr();
  msg_set_debug_level(previous);
  EXPECT_EQ(err, "PDEV: shown 1\n");
}

}  // namespace
