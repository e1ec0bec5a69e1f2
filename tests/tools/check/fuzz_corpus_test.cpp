// The committed inputs of the check's no-false-ok fuzz target
// (fuzz/corpus/pdev_check): each one's edit of the sample database is
// checked, and no question of the sweep may stop on a database the check
// passed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/check_edits.h"
#include "tests/support/test_database.h"
#include "tools/pdev/check/check.h"

namespace {

std::string read_input(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CheckFuzzCorpus, NoEditMakesTheSweepStop) {
  const std::filesystem::path source = PDEV_SOURCE_DIR;
  const CHECK_EDITS edits(source / "data/devdb");
  TEST_DATABASE database;
  for (const auto& [relative, text] : edits.files()) database.write(relative, text);
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(source / "fuzz/corpus/pdev_check")) {
    const std::string input = read_input(entry.path());
    const CHECK_EDITS::EDIT edit = edits.edit(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    database.write(edit.file, edit.text);
    const pdev_check::CHECK_RESULT result = pdev_check::run_check({database.root(), "helix"});
    database.write(edit.file, edits.original(edit.file));
    for (const pdev_check::FINDING& finding : result.findings) {
      EXPECT_NE(finding.rule, "gap") << entry.path().filename() << ": " << finding.file << ":" << finding.line
                                     << ": " << finding.message;
    }
    ++inputs;
  }
  EXPECT_GT(inputs, 0u);
}

}  // namespace
