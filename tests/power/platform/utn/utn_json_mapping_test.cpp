// JSON text to tree: the accepted forms and how each rejected form is reported.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"

namespace {

// Tests name members by text; this turns a name into the number the tree stores.
UTN_MICRO_TNODES_ENUM key(const char* name) { return utn_get_utn_micro_tnodes_enum_by_string(name); }

// Follows the names from the root, one level for each, so {"MAP_A", "MAP_B"} leads to the MAP_B
// inside MAP_A. The names must be loaded first, since the path is made of their registry keys.
UTN_DAG_NODE at(const UTN_MICRO_TNODES_DAG& tree, std::vector<const char*> names) {
  std::vector<UTN_MICRO_TNODES_ENUM> path;
  for (const char* name : names) path.push_back(key(name));
  return tree.get_root().move_to_dag_branch(path);
}

// A node of the wrong kind fails the test here, and the made-up number keeps get_float() from
// being called on it. EXPECT is used because ASSERT returns without a value and so does not
// compile in a function that returns one.
float float_at(const UTN_MICRO_TNODES_DAG& tree, std::vector<const char*> names) {
  const UTN_DAG_NODE node = at(tree, std::move(names));
  EXPECT_TRUE(node.get_stored_value().holds_float());
  return node.get_stored_value().holds_float() ? node.get_stored_value().get_float() : -12345.0f;
}

std::string text_at(const UTN_MICRO_TNODES_DAG& tree, std::vector<const char*> names) {
  const UTN_DAG_NODE node = at(tree, std::move(names));
  EXPECT_TRUE(node.get_stored_value().holds_string());
  return node.get_stored_value().holds_string() ? node.get_stored_value().get_string() : "<no text>";
}

// Lists the names in the order in which the node gives its children, which is what the order check
// needs.
std::vector<std::string> child_names(UTN_DAG_NODE node) {
  std::vector<std::string> names;
  for (UTN_DAG_NODE child : node.get_children()) names.emplace_back(utn_get_debug_string(child.key()));
  return names;
}

// Each case pairs a text with the checks on its tree. A failed ASSERT inside a check leaves only
// that lambda, so the remaining cases still run.
TEST(UtnJsonMappingTest, AcceptedForms) {
  const struct {
    const char* name;
    const char* json;
    std::function<void(const UTN_MICRO_TNODES_DAG&)> check;
  } cases[] = {
      {"nested_objects", R"({"MAP_A": {"MAP_B": {"MAP_C": 1.5}}, "MAP_D": 2})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         EXPECT_FALSE(at(tree, {"MAP_A"}).is_leaf());
         EXPECT_FALSE(at(tree, {"MAP_A", "MAP_B"}).is_leaf());
         EXPECT_EQ(float_at(tree, {"MAP_A", "MAP_B", "MAP_C"}), 1.5f);
         EXPECT_EQ(float_at(tree, {"MAP_D"}), 2.0f);
         // The root counts as a node: root, MAP_A, MAP_B, MAP_C and MAP_D make 5.
         EXPECT_EQ(tree.get_node_count(), 5u);
       }},
      {"empty_object_is_a_branch_without_children", R"({"MAP_EMPTY": {}})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         const UTN_DAG_NODE empty = at(tree, {"MAP_EMPTY"});
         // Stops this check if the member is missing, before the lines below ask the node for its
         // contents.
         ASSERT_TRUE(empty);
         EXPECT_FALSE(empty.is_leaf());
         EXPECT_TRUE(empty.get_children().empty());
         // An empty object must not be taken for a leaf with an empty value: it holds neither a
         // number nor a text.
         EXPECT_FALSE(empty.get_stored_value().holds_float());
         EXPECT_FALSE(empty.get_stored_value().holds_string());
       }},
      {"empty_top_level_object", "{}",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         ASSERT_TRUE(tree.get_root());
         // The top-level object has no member name, so its key is the invalid one.
         EXPECT_EQ(tree.get_root().key(), UTN_MICRO_TNODES_INVALID);
         EXPECT_TRUE(tree.get_root().get_children().empty());
         EXPECT_EQ(tree.get_node_count(), 1u);
       }},
      {"numbers", R"({"N_INT": 42, "N_NEG": -3.25, "N_EXP": 1.5e3, "N_NEG_EXP": -2E-2, "N_ZERO": 0,
                      "N_NEG_ZERO": -0.0, "N_MAX": 3.4028234e38, "N_DENORMAL": 1e-40, "N_BIG_INT": 12345678901234567890})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         EXPECT_EQ(float_at(tree, {"N_INT"}), 42.0f);
         EXPECT_EQ(float_at(tree, {"N_NEG"}), -3.25f);
         EXPECT_EQ(float_at(tree, {"N_EXP"}), 1500.0f);
         EXPECT_EQ(float_at(tree, {"N_NEG_EXP"}), -0.02f);
         EXPECT_EQ(float_at(tree, {"N_ZERO"}), 0.0f);
         // -0.0f equals 0.0f in this comparison, so the sign of the zero is not checked here.
         EXPECT_EQ(float_at(tree, {"N_NEG_ZERO"}), 0.0f);
         EXPECT_EQ(float_at(tree, {"N_MAX"}), 3.4028234e38f);
         // 1e-40 lies below the smallest normal float, about 1.18e-38, and must survive as a
         // denormal and not turn into 0.
         EXPECT_EQ(float_at(tree, {"N_DENORMAL"}), 1e-40f);
         // The number is above 9223372036854775807, the largest signed 64-bit integer, so it
         // cannot pass through such an integer on its way to the float.
         EXPECT_EQ(float_at(tree, {"N_BIG_INT"}), 12345678901234567890.0f);
       }},
      {"texts", R"({"T_PLAIN": "plain", "T_ESCAPES": "q\"b\\s\/n\nt\tu\u00e9", "T_UTF8": "Grüße ✓",
                    "T_EMPTY": "", "T_LONG": "0123456789abcdef0123456789abcdef!"})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         EXPECT_EQ(text_at(tree, {"T_PLAIN"}), "plain");
         EXPECT_EQ(text_at(tree, {"T_ESCAPES"}), "q\"b\\s/n\nt\tu\xc3\xa9");
         // The expected bytes are split into two literals because the e after \x9f is itself a
         // hexadecimal digit and would be read as part of the escape.
         EXPECT_EQ(text_at(tree, {"T_UTF8"}),
                   "Gr\xc3\xbc\xc3\x9f"
                   "e \xe2\x9c\x93");
         // An empty text is still a text: text_at checks that the node holds a string before the
         // contents are compared.
         EXPECT_EQ(text_at(tree, {"T_EMPTY"}), "");
         EXPECT_EQ(text_at(tree, {"T_LONG"}), "0123456789abcdef0123456789abcdef!");
         EXPECT_TRUE(at(tree, {"T_PLAIN"}).is_leaf());
         EXPECT_TRUE(at(tree, {"T_PLAIN"}).get_children().empty());
       }},
      {"member_order_is_kept", R"({"ORD_Z": 1, "ORD_A": {"ORD_Y": "", "ORD_B": ""}, "ORD_M": 3})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         // Z, A, M is not alphabetical, so a tree that sorted its members would fail.
         EXPECT_EQ(child_names(tree.get_root()), (std::vector<std::string>{"ORD_Z", "ORD_A", "ORD_M"}));
         EXPECT_EQ(child_names(at(tree, {"ORD_A"})), (std::vector<std::string>{"ORD_Y", "ORD_B"}));
       }},
      {"same_name_in_nested_and_sibling_objects", R"({"SN_A": {"SN_A": {"SN_A": 1}}, "SN_B": {"SN_A": 2}})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         // A name has to be unique only within its own object: SN_A may repeat at each level and
         // again under SN_B.
         EXPECT_EQ(float_at(tree, {"SN_A", "SN_A", "SN_A"}), 1.0f);
         EXPECT_EQ(float_at(tree, {"SN_B", "SN_A"}), 2.0f);
       }},
      {"escaped_member_name", R"({"ESC\u005fNAME": 7, "TAB\tNAME": 8})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         EXPECT_EQ(float_at(tree, {"ESC_NAME"}), 7.0f);
         EXPECT_EQ(float_at(tree, {"TAB\tNAME"}), 8.0f);
       }},
      {"fixed_key_names_map_to_fixed_numbers", R"({"SUPPLY_MAP": {"DEFAULT": 1}})",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         // Goes through the enum constants and not through a lookup by text, so it fails if the
         // loader gives these names any other number.
         EXPECT_EQ(tree.get_root()
                       .get_child(UTN_MICRO_TNODES_SUPPLY_MAP)
                       .get_child(UTN_MICRO_TNODES_DEFAULT)
                       .get_data(),
                   1.0f);
       }},
      {"white_space_around_and_between", " \n\t{ \"WS_A\" :\r\n 1 , \"WS_B\":{ } }\n\n",
       [](const UTN_MICRO_TNODES_DAG& tree) {
         EXPECT_EQ(float_at(tree, {"WS_A"}), 1.0f);
         EXPECT_TRUE(at(tree, {"WS_B"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the macro, because ASSERT_NO_THROW runs its statement in a block of its
    // own.
    std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
    ASSERT_NO_THROW(tree = utn_dag_from_json(c.json));
    ASSERT_TRUE(tree);
    // Text loaded without a source name carries this label; the messages of refused texts start
    // with it too.
    EXPECT_EQ(tree->get_source(), "<json text>");
    c.check(*tree);
  }
}

// Numbers with more digits than a double holds round to the nearest float
// (the compiler rounds each float literal below the same way), long
// exponents read, and the largest float loads however it is printed.
TEST(UtnJsonMappingTest, NumbersRoundToTheNearestFloat) {
  // The halfway case is exactly 1 + 2^-24, midway between 1 and the next float 1 + 2^-23, and goes
  // to the even one, 1. Its neighbour adds a digit that a double cannot hold: read through a
  // double it would fall back to the halfway point and give 1 instead of 1.00000012.
  const struct {
    const char* name;
    const char* number;
    float expected;
  } cases[] = {
      {"zero_integer_part_20_digits", "0.95000000000000000000", 0.95000000000000000000f},
      {"rounds_up_to_one", "0.9999999919999999999999999999999975", 0.9999999919999999999999999999999975f},
      {"negative", "-0.50000000000000000000001", -0.50000000000000000000001f},
      {"many_fraction_digits", "0.12345678901234567890123", 0.12345678901234567890123f},
      {"large_integer_part", "1000000000.000000001", 1000000000.000000001f},
      {"with_exponent", "0.25000000000000000000000e2", 0.25000000000000000000000e2f},
      {"zero_with_a_long_exponent", "0E666666666666666666666666666666666666666666666666666666666680", 0.0f},
      {"exponent_with_leading_zeros", "1E-0000000000000000000000000000001", 1E-1f},
      {"halfway_between_floats_rounds_to_even", "1.000000059604644775390625", 1.0f},
      {"just_above_halfway", "1.0000000596046447753906250001", 1.00000012f},
      {"largest_float_in_short", "3.4028235e38", FLT_MAX},
      {"largest_float_in_full", "3.40282347e+38", FLT_MAX},
      {"largest_negative_float", "-3.4028235E38", -FLT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = std::string(R"({"LONG_NUMBER": )") + c.number + "}";
    // The comparison is exact, with no tolerance. The tree is a temporary that lives until the end
    // of the statement, long enough for float_at to read from it.
    EXPECT_EQ(float_at(*utn_dag_from_json(json), {"LONG_NUMBER"}), c.expected);
  }
}

// Each text must be refused with one exact message, position included, so a change of wording or
// of the place reported shows up here.
TEST(UtnJsonMappingTest, RejectedFormsNameLineColumnAndCause) {
  // Seventeen members make a wide object (hash-table path for duplicates).
  std::string wide = "{";
  // Each member ends in a comma and a space, so the repeated one can be added right behind.
  for (int i = 0; i < 17; ++i) wide += "\"W" + std::to_string(i) + "\": 1, ";
  // 300 nested objects: the 257th is one too deep.
  std::string deep;
  for (int i = 0; i < 299; ++i) deep += "{\"A\":";
  deep += "{}" + std::string(299, '}');
  // Each opening takes the 5 bytes {"A":, so 256 of them stand before the brace of the 257th
  // object, which is at column 1281.
  const std::string too_deep_at = "1:" + std::to_string(5 * 256 + 1);

  // Must be taken before the repeated member is added below: the size then is what stands in front
  // of it. Here that is 161 bytes, so the opening quote is at column 162.
  const std::string wide_duplicate_at = "1:" + std::to_string(wide.size() + 1);
  // A name of 100 bytes given twice.
  const std::string long_name = "\"" + std::string(100, 'N') + "\"";
  const std::string long_duplicate = "{" + long_name + ": 1, " + long_name + ": 2}";
  // In front of the second name stand the brace, the name with its quotes (102 bytes) and the 5
  // bytes of ": 1, "; one more makes the count start at 1, which gives 109.
  const std::size_t long_duplicate_at = 1 + long_name.size() + 5 + 1;
  wide += "\"W5\": 2}";

  const struct {
    const char* name;
    std::string json;
    // Line, column and cause without the source label, which the comparison below puts in front.
    std::string error;
  } cases[] = {
      {"array", R"({"A": [1]})", "1:7: array is not allowed"},
      {"true", R"({"A": true})", "1:7: true is not allowed"},
      {"false_on_a_later_line", "{\n  \"A\": false\n}", "2:8: false is not allowed"},
      {"null", R"({"A": {"B": null}})", "1:13: null is not allowed"},
      {"duplicate_member", "{\n \"FOO\": 1,\n \"FOO\": 2\n}", "3:2: duplicate member \"FOO\""},
      {"duplicate_after_a_nested_namesake", R"({"A": {"A": 1}, "A": 2})", "1:17: duplicate member \"A\""},
      {"duplicate_nested_object", R"({"A": {}, "B": 1, "A": {}})", "1:19: duplicate member \"A\""},
      {"duplicate_in_a_wide_object", wide, wide_duplicate_at + ": duplicate member \"W5\""},
      {"duplicate_spelled_with_an_escape", R"({"AB": 1, "A\u0042": 2})", "1:11: duplicate member \"AB\""},
      {"number_above_float_range", R"({"A": 1e39})", "1:7: number 1e39 does not fit a float"},
      {"negative_number_above_float_range", R"({"A": -3.5e38})", "1:7: number -3.5e38 does not fit a float"},
      {"number_rounding_to_zero", R"({"A": 1e-50})", "1:7: number 1e-50 does not fit a float"},
      {"number_beyond_double_range", R"({"A": 1e400})", "1:7: number 1e400 does not fit a float"},
      {"number_underflowing_a_double", R"({"A": 1e-400})", "1:7: number 1e-400 does not fit a float"},
      {"leading_zero", R"({"A": 01})", "1:7: invalid number 01"},
      {"nested_too_deeply", deep, too_deep_at + ": objects nested deeper than 256 levels"},
      {"truncated_inside_an_object", R"({"A": {"B": 1)", "1:14: unexpected end of input"},
      {"truncated_after_a_member", "{\"A\": 1,\n", "1:9: unexpected end of input"},
      {"truncated_string", R"({"A": "abc)", "1:7: unclosed string"},
      {"not_json", "hello", "1:1: not valid JSON (a JSON object is expected)"},
      {"unknown_literal", R"({"A": nope})", "1:7: not valid JSON (unknown literal)"},
      {"empty_input", " \n ", "1:1: empty input (a JSON object is expected)"},
      {"top_level_array", "[1, 2]", "1:1: the top level is an array, not an object"},
      {"top_level_number", "\n  42", "2:3: the top level is a number, not an object"},
      {"top_level_string", R"("x")", "1:1: the top level is a string, not an object"},
      {"trailing_garbage", R"({"A": 1} x)", "1:10: trailing content after the top-level object"},
      {"second_top_level_object", "{\"A\": 1}\n{\"B\": 2}",
       "2:1: trailing content after the top-level object"},
      {"stray_close", R"({"A": 1}})", "1:9: trailing content after the top-level object"},
      {"empty_member_name", R"({"A": {"": 1}})", "1:8: empty member name"},
      {"invalid_utf8", "{\"A\": \"ok\xff\"}", "1:10: invalid UTF-8"},
      {"escaped_nul_in_a_text", R"({"A": "AB\u0000CD"})", "1:10: a text holds a NUL character (\\u0000)"},
      {"escaped_nul_in_a_name", R"({"VCCINT_BUMP\u0000_NOT_A_RAIL": 1})",
       "1:14: a member name holds a NUL character (\\u0000)"},
      {"escaped_nul_after_an_escaped_backslash", R"({"A": "\\u0000 is fine, \u0000 is not"})",
       "1:25: a text holds a NUL character (\\u0000)"},
      {"byte_order_mark", "\xEF\xBB\xBF{\"A\": 1}",
       "1:1: the file starts with a byte-order mark (EF BB BF); save it without one"},
      {"just_above_the_largest_float", R"({"A": 3.4028236e38})",
       "1:7: number 3.4028236e38 does not fit a float"},
      {"long_name_is_quoted_to_80_bytes", long_duplicate,
       "1:" + std::to_string(long_duplicate_at) + ": duplicate member \"" + std::string(80, 'N') + "...\""},
      {"long_token_is_quoted_to_80_bytes", "{\"A\": 0" + std::string(100, '1') + "}",
       "1:7: invalid number 0" + std::string(79, '1') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // A text that is accepted falls through to the failure on the next line; an exception of
      // another type is not caught here and fails the test as well.
      utn_dag_from_json(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), "<json text>:" + c.error);
    }
  }
}

TEST(UtnJsonMappingTest, DuplicatesOfKnownNamesAreFoundAndPlaced) {
  // The names are interned first by a valid text, so that the duplicate's
  // load meets only known names (a load of new names takes another path).
  std::string sixteen_valid = "{";
  std::string sixteen_duplicate = "{";
  // Sixteen members are one fewer than in the wide object of the test above. The last one repeats
  // KN3, so the search has to reach back over eleven other names.
  for (int k = 0; k < 16; ++k) {
    const std::string name = "\"KN" + std::to_string(k) + "\": 1";
    sixteen_valid += (k == 0 ? "" : ", ") + name;
    sixteen_duplicate += (k == 0 ? "" : ", ") + (k == 15 ? std::string("\"KN3\": 1") : name);
  }
  sixteen_valid += "}";
  sixteen_duplicate += "}";
  // Searched from the end, because KN3 also stands in its proper place; 156 bytes precede the
  // repeat, so its column is 157.
  const std::size_t sixteen_at = sixteen_duplicate.rfind("\"KN3\"") + 1;
  const struct {
    const char* name;
    // Must contain the names that the duplicate text uses, and is loaded before it.
    std::string valid;
    std::string duplicate;
    std::string error;
  } cases[] = {
      {"two_members", R"({"KA": 1, "KB": 2})", R"({"KA": 1, "KA": 2})", "1:11: duplicate member \"KA\""},
      {"nested_on_a_later_line", "{\"KA\": {\"KB\": 1, \"KC\": 2}}", "{\"KA\": {\"KB\": 1,\n \"KB\": 2}}",
       "2:2: duplicate member \"KB\""},
      {"last_of_sixteen", sixteen_valid, sixteen_duplicate,
       "1:" + std::to_string(sixteen_at) + ": duplicate member \"KN3\""},
      {"spelled_with_an_escape", R"({"KA": 1, "KB": 2})", R"({"KA": 1, "K\u0041": 2})",
       "1:11: duplicate member \"KA\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come first, as it makes the names known; if it is refused, the case would not test
    // what it is meant to, so the test stops.
    ASSERT_NO_THROW(utn_dag_from_json(c.valid));
    try {
      utn_dag_from_json(c.duplicate);
      ADD_FAILURE() << "accepted: " << c.duplicate;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), "<json text>:" + c.error);
    }
    // The refused load left nothing behind: the valid text loads again.
    EXPECT_NO_THROW(utn_dag_from_json(c.valid));
  }
}

TEST(UtnJsonMappingTest, RejectedMemberNamesAreNotInterned) {
  // A load that fails interns nothing, so lookups stay clean.
  EXPECT_THROW(utn_dag_from_json(R"({"NEVER_INTERNED_1": 1, "NEVER_INTERNED_2": [1]})"),
               std::invalid_argument);
  // Both names stand before the array that causes the refusal, so the builder has read them by the
  // time it gives up.
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("NEVER_INTERNED_1"));
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("NEVER_INTERNED_2"));
}

}  // namespace
