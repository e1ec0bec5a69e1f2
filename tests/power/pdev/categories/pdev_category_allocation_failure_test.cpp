// A manager's die-model parse when memory runs out. This program replaces
// operator new so that the n-th allocation of a question fails, for
// n = 1, 2, ... until a run meets no failure, each run in a child process.
// The questions are the first ones of a new manager (its category state
// empty, as every container in it that has never held an element) and then
// a second die model's: the question that meets the failure throws
// std::bad_alloc and leaves the manager's category state exactly as it was,
// and the same question asked again answers as on a manager that never failed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/category_state.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/internal_error.h"

namespace {

const std::string k_root = std::string(PDEV_SOURCE_DIR) + "/data/devdb";

UTN_MICRO_TNODES_ENUM key(const char* name) { return utn_intern_utn_micro_tnodes_enum(name); }

// The answer of a question, as a text: its category paths.
std::string text_of(const PDEV_PE_CATEGORY_INFO& info) {
  std::string text;
  for (const auto& [attributes, path] : info.category_paths) {
    text += std::to_string(attributes.size()) + ":";
    for (const PE_HIER_CATEGORY_ENUM element : path) text += std::to_string(element) + " ";
    text += "|";
  }
  return text;
}

const PDEV_PE_CATEGORY_INFO& ask(CATEGORY_STATE_MANAGER& manager, const char* die, const char* topcell,
                                 const char* molecule) {
  return manager.get_full_category_info(key(topcell), key(molecule), key(die), "helix_production");
}

struct Question {
  const char* die;
  const char* topcell;
  const char* molecule;
};
constexpr Question k_questions[] = {{"Z1801", "TOP_FABRIC", "RAMB36"}, {"Z1802", "TOP_FABRIC", "LUT6"}};

// In a child: the questions on a new manager, the n-th allocation of each
// failing (0: none). Exit 0 when every check held, 1 when one did not, 2
// when no allocation failed (n is past the last).
int run_child(long n, const std::string (&clean)[2]) {
  THROWING_INTERNAL_ERRORS errors;
  utn_open_device_database(k_root);
  CATEGORY_STATE_MANAGER manager("helix");
  bool any_failed = false;
  for (std::size_t q = 0; q < 2; ++q) {
    const Question& question = k_questions[q];
    const CATEGORY_STATE before = manager.category_state();
    failing_allocator::start(n);
    const PDEV_PE_CATEGORY_INFO* info = nullptr;
    bool met = false;
    try {
      info = &ask(manager, question.die, question.topcell, question.molecule);
    } catch (const std::bad_alloc&) {
      met = true;
    }
    failing_allocator::stop();
    any_failed = any_failed || failing_allocator::failed;
    if (met) {
      if (!(manager.category_state() == before)) {
        std::fprintf(stderr, "allocation %ld of question %zu: the category state changed\n", n, q);
        return 1;
      }
      info = &ask(manager, question.die, question.topcell, question.molecule);
    }
    const std::string answer = text_of(*info);
    if (answer != clean[q]) {
      std::fprintf(stderr, "allocation %ld of question %zu: answered %s, not %s\n", n, q, answer.c_str(),
                   clean[q].c_str());
      return 1;
    }
  }
  return any_failed ? 0 : 2;
}

TEST(CategoryAllocationFailure, AParseThatRunsOutOfMemoryChangesNothing) {
  std::string clean[2];
  {
    THROWING_INTERNAL_ERRORS errors;
    utn_open_device_database(k_root);
    CATEGORY_STATE_MANAGER manager("helix");
    for (std::size_t q = 0; q < 2; ++q)
      clean[q] = text_of(ask(manager, k_questions[q].die, k_questions[q].topcell, k_questions[q].molecule));
  }
  long n = 1;
  for (; n < 200000; ++n) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(run_child(n, clean));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "allocation " << n << ": the child did not exit";
    if (WEXITSTATUS(status) == 2) break;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "allocation " << n;
  }
  EXPECT_GT(n, 10);  // the questions allocate, so failures were met
}

}  // namespace
