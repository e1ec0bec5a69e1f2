// No false ok: one structural edit of the sample database per input, or a
// growth (a member made 2048 wide, a name or a text 65,535 characters
// longer) for an input that starts with 0xF5 (check_edits.h); then pdev
// check. Two oracles:
//   - whenever the check passes the edited database, it has also asked the
//     library every question its own reading of the data supports
//     (tools/pdev/check/sweep.h); a question that stopped is a "gap"
//     finding, and a gap fails the run;
//   - whenever the check reports no error, every name the question-level
//     library's listings offer answers its question
//     (tests/support/listed_names.h says which questions, and which
//     refusals the data allow). This finds what the check's own model of the
//     data misses and the library still lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/check_edits.h"
#include "fuzz/fuzz_support.h"
#include "pdev/pdev.h"
#include "tests/support/listed_names.h"
#include "tools/pdev/check/check.h"

namespace {

struct STATE {
  FUZZ_DATABASE folder;
  CHECK_EDITS edits{std::string(PDEV_SOURCE_DIR) + "/data/devdb"};
  std::size_t inputs = 0;
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    return new STATE;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  STATE& s = state();
  const CHECK_EDITS::EDIT edit = s.edits.edit(data, size);
  if (!edit.changed) return 0;
  // A folder per input: the store keeps what it read of a path.
  const std::filesystem::path root = std::filesystem::path(s.folder.root()) / std::to_string(s.inputs++);
  s.edits.write(root, edit);
  const pdev_check::CHECK_RESULT result = pdev_check::run_check({root.string(), "helix"});
  for (const pdev_check::FINDING& finding : result.findings) {
    if (finding.rule != "gap") continue;
    std::fprintf(stderr, "%s: %s:%d:%d: %s\n  at %s\n", edit.file.c_str(), finding.file.c_str(), finding.line,
                 finding.column, finding.message.c_str(), finding.path.c_str());
  }
  for (const pdev_check::FINDING& finding : result.findings) FUZZ_CHECK(finding.rule != "gap");
  if (result.errors == 0) {
    std::string faults;
    try {
      const pdev::Database database(root.string());
      faults = listed_names::describe(listed_names::ask_every_listed_name(database.family("helix")));
    } catch (const std::exception& error) {
      faults = std::string("the family: ") + error.what() + "\n";
    }
    if (!faults.empty())
      std::fprintf(stderr, "%s: a name the family lists does not answer:\n%s", edit.file.c_str(),
                   faults.c_str());
    FUZZ_CHECK(faults.empty());
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
