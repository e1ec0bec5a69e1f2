// No false ok: one structural edit of the sample database per input
// (check_edits.h), then pdev check. Whenever the check passes the edited
// database, it has also asked the library every question the data support
// (tools/pdev/check/sweep.h); a question that stopped is a "gap" finding,
// and a gap fails the run: the checks let through data the library cannot
// answer from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/check_edits.h"
#include "fuzz/fuzz_support.h"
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
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  for (const pdev_check::FINDING& finding : result.findings) {
    if (finding.rule != "gap") continue;
    std::fprintf(stderr, "%s: %s:%d:%d: %s\n  at %s\n", edit.file.c_str(), finding.file.c_str(), finding.line,
                 finding.column, finding.message.c_str(), finding.path.c_str());
  }
  for (const pdev_check::FINDING& finding : result.findings) FUZZ_CHECK(finding.rule != "gap");
  return 0;
}
