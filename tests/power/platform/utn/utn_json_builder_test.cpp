// The tree builder on inputs of every shape: numbers read as the correctly
// rounded float, random documents built as written, every malformed form
// refused, names keyed as the registry keys them (predicted or looked up),
// interned only by a load that succeeds, and scratch space given back.
#include "power/platform/utn/utn_json_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/utn/utn_json_builder_core.h"
#include "power/platform/utn/utn_json_rules.h"
#include "power/platform/utn/utn_key_registry.h"

namespace {

// The float that the decimal `token` rounds to, by the standard library.
float rounded(const std::string& token) {
  // The error code is dropped, and from_chars leaves `value` alone when it fails, so a token out
  // of range gives 0. It also stops at the first character that does not fit. The result therefore
  // counts only for tokens that the reader under test has accepted.
  float value = 0.0f;
  std::from_chars(token.data(), token.data() + token.size(), value);
  return value;
}

// Same bits: -0 is not 0, and every NaN-free float compares exactly.
bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Three readings are set against each other: read_number, read_number_slowly and the standard
// library. The status is compared for each token, the value only where the slow path accepts it.
// The fixed seed makes a failing token come back on the next run.
TEST(UtnJsonNumbersTest, ShortNumbersReadInlineAsTheSlowPathReadsThem) {
  std::mt19937 random(7);
  // Gives 0 to n - 1; n must be above 0, since a remainder by zero is undefined.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int i = 0; i < 200000; ++i) {
    std::string token = pick(3) == 0 ? "-" : "";
    const int digits = 1 + pick(9);
    std::string mantissa;
    for (int d = 0; d < digits; ++d) mantissa += static_cast<char>('0' + pick(10));
    // JSON allows no leading zero, so 0427 becomes 1427; a lone 0 stays as it is.
    if (mantissa.size() > 1 && mantissa[0] == '0') mantissa[0] = '1';
    const int point = pick(digits + 3);  // past the end: no fraction
    // The point goes in only with a digit on both sides: 1234 with point 2 becomes 12.34, while
    // point 0 or 4 leaves a whole number.
    if (point > 0 && point < digits) mantissa.insert(static_cast<std::size_t>(point), ".");
    // With 3 digits only point 4 or 5 gets here, so the mantissa has no point yet: 407 behind two
    // zeros becomes 0.00407.
    if (point >= digits + 1 && pick(2) == 0)
      mantissa = "0." + std::string(static_cast<std::size_t>(pick(12)), '0') + mantissa;
    token += mantissa;
    // The two start values differ, so two readers that both answered OK without storing anything
    // would not look equal.
    float inline_value = -1.0f;
    float slow_value = -2.0f;
    const utn_detail::NUMBER_STATUS inline_status = utn_detail::read_number(token, &inline_value);
    const utn_detail::NUMBER_STATUS slow_status = utn_detail::read_number_slowly(token, &slow_value);
    ASSERT_EQ(inline_status, slow_status) << token;
    if (slow_status == utn_detail::NUMBER_STATUS::OK) {
      ASSERT_TRUE(same_float(inline_value, slow_value)) << token;
      // from_chars is the outside reference: without it, an error shared by both readers would
      // pass.
      ASSERT_TRUE(same_float(slow_value, rounded(token))) << token;
    }
  }
}

// Ties go to the even float: 16777217 lies midway between 16777216 and 16777218 and reads as
// 16777216, and 9999999.5, where floats are 1 apart, reads as 10000000. A zero stays zero under
// any exponent, so 0e999999999999 is accepted.
TEST(UtnJsonNumbersTest, EdgesOfTheFloatsAndOfTheGrammar) {
  const struct {
    const char* token;
    utn_detail::NUMBER_STATUS status;
  } cases[] = {
      {"3.4028235e38", utn_detail::NUMBER_STATUS::OK},  // the largest float as printed
      {"3.40282347e+38", utn_detail::NUMBER_STATUS::OK},
      {"-3.4028235e38", utn_detail::NUMBER_STATUS::OK},
      {"340282356779733661637539395458142568447", utn_detail::NUMBER_STATUS::OK},  // just below halfway
      {"340282356779733661637539395458142568448",
       utn_detail::NUMBER_STATUS::OUT_OF_RANGE},  // halfway: infinity
      {"3.4028236e38", utn_detail::NUMBER_STATUS::OUT_OF_RANGE},
      {"1.4e-45", utn_detail::NUMBER_STATUS::OK},          // the smallest denormal
      {"7.1e-46", utn_detail::NUMBER_STATUS::OK},          // rounds up to it
      {"7e-46", utn_detail::NUMBER_STATUS::OUT_OF_RANGE},  // a non-zero number that rounds to zero
      {"0e999999999999", utn_detail::NUMBER_STATUS::OK},
      {"-0.0", utn_detail::NUMBER_STATUS::OK},
      {"16777217", utn_detail::NUMBER_STATUS::OK},
      {"0.0000000001", utn_detail::NUMBER_STATUS::OK},
      {"9999999.5", utn_detail::NUMBER_STATUS::OK},
      {"01", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {"-", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {"1.", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {".5", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {"+1", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {"1e", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {"1e+", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {"inf", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
      {"0x10", utn_detail::NUMBER_STATUS::NOT_A_NUMBER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    float value = 0.0f;
    ASSERT_EQ(utn_detail::read_number(c.token, &value), c.status);
    // For a refused token rounded() means nothing: from_chars takes the valid start of 1e and
    // gives 1.
    if (c.status == utn_detail::NUMBER_STATUS::OK) {
      EXPECT_TRUE(same_float(value, rounded(c.token)));
    }
  }
}

// What a random document must become: its members in order, each a branch,
// a float or a text.
struct MODEL {
  std::string name;
  // Tells which field below counts: number for FLOAT, text for TEXT, children for BRANCH. The
  // default lets the root and nested objects be filled without setting it.
  enum class KIND { BRANCH, FLOAT, TEXT } kind = KIND::BRANCH;
  float number = 0.0f;
  std::string text;
  std::vector<MODEL> children;
};

// Walks tree and model side by side. A failed ASSERT leaves only the call it is in, so the calls
// above it go on and the test has to ask HasFailure(). The key of `node` itself is checked by the
// call on its parent, so the root's key is not looked at.
void expect_tree_is_model(UTN_DAG_NODE node, const MODEL& model) {
  SCOPED_TRACE(model.name);
  ASSERT_TRUE(node);
  switch (model.kind) {
    case MODEL::KIND::BRANCH: {
      ASSERT_FALSE(node.is_leaf());
      // The sizes must agree first, for the loop indexes the children by the model's positions.
      ASSERT_EQ(node.get_children().size(), model.children.size());
      for (std::size_t i = 0; i < model.children.size(); ++i) {
        const UTN_DAG_NODE child = node.get_children()[i];
        ASSERT_EQ(child.key(), utn_get_utn_micro_tnodes_enum_by_string(model.children[i].name));
        // The lookup by key must lead to the same node as the position does, in wide objects as
        // well as narrow ones.
        ASSERT_EQ(node.get_child(child.key()), child);
        expect_tree_is_model(child, model.children[i]);
      }
      break;
    }
    case MODEL::KIND::FLOAT:
      ASSERT_TRUE(node.get_stored_value().holds_float());
      ASSERT_TRUE(same_float(node.get_stored_value().get_float(), model.number));
      break;
    case MODEL::KIND::TEXT:
      ASSERT_TRUE(node.get_stored_value().holds_string());
      ASSERT_EQ(std::string(node.get_stored_value().get_string()), model.text);
      break;
  }
}

// Random documents: names from a small pool (so that objects repeat them),
// some escaped; numbers of every shape; texts with escapes; white space
// everywhere; objects both narrow and wide (hashed).
TEST(UtnJsonBuilderTest, RandomDocumentsBuildWhatTheySay) {
  std::mt19937 random(20240611);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto number = [&]() {
    std::string text = pick(4) == 0 ? "-" : "";
    // One number in six starts with a lone 0. The others have 1 to 6 integer digits or, one time
    // in five, 1 to 25, far more than a float can hold.
    const int integer_digits = pick(6) == 0 ? 0 : 1 + pick(pick(5) == 0 ? 25 : 6);
    if (integer_digits == 0) {
      text += "0";
    } else {
      text += static_cast<char>('1' + pick(9));
      for (int i = 1; i < integer_digits; ++i) text += static_cast<char>('0' + pick(10));
    }
    if (pick(2) == 0) {
      text += ".";
      const int fraction_digits = 1 + pick(pick(5) == 0 ? 30 : 5);
      for (int i = 0; i < fraction_digits; ++i) text += static_cast<char>('0' + pick(10));
    }
    if (pick(3) == 0) {
      text += pick(2) == 0 ? "e" : "E";
      if (pick(2) == 0) text += pick(2) == 0 ? "+" : "-";
      // Exponents reach 29, so a long integer part can pass the float range; the code that places
      // the number swaps such a token for 0.
      text += std::to_string(pick(30));
    }
    return text;
  };
  // Pieces of texts: as written, and as read.
  static const char* const PIECES[][2] = {
      {"a", "a"},
      {"Z", "Z"},
      {" ", " "},
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\u00e9", "\xc3\xa9"},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"0123456789abcdef", "0123456789abcdef"},
      {"\\/", "/"},
      {"\\t", "\t"},
      {"\\uD83D\\uDE00", "\xf0\x9f\x98\x80"},
      {"\\u0041\\u00DF\\u20ac\\b\\f\\r", "A\xc3\x9f\xe2\x82\xac\b\f\r"},
  };
  // Counted from the table, so a new piece joins the draw by itself. NAMES and the blanks are
  // drawn with the fixed counts 10 and 7, which must change with their tables.
  constexpr int PIECE_COUNT = sizeof PIECES / sizeof PIECES[0];
  static const char* const NAMES[][2] = {
      {"RB_A", "RB_A"},
      {"RB_B", "RB_B"},
      {"RB_CC", "RB_CC"},
      {"RB_DDDDDDDDDDDDDDDDDDDD", "RB_DDDDDDDDDDDDDDDDDDDD"},
      {"RB_E\\u0045", "RB_EE"},
      {"RB_\\\"Q\\\"", "RB_\"Q\""},
      {"RB_0123456789ABCDEFGHIJ", "RB_0123456789ABCDEFGHIJ"},
      {"RB_F", "RB_F"},
      {"DEFAULT", "DEFAULT"},
      {"RB_H", "RB_H"},
  };
  const auto blank = [&]() {
    static const char* const blanks[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
    return std::string(blanks[pick(7)]);
  };
  // Returns the text of one object and fills `model` with what that text must become. It is a
  // std::function because a lambda held by auto could not call itself by name.
  std::function<std::string(int, MODEL&)> object = [&](int depth, MODEL& model) {
    std::string text = "{" + blank();
    // From depth 5 on an object draws one member on average, and one in four of those nests, so
    // documents die out instead of growing. Higher up, one object in eight draws up to 39 members.
    const int members = depth > 4 ? pick(3) : pick(pick(8) == 0 ? 40 : 6);
    for (int m = 0; m < members; ++m) {
      MODEL child;
      std::string written;
      // Ten names cannot fill a wide object, so here each member gets a name of its own: RB_W0,
      // RB_W1 and so on.
      if (members > 10) {
        written = child.name = "RB_W" + std::to_string(m);
      } else {
        const int n = pick(10);
        written = NAMES[n][0];
        child.name = NAMES[n][1];
      }
      bool duplicate = false;
      // A repeated name is skipped because the builder would refuse the whole document, so an
      // object may end with fewer members than drawn.
      for (const MODEL& other : model.children) duplicate |= other.name == child.name;
      if (duplicate) continue;
      // The comma is written after the duplicate check, so a skipped member leaves none behind.
      if (!model.children.empty()) text += "," + blank();
      text += "\"" + written + "\"" + blank() + ":" + blank();
      const int kind = pick(4);
      if (kind == 0) {
        text += object(depth + 1, child);
      } else if (kind == 1) {
        child.kind = MODEL::KIND::TEXT;
        text += "\"";
        for (int p = pick(6); p > 0; --p) {
          const int piece = pick(PIECE_COUNT);
          text += PIECES[piece][0];
          child.text += PIECES[piece][1];
        }
        text += "\"";
      } else {
        child.kind = MODEL::KIND::FLOAT;
        std::string token = number();
        float value = 0.0f;
        // Out of range: refused, as another test shows; here a plain 0.
        if (utn_detail::read_number_slowly(token, &value) != utn_detail::NUMBER_STATUS::OK) token = "0";
        // After a refusal this relies on `value` still being 0, to match the token swapped in
        // above.
        child.number = value;
        text += token;
      }
      text += blank();
      model.children.push_back(std::move(child));
    }
    return text + "}";
  };
  for (int i = 0; i < 1500; ++i) {
    MODEL model;
    const std::string json = blank() + object(0, model) + blank();
    UTN_LOAD_ERROR error;
    const auto tree = utn_dag_from_json(json, error);
    ASSERT_TRUE(tree) << error.text() << "\n" << json;
    expect_tree_is_model(tree->get_root(), model);
    // The comparison only records its failures, so the document that caused them is printed here,
    // and the loop stops before later ones bury it.
    if (HasFailure()) {
      ADD_FAILURE() << json;
      break;
    }
  }
}

TEST(UtnJsonBuilderTest, EveryMalformedFormIsRefusedWithAPosition) {
  std::string wide = "{";
  for (int i = 0; i < 17; ++i) wide += "\"RBX_W" + std::to_string(i) + "\": 1, ";
  wide += "\"RBX_W5\": 2}";
  std::string too_deep;
  // 256 opened objects and the {} inside them make 257 levels, one more than the builder accepts.
  for (int i = 0; i < 256; ++i) too_deep += "{\"RBX_A\":";
  too_deep += "{}" + std::string(256, '}');
  // No other test in this file uses the RBX_ prefix, so the check after the loop can tell whether
  // a refused load interned RBX_A. The form feed in the last case is not JSON white space.
  const std::string cases[] = {
      R"({"RBX_A": [1]})",
      R"({"RBX_A": true})",
      R"({"RBX_A": nope})",
      R"({"RBX_A": 1, "RBX_A": 2})",
      R"({"RBX_A": {"RBX_A": 1}, "RBX_A": 2})",
      R"({"RBX_AB": 1, "RBX_A\u0042": 2})",
      wide,
      too_deep,
      R"({"": 1})",
      R"({"RBX_A": 01})",
      R"({"RBX_A": 1.})",
      R"({"RBX_A": .5})",
      R"({"RBX_A": +1})",
      R"({"RBX_A": -})",
      R"({"RBX_A": 1x})",
      R"({"RBX_A": 1 2})",
      R"({"RBX_A": 1e39})",
      R"({"RBX_A": "x" "y"})",
      R"({"RBX_A": "bad \x escape"})",
      R"({"RBX_A": "lone \ud800 surrogate"})",
      R"({"RBX_A": "lone low \udc00 surrogate"})",
      R"({"RBX_A": "high \ud800\u0041 then no low"})",
      R"({"RBX_A": "short \u12"})",
      R"({"RBX_A": "not hex \uZZZZ"})",
      R"({"RBX_A\q": 1})",
      R"({"RBX_A" 1})",
      R"({"RBX_A": 1 "RBX_B": 2})",
      R"({"RBX_A": 1,})",
      R"({,"RBX_A": 1})",
      R"({"RBX_A": 1}})",
      "{\"RBX_A\": 1}\n{}",
      R"({"RBX_A": {"RBX_B": 1})",
      R"({"RBX_A": "abc)",
      "{\"RBX_A\": \"tab\tinside\"}",
      "{\"RBX_A\": \"ok\xff\"}",
      R"({"RBX_A": :1})",
      R"({1: 1})",
      R"({"RBX_A": "\u0000"})",
      R"({"RBX_\u0000": 1})",
      "\xef\xbb\xbf{}",
      "{}\f",
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    UTN_LOAD_ERROR error;
    EXPECT_FALSE(utn_dag_from_json(json, error));
    EXPECT_GE(error.line, 1);
    EXPECT_GE(error.column, 1);
    EXPECT_FALSE(error.cause.empty());
  }
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("RBX_A"));
}

TEST(UtnJsonBuilderTest, NewNamesAreInternedInOrderOfAppearanceAndOnlyOnSuccess) {
  UTN_LOAD_ERROR error;
  // The array comes last, after both names have been read, so a builder that interned names as it
  // met them would leave them in the registry.
  EXPECT_FALSE(utn_dag_from_json(R"({"RBI_NEVER_1": 1, "RBI_NEVER_2": {"RBI_NEVER_1": [1]}})", error));
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("RBI_NEVER_1"));
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("RBI_NEVER_2"));

  // RBI_SECOND stands in two objects yet takes one number. Numbers follow the text, nested names
  // included, so RBI_THIRD comes before RBI_FOURTH.
  const std::string json =
      R"({"RBI_FIRST": {"RBI_SECOND": 1, "RBI_THIRD": {}}, "RBI_FOURTH": "x", "RBI_SECOND": 2})";
  const auto tree = utn_dag_from_json(json);
  const UTN_MICRO_TNODES_ENUM first = utn_get_utn_micro_tnodes_enum_by_string("RBI_FIRST");
  ASSERT_GE(first, UTN_FIRST_INTERNED_KEY);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("RBI_SECOND"), first + 1);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("RBI_THIRD"), first + 2);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("RBI_FOURTH"), first + 3);
  // The keys stored are the registry's, also on later loads (predicted).
  for (int load = 0; load < 2; ++load) {
    const auto again = utn_dag_from_json(json);
    const UTN_DAG_NODE root = again->get_root();
    EXPECT_TRUE(root.get_child(first).get_child(static_cast<UTN_MICRO_TNODES_ENUM>(first + 2)));
    // The outer RBI_SECOND is 2 and the nested one 1, so this also shows that the shared key finds
    // the member of the right object.
    EXPECT_EQ(root.get_child(static_cast<UTN_MICRO_TNODES_ENUM>(first + 1)).get_data(), 2.0f);
  }
}

// A data set met again in another order, with names left out and new ones
// in between: every prediction that fails must fall back to the lookup.
TEST(UtnJsonBuilderTest, NamesInAnotherOrderGetTheirOwnKeys) {
  // Each value equals the number in its name, which lets the loop below recognise a value stored
  // under another name's key.
  std::string first = "{";
  for (int i = 0; i < 200; ++i)
    first += (i ? ", \"RBO_" : "\"RBO_") + std::to_string(i) + "\": " + std::to_string(i);
  utn_dag_from_json(first + "}");
  std::mt19937 random(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
      if (random() % 4 != 0) order.push_back(i);
    }
    std::shuffle(order.begin(), order.end(), random);
    // Even rounds keep the first order with gaps in it; odd rounds stay shuffled.
    if (round % 2 == 0) std::sort(order.begin(), order.end());
    std::string json = "{";
    for (std::size_t k = 0; k < order.size(); ++k) {
      json += (k ? ", \"RBO_" : "\"RBO_") + std::to_string(order[k]) + "\": " + std::to_string(order[k]);
      // A new name follows positions 3, 10, 17 and so on. Round and position are part of it, as in
      // RBO_NEW_0_3, so it is new each time.
      if (k % 7 == 3) json += ", \"RBO_NEW_" + std::to_string(round) + "_" + std::to_string(k) + "\": -1";
    }
    const auto tree = utn_dag_from_json(json + "}");
    for (UTN_DAG_NODE child : tree->get_root().get_children()) {
      const std::string name = utn_get_debug_string(child.key());
      // This alone cannot catch a wrong prediction, because the name is taken from the key itself;
      // the comparison with the value does that.
      ASSERT_EQ(utn_get_utn_micro_tnodes_enum_by_string(name), child.key());
      if (name.rfind("RBO_NEW_", 0) != 0) {
        // If 17 were stored under the key of RBO_18, the name would read RBO_18 and the value give
        // RBO_17. A new name wrongly given an old key would show as RBO_-1.
        ASSERT_EQ("RBO_" + std::to_string(static_cast<int>(child.get_data().get_float())), name);
      }
    }
  }
}

// A name that loses its key (the pin of a database open that failed) is not
// predicted under it afterwards.
TEST(UtnJsonBuilderTest, KeysFollowAWithdrawnPin) {
  const std::vector<std::string> added =
      utn_detail::add_pins("test", {utn_detail::KEY_PIN{"RBP_PINNED", 7700, 1, 1}});
  ASSERT_EQ(added, std::vector<std::string>{"RBP_PINNED"});
  // The pinned name stands between two others, so the load after the withdrawal also shows that
  // the name behind it still gets its own key.
  const std::string json = R"({"RBP_BEFORE": 0, "RBP_PINNED": 1, "RBP_OTHER": 2})";
  auto tree = utn_dag_from_json(json);
  EXPECT_EQ(tree->get_root().get_children()[1].key(), 7700);
  tree = utn_dag_from_json(json);  // predicted this time
  EXPECT_EQ(tree->get_root().get_children()[1].key(), 7700);

  // Takes the list add_pins returned, so just the pins added here are withdrawn.
  utn_detail::withdraw_pins(added);
  tree = utn_dag_from_json(json);
  const UTN_MICRO_TNODES_ENUM key = tree->get_root().get_children()[1].key();
  EXPECT_GE(key, UTN_FIRST_INTERNED_KEY);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("RBP_PINNED"), key);
  EXPECT_EQ(tree->get_root().get_children()[2].key(), utn_get_utn_micro_tnodes_enum_by_string("RBP_OTHER"));
}

// What a large load needed is given back when it ends.
TEST(UtnJsonBuilderTest, ScratchOfALargeLoadIsGivenBack) {
  // Makes 300001 nodes: the root, 150000 objects and one text in each.
  std::string json = "{";
  for (int i = 0; i < 150000; ++i)
    json += (i ? ", \"RBS_" : "\"RBS_") + std::to_string(i) + "\": {\"RBS_X\": \"text\"}";
  json += "}";
  // The tree is a temporary and is gone at the end of this statement, before the scratch space is
  // measured.
  ASSERT_TRUE(utn_dag_from_json(json));
  // The bound is a cap and not zero: a load may keep some scratch space. The figure has to be read
  // on the thread that ran the load.
  EXPECT_LE(utn_detail::thread_scratch_bytes(), utn_detail::MAX_KEPT_SCRATCH_BYTES);
}

}  // namespace
