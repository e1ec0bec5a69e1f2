// Category lookups from many threads while another thread's first lookups
// parse new die models: every answer matches a single-threaded run.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/api/api_fixture.h"

namespace {

constexpr int k_dies = 24;

// A family of k_dies die models, each with plain and attribute-dependent
// molecules under categories whose names depend on the die.
void write_family(TEST_DATABASE& database) {
  std::string categories =
      "{\"PE_ROOT\": \"Root\", \"PE_A\": \"A\", \"PE_B\": \"B\", \"M_PLAIN\": \"Plain\", "
      "\"M_MODE\": \"Mode\"}";
  database.write("hier_categories.json", categories);
  database.write("fam/ddb_fam_som_pwr.json", "{\"SOM\": {}}");
  database.write("fam/ddb_fam_mos_pwr.json", "{\"MOS\": {\"MOS_SUPPORTED\": 1}}");
  std::string configuration = "{";
  for (int die = 0; die < k_dies; ++die) {
    const std::string name = "D" + std::to_string(die);
    configuration += std::string(die == 0 ? "" : ", ") + "\"" + name + "\": {\"" + name +
                     "\": {\"CATEGORY_MODEL_TYPE\": \"m" + std::to_string(die) + "\"}}";
    // Odd dies swap which category the MODE values choose.
    const char* first = die % 2 == 0 ? "PE_A" : "PE_B";
    const char* second = die % 2 == 0 ? "PE_B" : "PE_A";
    database.write(
        "fam/micro/" + name + "/m" + std::to_string(die) + ".category.json",
        std::string("{\"CATEGORY_DEFAULTS\": {\"PE_ROOT\": \"\"}, \"CATEGORY_HIERARCHY\": {") +
            "\"ROOT_CATEGORY\": {\"PE_ROOT\": \"\"}, \"PE_ROOT\": {\"PE_A\": \"\", \"PE_B\": \"\"}," + "\"" +
            first +
            "\": {\"LEAF_CATEGORY\": {\"T\": {\"M_PLAIN\": \"\", \"M_MODE\": {\"MODE\": {\"X\": \"\"}}}}}," +
            "\"" + second +
            "\": {\"LEAF_CATEGORY\": {\"T\": {\"M_MODE\": {\"MODE\": {\"Y\": \"\", \"Z\": \"\"}}}}}}}");
  }
  database.write("fam/micro/model/cfg.json", configuration + "}");
}

struct QUESTION {
  std::string die;
  std::string molecule;
  pdev::Attributes attributes;
};

std::vector<QUESTION> questions_of(int die) {
  const std::string name = "D" + std::to_string(die);
  return {{name, "M_PLAIN", {}},
          {name, "M_MODE", {{"MODE", "X"}}},
          {name, "M_MODE", {{"MODE", "Y"}}},
          {name, "M_MODE", {{"MODE", "Z"}, {"OTHER", "1"}}}};
}

TEST(CategorySnapshot, ReadersAgreeWithASingleThreadedRunWhileDieModelsParse) {
  TEST_DATABASE database;
  write_family(database);
  const pdev::Database open(database.root());

  // The single-threaded answers, on a family of their own.
  std::vector<std::vector<std::string>> expected(k_dies);
  {
    const pdev::Family reference = open.family("fam");
    for (int die = 0; die < k_dies; ++die) {
      for (const QUESTION& q : questions_of(die)) {
        expected[die].push_back(names_of(reference.category(q.die, "T", q.molecule, q.attributes)));
      }
    }
  }

  const pdev::Family family = open.family("fam");
  std::atomic<int> published{0};
  std::atomic<bool> done{false};
  std::atomic<long> mismatches{0}, answers{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t + 1));
      // Until the parser is done, and then for a few hundred answers more.
      long after_done = 0;
      while (!done.load(std::memory_order_acquire) || after_done++ < 200) {
        const int ready = published.load(std::memory_order_acquire);
        if (ready == 0) continue;
        const int die = static_cast<int>(random() % static_cast<unsigned>(ready));
        const std::vector<QUESTION> qs = questions_of(die);
        const std::size_t which = random() % qs.size();
        const QUESTION& q = qs[which];
        if (names_of(family.category(q.die, "T", q.molecule, q.attributes)) != expected[die][which])
          ++mismatches;
        ++answers;
      }
    });
  }
  // The parsing thread: the first lookup of each die model parses and publishes it.
  std::thread parser([&] {
    for (int die = 0; die < k_dies; ++die) {
      const QUESTION q = questions_of(die)[1];
      if (names_of(family.category(q.die, "T", q.molecule, q.attributes)) != expected[die][1]) ++mismatches;
      published.store(die + 1, std::memory_order_release);
    }
    done.store(true, std::memory_order_release);
  });
  parser.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GE(answers.load(), 8 * 200);
}

}  // namespace
