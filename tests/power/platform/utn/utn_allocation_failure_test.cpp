// The store when memory runs out. This program replaces operator new so
// that the n-th allocation fails, for n = 1, 2, ... over an open of the
// sample database and a load of its data sets, micro data and files, until
// a run meets no failure. Each run is a child process, so that each starts
// from a process that has done nothing yet. In each:
//
//  - the operation that met the failure throws std::bad_alloc (out of memory
//    is never reported as something else, nor as a missing tree) and says
//    nothing on the message library;
//  - it leaves the key registry, the pins, the category table, the store,
//    the loader's learnt names and the open root exactly as they were;
//  - a clean open and load afterwards give the same trees, with the same
//    key numbers and names, as a process that never failed;
//  - nothing leaks (LeakSanitizer checks each child as it exits, in the
//    sanitizer build).
//
// Every point is run, one child after another: about 370 on the sample
// database, well under a second (a few seconds under the sanitizers).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "power/interfaces/msg.h"
#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/utn/utn_device_database.h"
#include "power/platform/utn/utn_json_builder.h"
#include "power/platform/utn/utn_key_registry.h"
#include "tests/support/failing_allocator.h"

namespace {

const std::string ROOT = std::string(PDEV_SOURCE_DIR) + "/data/devdb";
const char* const CATEGORY_NAMES_PROBED[] = {"CORE", "LOGIC", "MEMORY", "DSP58", "NOT_A_CATEGORY"};

// Everything a failure must leave as it was.
struct STATE {
  utn_detail::REGISTRY_COUNTS registry;
  std::size_t stored_files;
  std::size_t learnt_names;
  std::string root;
  std::string categories;

  static STATE now() {
    STATE state{utn_detail::registry_counts(), utn_detail::stored_file_count(),
                utn_detail::thread_known_name_count(), utn_get_device_database_root(), ""};
    for (const char* name : CATEGORY_NAMES_PROBED) {
      const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(name);
      state.categories += std::to_string(category) + "=" + pe_get_user_string(category) + ";";
    }
    return state;
  }
  std::string text() const {
    return "names " + std::to_string(registry.names) + ", next key " +
           std::to_string(registry.next_interned) + ", unnamed " + std::to_string(registry.unnamed) +
           ", epoch " + std::to_string(registry.epoch) + ", stored files " + std::to_string(stored_files) +
           ", learnt names " + std::to_string(learnt_names) + ", root \"" + root + "\", categories " +
           categories;
  }
  bool operator==(const STATE& other) const {
    return registry.names == other.registry.names && registry.next_interned == other.registry.next_interned &&
           registry.unnamed == other.registry.unnamed && registry.epoch == other.registry.epoch &&
           stored_files == other.stored_files && learnt_names == other.learnt_names && root == other.root &&
           categories == other.categories;
  }
};

// Every node of a tree, with its key's number and name and its value.
void describe(UTN_DAG_NODE node, std::string* out) {
  *out += std::to_string(node.key()) + " " + utn_get_debug_string(node.key());
  const UTN_VARIANT value = node.get_stored_value();
  if (value.holds_float()) *out += " = " + std::to_string(value.get_float());
  if (value.holds_string()) *out += " = \"" + std::string(value.get_string()) + "\"";
  *out += " {";
  for (UTN_DAG_NODE child : node.get_children()) describe(child, out);
  *out += "}";
}

// An open of the sample database and a load of everything in it, one step
// after another; a step that answers no tree fails.
struct SCENARIO {
  std::unique_ptr<PE_MICRO_TNODES> loader;
  std::vector<const UTN_MICRO_TNODES_DAG*> trees;
  std::vector<std::unique_ptr<UTN_MICRO_TNODES_DAG>> owned;

  // Room for every tree made before the run, so that keeping one allocates nothing.
  SCENARIO() {
    trees.reserve(16);
    owned.reserve(16);
  }

  std::vector<std::pair<const char*, std::function<bool()>>> steps() {
    const auto keep = [this](const UTN_MICRO_TNODES_DAG* tree) {
      if (tree == nullptr || !tree->get_root()) return false;
      trees.push_back(tree);
      return true;
    };
    const auto own = [this, keep](std::unique_ptr<UTN_MICRO_TNODES_DAG> tree) {
      owned.push_back(std::move(tree));
      return keep(owned.back().get());
    };
    return {
        {"open",
         [] {
           utn_open_device_database(ROOT);
           return true;
         }},
        {"som", [=] { return keep(read_dag_from_pdb("ddb_helix_som_pwr", "helix")); }},
        {"mos", [=] { return keep(read_dag_from_pdb("ddb_helix_mos_pwr", "helix")); }},
        {"vid", [=] { return keep(read_dag_from_pdb("ddb_helix_vid_pwr", "helix")); }},
        {"loader",
         [this] {
           loader = std::make_unique<PE_MICRO_TNODES>("helix");
           return true;
         }},
        {"model", [=] { return keep(&loader->fetch_micro_tnodes_dag("model", "helix_production", "")); }},
        {"category", [=] { return keep(&loader->fetch_micro_tnodes_dag("Z1801", "cat_r1", "category")); }},
        {"category_2", [=] { return keep(&loader->fetch_micro_tnodes_dag("Z1802", "cat_r2", "category")); }},
        {"supply_file",
         [=] {
           UTN_LOAD_ERROR error;
           return own(utn_load_json_file(ROOT + "/helix/supply/hx4510_supply.json", error));
         }},
        {"file_with_origins",
         [=] {
           UTN_ORIGINS origins;
           UTN_LOAD_ERROR error;
           return own(
               utn_load_json_file_with_origins(ROOT + "/helix/supply/hx2205_supply.json", origins, error));
         }},
        {"text", [=] { return own(utn_dag_from_json(R"({"AF_TEXT": {"AF_A": 1, "AF_B": "b"}})")); }},
    };
  }

  std::string description() const {
    std::string out;
    for (const UTN_MICRO_TNODES_DAG* tree : trees) {
      describe(tree->get_root(), &out);
      out += "\n";
    }
    return out;
  }
};

// What a child reports, as one line: "done" (no allocation failed), "ok"
// (one failed, everything held), or the first fault; then the description
// of the trees of a clean run.
struct REPORT {
  std::string verdict;
  std::string trees;
};

// Runs the scenario with the `fail_at`-th allocation failing (no failure
// for -1), then a clean run; answers the report.
REPORT run(long fail_at) {
  std::vector<std::string> lines;
  msg_set_debug_sink([&lines](const std::string& module, int level, const std::string& text) {
    if (level == 0) lines.push_back(module + ": " + text);
  });
  REPORT report{"", ""};
  {
    SCENARIO failing;
    auto steps = failing.steps();
    // fail_at counts from 0 here (-1: none fails).
    failing_allocator::start(fail_at + 1);
    failing_allocator::stop();
    for (auto& [name, step] : steps) {
      const STATE before = STATE::now();
      try {
        failing_allocator::counting = true;
        const bool answered = step();
        failing_allocator::counting = false;
        if (!answered) {
          report.verdict = std::string(name) + ": no tree";
          break;
        }
      } catch (const std::bad_alloc&) {
        failing_allocator::counting = false;
        failing_allocator::fail_at = 0;
        const STATE after = STATE::now();
        if (!(after == before)) {
          report.verdict = std::string(name) + ": the failure changed the state from " + before.text() +
                           " to " + after.text();
        }
        break;
      } catch (const std::exception& error) {
        failing_allocator::counting = false;
        report.verdict = std::string(name) + ": threw " + error.what();
        break;
      }
    }
    failing_allocator::fail_at = 0;
  }
  if (report.verdict.empty() && !lines.empty()) report.verdict = "said: " + lines.front();
  if (report.verdict.empty()) report.verdict = failing_allocator::failed.load() ? "ok" : "done";
  msg_set_debug_sink(nullptr);

  SCENARIO clean;
  for (auto& [name, step] : clean.steps()) {
    if (!step()) {
      report.verdict += "; the clean run failed at " + std::string(name);
      break;
    }
  }
  const utn_detail::REGISTRY_COUNTS counts = utn_detail::registry_counts();
  report.trees = clean.description() + "names " + std::to_string(counts.names) + ", next key " +
                 std::to_string(counts.next_interned);
  return report;
}

// run() in a child process.
REPORT run_in_child(long fail_at, int* status) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return REPORT{"pipe failed", ""};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const REPORT report = run(fail_at);
    const std::string message = report.verdict + "\n" + report.trees;
    std::size_t done = 0;
    while (done < message.size()) {
      const ssize_t wrote = ::write(pipe_ends[1], message.data() + done, message.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(pipe_ends[1]);
    std::exit(0);  // not _exit: LeakSanitizer checks for leaks on the way out
  }
  ::close(pipe_ends[1]);
  std::string message;
  char buffer[65536];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  ::waitpid(child, status, 0);
  const std::size_t newline = message.find('\n');
  if (newline == std::string::npos) return REPORT{"the child said nothing", ""};
  return REPORT{message.substr(0, newline), message.substr(newline + 1)};
}

TEST(UtnAllocationFailureTest, EveryFailingAllocationLeavesTheStoreAsItWas) {
  // PDEV_FAIL_ALLOCATION=n runs point n alone, in this process (for a debugger).
  if (const char* only = std::getenv("PDEV_FAIL_ALLOCATION")) {
    std::printf("allocation %s: %s\n", only, run(std::atol(only)).verdict.c_str());
    return;
  }
  int status = 0;
  const REPORT reference = run_in_child(-1, &status);
  ASSERT_EQ(reference.verdict, "done");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  long points = 0;
  for (long n = 0;; ++n) {
    const REPORT report = run_in_child(n, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "allocation " << n << ": the child ended with " << status << " (" << report.verdict << ")";
    if (report.verdict == "done") break;
    ASSERT_EQ(report.verdict, "ok") << "allocation " << n;
    ASSERT_EQ(report.trees, reference.trees) << "allocation " << n;
    ++points;
  }
  // The sweep met the open and the loads.
  EXPECT_GT(points, 100);
  std::printf("allocation points swept: %ld\n", points);
}

}  // namespace
