// The committed inputs of the check's no-false-ok fuzz target
// (fuzz/corpus/pdev_check): each one's edit of the sample database is
// checked, and no question of the sweep may stop on a database the check
// passed, nor any name its listings offer fail its question.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/check_edits.h"
#include "pdev/pdev.h"
#include "tests/support/listed_names.h"
#include "tests/support/test_database.h"
#include "tools/pdev/check/check.h"

namespace {

std::string read_input(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The corpus in shards, so that ctest runs them side by side.
constexpr std::size_t k_shards = 8;

class CheckFuzzCorpus : public testing::TestWithParam<std::size_t> {};

TEST_P(CheckFuzzCorpus, NoEditMakesTheSweepStop) {
  const std::filesystem::path source = PDEV_SOURCE_DIR;
  const CHECK_EDITS edits(source / "data/devdb");
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(source / "fuzz/corpus/pdev_check"))
    inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_GT(inputs.size(), k_shards);
  for (std::size_t i = GetParam(); i < inputs.size(); i += k_shards) {
    const std::string input = read_input(inputs[i]);
    const CHECK_EDITS::EDIT edit = edits.edit(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    // A database per input: the store keeps what it read of a path.
    TEST_DATABASE database;
    edits.write(database.root(), edit);
    const pdev_check::CHECK_RESULT result = pdev_check::run_check({database.root(), "helix"});
    for (const pdev_check::FINDING& finding : result.findings) {
      EXPECT_NE(finding.rule, "gap") << inputs[i].filename() << ": " << finding.file << ":" << finding.line
                                     << ": " << finding.message;
    }
    if (result.errors != 0) continue;
    const listed_names::Walk walk =
        listed_names::ask_every_listed_name(pdev::Database(database.root()).family("helix"));
    EXPECT_TRUE(walk.faults.empty()) << inputs[i].filename() << ": " << listed_names::describe(walk);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, CheckFuzzCorpus, testing::Range<std::size_t>(0, k_shards));

}  // namespace
