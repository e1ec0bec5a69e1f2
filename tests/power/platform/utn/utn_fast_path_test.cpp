// The loader's fast path against its On-Demand builder: on every input the
// fast path takes, both must build the very same cells; every input the
// On-Demand builder rejects, the fast path must leave to it, so that
// build_tree's messages are the On-Demand builder's. And the fast path's
// per-thread cache of name -> key must give the registry's keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/platform/utn/utn_cells.h"
#include "power/platform/utn/utn_json_loader.h"
#include "power/platform/utn/utn_key_registry.h"

namespace {

// The text followed by the padding the builders need.
std::string padded(const std::string& json) {
  std::string text;
  // The padding is spare capacity behind the text, not part of its size. Reserving first lets the
  // assignment fit without a new allocation. A plain copy of the returned string need not keep
  // that capacity, so build from the string returned here.
  text.reserve(json.size() + utn_detail::JSON_PADDING);
  text.assign(json);
  return text;
}

// The cell array of a tree: both builders put the root cell last.
std::vector<utn_detail::CELL> cells_of(const UTN_MICRO_TNODES_DAG& tree) {
  const std::size_t count = tree.get_memory_bytes() / sizeof(utn_detail::CELL);
  const utn_detail::CELL* root = tree.get_root().cell();
  // Counts back from the root to the first cell: with three cells the range is root - 2 up to, but
  // not including, root + 1. A builder that placed the root anywhere else would make this read
  // outside the array.
  return std::vector<utn_detail::CELL>(root - (count - 1), root + 1);
}

// Both builders take `json` and make byte-identical cells.
void expect_same_tree(const std::string& json) {
  const std::string text = padded(json);
  std::string error;
  // The On-Demand tree is the reference, so a case it rejects is a mistake in the test data and
  // stops the comparison here.
  const auto slow = utn_detail::build_tree_on_demand(text, "<json text>", &error);
  ASSERT_TRUE(slow) << error << "\n" << json;
  const auto fast = utn_detail::build_tree_fast(text, "<json text>");
  ASSERT_TRUE(fast) << "the fast path left a valid input alone:\n" << json;
  EXPECT_EQ(fast->get_node_count(), slow->get_node_count()) << json;
  EXPECT_EQ(fast->get_source(), "<json text>");
  const std::vector<utn_detail::CELL> a = cells_of(*fast);
  const std::vector<utn_detail::CELL> b = cells_of(*slow);
  // Has to stop the function on a mismatch, since the byte comparison below takes its length from
  // the first array alone and would run past a shorter second one.
  ASSERT_EQ(a.size(), b.size()) << json;
  // Comparing bytes is stricter than comparing values: 0 and -0 are equal as floats but differ
  // here. It also means a cell may hold nothing that varies between two builds of one text, such
  // as an absolute address or an unset padding byte.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(utn_detail::CELL)), 0) << json;
}

TEST(UtnFastPathTest, TakesValidFormsAndBuildsTheOnDemandCells) {
  std::string wide = "{";
  for (int i = 0; i < 300; ++i)
    wide += (i ? ", \"FP_WIDE_" : "\"FP_WIDE_") + std::to_string(i) + "\": " + std::to_string(i);
  // FP_WIDE_0 appears again inside the nested object, which is allowed because names need to be
  // distinct only within one object.
  wide += ", \"FP_WIDE_NESTED\": {\"FP_WIDE_0\": \"x\"}}";
  std::string seventeen = "{";
  for (int i = 0; i < 17; ++i) seventeen += (i ? ", \"FP_S" : "\"FP_S") + std::to_string(i) + "\": {}";
  seventeen += "}";
  // 255 wrapping objects around an innermost {} make 256 levels, which both builders must still
  // accept. The rejection test below goes one level deeper.
  std::string deep;
  for (int i = 0; i < 255; ++i) deep += "{\"FP_DEEP\":";
  deep += "{}" + std::string(255, '}');

  const char* const cases[] = {
      "{}",
      " \n{ }\n ",
      R"({"FP_A": 1})",
      R"({"FP_A": {"FP_B": {"FP_C": 1.5}}, "FP_D": 2})",
      R"({"FP_A":{},"FP_B":{"FP_C":{}}})",
      " \t\r\n{ \"FP_A\" :\r\n 1 , \"FP_B\":{ } ,\"FP_C\" : \"t\" }\n",
      R"({"FP_T": "", "FP_U": "a", "FP_V": "0123456789abcde", "FP_W": "0123456789abcdef", "FP_X": "0123456789abcdef0"})",
      R"({"FP_ESC": "q\"b\\s\/n\nt\tu\u00e9\ud83d\ude00", "FP\u005fNAME": 7, "FP_TAB\tNAME": "\u0000"})",
      R"({"FP_UTF8": "Grüße ✓", "FP_ÄNDERUNG": 1})",
      R"({"FP_SAME": {"FP_SAME": {"FP_SAME": 1}}, "FP_OTHER": {"FP_SAME": 2}})",
      R"({"FP_N": [0, -0, 0.0, -0.0, 1, -1, 42, 1.5, -3.25, 1e3, 1E3, 1e+3, 1e-3, 1.5e3, -2E-2]})",
  };
  for (const char* json : cases) {
    std::string text = json;
    // The array case lists numbers: spread them over members instead.
    if (text.find('[') != std::string::npos) {
      // Rewrites the one case with brackets, as arrays themselves are rejected. The text between
      // the brackets is cut at its commas and each piece becomes a numbered member, so "0, -0,
      // 0.0" turns into "FP_N0": 0, "FP_N1": -0, "FP_N2": 0.0. The blank after a comma stays in
      // the piece and is plain JSON whitespace.
      std::string members = "{";
      std::string inside = text.substr(text.find('[') + 1);
      inside.resize(inside.find(']'));
      int k = 0;
      std::size_t start = 0;
      while (start <= inside.size()) {
        std::size_t comma = inside.find(',', start);
        // The last piece has no comma after it, so the end of the text stands in. That moves
        // `start` past the size and ends the loop.
        if (comma == std::string::npos) comma = inside.size();
        members +=
            (k ? ", \"FP_N" : "\"FP_N") + std::to_string(k) + "\": " + inside.substr(start, comma - start);
        ++k;
        start = comma + 1;
      }
      text = members + "}";
    }
    SCOPED_TRACE(text);
    expect_same_tree(text);
  }
  for (const std::string& json : {wide, seventeen, deep}) expect_same_tree(json);
}

// Numbers at the edges of the fast conversion (exact mantissa and power of
// ten) and beyond it, where the text is converted instead.
TEST(UtnFastPathTest, NumbersConvertAsTheOnDemandBuilderDoes) {
  // Several entries sit next to a limit of exact representation. 9007199254740992 is 2^53, and the
  // integer after it does not fit a double exactly. 1e22 is the largest power of ten a double
  // holds exactly, so 1e23 already needs rounding. 16777217 is 2^24 + 1, the first integer a float
  // cannot hold. Others have more digits than a 64-bit integer can take, or long runs of zeros
  // that must not disturb the exponent.
  const char* const numbers[] = {
      "9007199254740992",
      "9007199254740993",
      "9007199254740994",
      "18014398509481985",
      "1e22",
      "1e23",
      "1.7976931348623157e308",
      "3.4028234e38",
      "3.40282347e38",
      "1.17549435e-38",
      "1.4e-45",
      "7e-46",
      "0.1",
      "0.3",
      "2.2250738585072014e-308",
      "123456789012345678",
      "1234567890123456789",
      "12345678901234567890",
      "0.000000000000000000001",
      "1e-22",
      "4.9406564584124654e-324",
      "-0e10",
      "0e-999",
      "0.95000000000000000000",
      "0.25000000000000000000000e2",
      "100000000000000000000000e-10",
      "-1.5e-7",
      "8.5",
      "16777217",
      "16777216.5",
      "0.1000000000000000055511151231257827",
      "1E-0000000000000000000000000000001",
      "2e-38",
      "-3.4028235e38",
  };
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    const std::string json = std::string(R"({"FP_NUMBER": )") + number + "}";
    const std::string text = padded(json);
    std::string error;
    const auto slow = utn_detail::build_tree_on_demand(text, "<json text>", &error);
    const auto fast = utn_detail::build_tree_fast(text, "<json text>");
    // The list does not say which numbers are valid; the On-Demand builder decides, and the fast
    // path has to agree either way.
    if (!slow) {
      // Out of float range: the fast path leaves it to the message.
      EXPECT_FALSE(fast);
      continue;
    }
    expect_same_tree(json);
  }
}

// Random documents: names from a small pool (so that objects repeat them),
// some escaped; random numbers of every shape; texts with escapes.
TEST(UtnFastPathTest, RandomDocumentsBuildTheSameCells) {
  // The fixed seed makes every run of the same build produce the same documents, so a failure can
  // be repeated.
  std::mt19937 random(20240611);
  // Yields 0 to n - 1, so n must be at least 1.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto number = [&]() {
    std::string text = pick(4) == 0 ? "-" : "";
    // One number in six has the integer part 0. The rest have 1 to 6 digits, or now and then 1 to
    // 25, to go beyond what an integer mantissa can hold. The first digit is drawn from 1 to 9
    // because JSON forbids leading zeros.
    const int integer_digits = pick(6) == 0 ? 0 : 1 + pick(pick(5) == 0 ? 25 : 6);
    if (integer_digits == 0) {
      text += "0";
    } else {
      text += static_cast<char>('1' + pick(9));
      for (int i = 1; i < integer_digits; ++i) text += static_cast<char>('0' + pick(10));
    }
    if (pick(2) == 0) {
      text += ".";
      // At least one digit, since JSON does not allow a number to end in its decimal point.
      const int fraction_digits = 1 + pick(pick(5) == 0 ? 30 : 5);
      for (int i = 0; i < fraction_digits; ++i) text += static_cast<char>('0' + pick(10));
    }
    if (pick(3) == 0) {
      text += pick(2) == 0 ? "e" : "E";
      if (pick(2) == 0) text += pick(2) == 0 ? "+" : "-";
      // Exponents run from 0 to 39, so some numbers exceed the float range, which ends near
      // 3.4e38. Those documents exercise the rejected branch of the loop below.
      text += std::to_string(pick(40));
    }
    return text;
  };
  const auto text_value = [&]() {
    // The surrogate pair is a single piece, so that no text can contain half of it and become
    // invalid. The 12 in the pick below must match the number of pieces.
    static const char* const pieces[] = {
        "a",   "Z",  " ", "\\n", "\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00", "é", "0123456789abcdef",
        "\\/", "\\t"};
    std::string text = "\"";
    const int n = pick(6);
    for (int i = 0; i < n; ++i) text += pieces[pick(12)];
    return text + "\"";
  };
  const auto name = [&]() {
    static const char* const names[] = {"FPR_A",
                                        "FPR_B",
                                        "FPR_CC",
                                        "FPR_DDDDDDDDDDDDDDDDDDDD",
                                        "FPR_E\\u0045",
                                        "FPR_\\\"Q\\\"",
                                        "FPR_0123456789ABCDEFGHIJ",
                                        "FPR_F",
                                        "FPR_G",
                                        "FPR_H",
                                        "FPR_I",
                                        "FPR_J"};
    return std::string("\"") + names[pick(12)] + "\"";
  };
  const auto blank = [&]() {
    static const char* const blanks[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
    return std::string(blanks[pick(7)]);
  };
  // A std::function because the lambda calls itself, which one declared with auto could not do by
  // name. A quarter of the members are objects, and below depth 4 an object has at most two
  // members, so the nesting dies out.
  std::function<std::string(int)> object = [&](int depth) {
    std::string text = "{" + blank();
    // Distinct names within one object; wide objects use numbered names.
    const int members = depth > 4 ? pick(3) : pick(pick(8) == 0 ? 40 : 6);
    std::vector<std::string> used;
    for (int m = 0; m < members; ++m) {
      // The pool has just 12 names, so larger objects number theirs. Smaller ones draw from the
      // pool and skip repeats, and may end up with fewer members than `members` says.
      std::string member = members > 12 ? "\"FPR_W" + std::to_string(m) + "\"" : name();
      bool duplicate = false;
      for (const std::string& u : used) duplicate |= u == member;
      if (duplicate) continue;
      used.push_back(member);
      // Goes by the members written, not by m: when a repeat has been skipped, m would no longer
      // tell whether a comma is due.
      if (used.size() > 1) text += "," + blank();
      text += member + blank() + ":" + blank();
      // Four equal chances: 0 is an object, 1 a text, and 2 and 3 are both numbers, which make up
      // half of all values.
      const int kind = pick(4);
      text += kind == 0 ? object(depth + 1) : kind == 1 ? text_value() : number();
      text += blank();
    }
    return text + "}";
  };
  int taken = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string json = blank() + object(0) + blank();
    const std::string text = padded(json);
    std::string error;
    const auto slow = utn_detail::build_tree_on_demand(text, "<json text>", &error);
    const auto fast = utn_detail::build_tree_fast(text, "<json text>");
    if (!slow) {
      // Escaped names may spell the same name twice (FPR_E\u0045 and
      // FPR_EE never meet here, but out-of-range numbers do occur).
      ASSERT_FALSE(fast) << json;
      continue;
    }
    ASSERT_TRUE(fast) << json;
    ++taken;
    expect_same_tree(json);
    // A failed ASSERT inside expect_same_tree leaves just that helper, so the loop must ask for
    // failures itself to stop at the first bad document.
    if (HasFailure()) break;
  }
  // Guards the test itself: if the generator made mostly invalid documents, the loop would pass
  // while comparing next to nothing.
  EXPECT_GT(taken, 1000);
}

TEST(UtnFastPathTest, LeavesEveryRejectedFormToTheOnDemandBuilder) {
  std::string wide = "{";
  // Every member leaves a trailing comma for the line below, which closes the object by repeating
  // FPX_W5. The duplicate thus sits in an object of 18 members, not in a small one.
  for (int i = 0; i < 17; ++i) wide += "\"FPX_W" + std::to_string(i) + "\": 1, ";
  wide += "\"FPX_W5\": 2}";
  std::string too_deep;
  // 256 wrappers and the innermost {} make 257 levels, one more than the deepest document accepted
  // above.
  for (int i = 0; i < 256; ++i) too_deep += "{\"FPX_A\":";
  too_deep += "{}" + std::string(256, '}');
  const std::string cases[] = {
      R"({"FPX_A": [1]})",
      R"({"FPX_A": true})",
      R"({"FPX_A": false})",
      R"({"FPX_A": null})",
      R"({"FPX_A": nope})",
      R"({"FPX_A": 1, "FPX_A": 2})",
      R"({"FPX_A": {"FPX_A": 1}, "FPX_A": 2})",
      R"({"FPX_AB": 1, "FPX_A\u0042": 2})",
      wide,
      too_deep,
      R"({"": 1})",
      R"({"FPX_A": 01})",
      R"({"FPX_A": 1.})",
      R"({"FPX_A": .5})",
      R"({"FPX_A": +1})",
      R"({"FPX_A": -})",
      R"({"FPX_A": 1e})",
      R"({"FPX_A": 1x})",
      R"({"FPX_A": 1 2})",
      R"({"FPX_A": 1e39})",
      R"({"FPX_A": 1e-50})",
      R"({"FPX_A": 1e400})",
      R"({"FPX_A": "x" "y"})",
      R"({"FPX_A": "bad \x escape"})",
      R"({"FPX_A": "lone \ud800 surrogate"})",
      R"({"FPX_A\q": 1})",
      R"({"FPX_A" 1})",
      R"({"FPX_A": 1 "FPX_B": 2})",
      R"({"FPX_A": 1,})",
      R"({,"FPX_A": 1})",
      R"({"FPX_A": 1}})",
      R"({"FPX_A": 1} x)",
      "{\"FPX_A\": 1}\n{}",
      R"({"FPX_A": {"FPX_B": 1})",
      R"({"FPX_A": "abc)",
      "{\"FPX_A\": \"tab\tinside\"}",
      "{\"FPX_A\": \"ok\xff\"}",
      R"({"FPX_A": :1})",
      R"({"FPX_A"::1})",
      R"({1: 1})",
      "[1]",
      "\"x\"",
      "42",
      "",
      "  \n",
      "\xef\xbb\xbf{}",
      "{}\f",
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    const std::string text = padded(json);
    // Kept apart from `error` below, so that the comparison cannot succeed on a message left over
    // from this call.
    std::string slow_error;
    ASSERT_FALSE(utn_detail::build_tree_on_demand(text, "<json text>", &slow_error));
    EXPECT_FALSE(utn_detail::build_tree_fast(text, "<json text>"));
    std::string error;
    EXPECT_FALSE(utn_detail::build_tree(text, "<json text>", &error));
    EXPECT_EQ(error, slow_error);
  }
}

TEST(UtnFastPathTest, NewNamesAreInternedInOrderOfAppearanceAndOnlyOnSuccess) {
  // The array comes after both names have been met, so a builder that interned names while reading
  // would leave them registered even though it gives up.
  const std::string rejected = padded(R"({"FPI_NEVER_1": 1, "FPI_NEVER_2": {"FPI_NEVER_1": [1]}})");
  EXPECT_FALSE(utn_detail::build_tree_fast(rejected, "<json text>"));
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("FPI_NEVER_1"));
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("FPI_NEVER_2"));

  // FPI_SECOND stands in two objects but gets one key, at its first appearance. With k for
  // FPI_FIRST, the keys are k, k + 1, k + 2 and k + 3. This holds only if no other test in the
  // process has interned any of these names before.
  const std::string json =
      padded(R"({"FPI_FIRST": {"FPI_SECOND": 1, "FPI_THIRD": {}}, "FPI_FOURTH": "x", "FPI_SECOND": 2})");
  const auto tree = utn_detail::build_tree_fast(json, "<json text>");
  ASSERT_TRUE(tree);
  const UTN_MICRO_TNODES_ENUM first = utn_get_utn_micro_tnodes_enum_by_string("FPI_FIRST");
  ASSERT_GE(first, UTN_FIRST_INTERNED_KEY);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("FPI_SECOND"), first + 1);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("FPI_THIRD"), first + 2);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("FPI_FOURTH"), first + 3);
  // The keys stored are the registry's, also on a second load (from the cache).
  for (int load = 0; load < 2; ++load) {
    const auto again = utn_detail::build_tree_fast(json, "<json text>");
    ASSERT_TRUE(again);
    const UTN_DAG_NODE root = again->get_root();
    EXPECT_TRUE(root.get_child(first).get_child(static_cast<UTN_MICRO_TNODES_ENUM>(first + 2)));
    // The value 2 belongs to the FPI_SECOND of the root; the one inside FPI_FIRST is 1.
    EXPECT_EQ(root.get_child(static_cast<UTN_MICRO_TNODES_ENUM>(first + 1)).get_data(), 2.0f);
  }
}

// A name that loses its key (the pin of a database open that failed) is not
// answered from the cache afterwards.
TEST(UtnFastPathTest, CachedKeysFollowAWithdrawnPin) {
  // The names returned are kept because withdraw_pins takes that list to undo the pin.
  const std::vector<std::string> added =
      utn_detail::add_pins("test", {utn_detail::KEY_PIN{"FPP_PINNED", 7700, 1, 1}});
  ASSERT_EQ(added, std::vector<std::string>{"FPP_PINNED"});
  const std::string json = padded(R"({"FPP_PINNED": 1, "FPP_OTHER": 2})");
  // This load must come before the withdrawal: it brings the name and its key 7700 into the cache,
  // and without it the later load would have no old entry to get wrong.
  auto tree = utn_detail::build_tree_fast(json, "<json text>");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->get_root().get_children()[0].key(), 7700);

  utn_detail::withdraw_pins(added);
  // Same text on the same thread, so the lookup meets the cache filled above. A stale answer would
  // show as 7700 again instead of an interned key.
  tree = utn_detail::build_tree_fast(json, "<json text>");
  ASSERT_TRUE(tree);
  const UTN_MICRO_TNODES_ENUM key = tree->get_root().get_children()[0].key();
  EXPECT_GE(key, UTN_FIRST_INTERNED_KEY);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("FPP_PINNED"), key);
  EXPECT_EQ(tree->get_root().get_children()[1].key(), utn_get_utn_micro_tnodes_enum_by_string("FPP_OTHER"));
}

}  // namespace
