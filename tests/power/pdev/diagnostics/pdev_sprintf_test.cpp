/*
 * Pins the text pdev_sprintf returns: printf formatting when the arguments fit, and otherwise a
 * diagnostic, returned as the result, that shows the format and the arguments.
 */
#include "power/pdev/diagnostics/pdev_sprintf.h"

#include <gtest/gtest.h>

namespace {

TEST(PdevSprintf, FormatsByPrintfRules) {
  EXPECT_EQ(pdev_sprintf("Could not find category_defaults for zNumber %s", "Z1801"),
            "Could not find category_defaults for zNumber Z1801");
  // 18446744073709551615 is 2^64 - 1, so %llu must keep all 64 bits; 3.14159 at width 5 becomes "
  // 3.14" and 42 is padded on the right.
  EXPECT_EQ(pdev_sprintf("%5.2f|%-4d|%llu|%x", 3.14159, 42, 18446744073709551615ULL, 255),
            " 3.14|42  |18446744073709551615|ff");
  EXPECT_EQ(pdev_sprintf("no conversions"), "no conversions");
}

TEST(PdevSprintf, MissingArgumentGivesTheThreeLineDiagnostic) {
  EXPECT_EQ(pdev_sprintf("%s and %s", "one"),
            "ERROR: args not compatible with format string\n"
            "format: %s and %s\n"
            "arg[0]: one\n");
}

TEST(PdevSprintf, DiagnosticListsEveryArgumentInBraceStyle) {
  // Three arguments for four conversions. The diagnostic prints 2.5 and "text" by their own types,
  // although the format asks for %d.
  EXPECT_EQ(pdev_sprintf("%d %d %d %d", 7, 2.5, "text"),
            "ERROR: args not compatible with format string\n"
            "format: %d %d %d %d\n"
            "arg[0]: 7\n"
            "arg[1]: 2.5\n"
            "arg[2]: text\n");
}

TEST(PdevSprintf, MalformedConversionGivesTheDiagnostic) {
  // The format ends before a conversion letter, so it fails even though an argument is present.
  EXPECT_EQ(pdev_sprintf("%", 1),
            "ERROR: args not compatible with format string\n"
            "format: %\n"
            "arg[0]: 1\n");
}

TEST(PdevSprintf, NullTextIsShownAsUnprintable) {
  const char* null_text = nullptr;
  // The second %s has no argument, so the diagnostic is what has to print the null pointer.
  EXPECT_EQ(pdev_sprintf("%s %s", null_text),
            "ERROR: args not compatible with format string\n"
            "format: %s %s\n"
            "arg[0]: (unprintable)\n");
}

}  // namespace
