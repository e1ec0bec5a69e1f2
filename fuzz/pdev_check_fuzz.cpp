// No false ok: one structural edit of the sample database per input
// (check_edits.h), then pdev check. Whenever the check passes the edited
// database, it has also asked the library every question the data support
// (tools/pdev/check/sweep.h); a question that stopped is a "gap" finding,
// and a gap fails the run: the checks let through data the library cannot
// answer from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/check_edits.h"
#include "fuzz/fuzz_support.h"
#include "tools/pdev/check/check.h"

namespace {

struct STATE {
  FUZZ_DATABASE database;
  CHECK_EDITS edits{std::string(PDEV_SOURCE_DIR) + "/data/devdb"};
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    auto* s = new STATE;
    for (const auto& [relative, text] : s->edits.files()) s->database.write(relative, text);
    return s;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  STATE& s = state();
  const CHECK_EDITS::EDIT edit = s.edits.edit(data, size);
  if (!edit.changed) return 0;
  s.database.write(edit.file, edit.text);
  const pdev_check::CHECK_RESULT result = pdev_check::run_check({s.database.root(), "helix"});
  s.database.write(edit.file, s.edits.original(edit.file));
  for (const pdev_check::FINDING& finding : result.findings) {
    if (finding.rule != "gap") continue;
    std::fprintf(stderr, "%s:%d:%d: %s\n  at %s\n", finding.file.c_str(), finding.line, finding.column,
                 finding.message.c_str(), finding.path.c_str());
  }
  for (const pdev_check::FINDING& finding : result.findings) FUZZ_CHECK(finding.rule != "gap");
  return 0;
}
