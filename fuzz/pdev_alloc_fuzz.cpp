// Running out of memory in the middle of a load, a parse or a question. This
// program replaces operator new so that the n-th allocation of the sequence
// below fails with std::bad_alloc (once; the ones after it succeed).
//
// Input: [how and n, three bytes] [the category data of die Z_FUZZ...] (the
// data may be a recipe, fuzz_shapes.h). The sequence, on a new manager of
// family "fam" (the sample database's SOM and MOS data sets and die Z1801,
// and Z_FUZZ with the input's data):
//   the manager is made (it reads the SOM and MOS data sets); the input is
//   loaded as a text; each (topcell, molecule) its leaf categories name (the
//   first MAX_MOLECULES) and one no model has is asked for its categories on
//   Z_FUZZ; then Z1801's categories of two molecules, its model ID and a
//   topcell's model names, and a SOM scaler.
// Each step's answer is written as text; a stop (internal error) is an answer
// too. The sequence runs once clean (counting its allocations), then again
// with the n-th allocation failing: when the top bit of the first byte is
// set, the failing run comes first (so that the failure meets names and data
// the process has not seen; n is then the input's number modulo 65,536).
//
// The oracle: the failure reaches the caller as std::bad_alloc or not at all
// (never a crash, a leak, another exception or a wrong answer); every step
// answers as in the clean run; the step that met the failure left the
// manager's category state as it was, and asked again on the same manager
// answers as in the clean run, as does every step after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/pe.h"
#include "power/pdev/pdev_manager.h"
#include "tests/support/category_state.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/internal_error.h"

namespace {

// At most this many molecules of an input are asked for.
constexpr std::size_t MAX_MOLECULES = 8;

class ALLOC_FUZZ_MANAGER : public CATEGORY_STATE_MANAGER {
 public:
  using CATEGORY_STATE_MANAGER::CATEGORY_STATE_MANAGER;
  using PDEV_MANAGER::get_leakage_scaler;
};

struct STATE {
  FUZZ_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
  UTN_MICRO_TNODES_ENUM z_fuzz, z1801, top_fabric, lut6, ramb36, ram_mode, sdp, bump, sg, pm, no_molecule;
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    auto* s = new STATE;
    s->database.write("fam/ddb_fam_som_pwr.json",
                      fuzz_source_file("data/devdb/helix/ddb_helix_som_pwr.json"));
    s->database.write("fam/ddb_fam_mos_pwr.json",
                      fuzz_source_file("data/devdb/helix/ddb_helix_mos_pwr.json"));
    s->database.write("fam/micro/model/cfg.json",
                      R"({"Z_FUZZ": {"Z_FUZZ": {"CATEGORY_MODEL_TYPE": "fuzz_r1"}},
                          "Z1801": {"Z1801": {"CATEGORY_MODEL_TYPE": "cat_r1"},
                                    "TOP_FABRIC": {"STATIC_MODEL": "s_r1", "DYNAMIC_MODEL": "d_r1",
                                                   "SUPPLY_MAP": "m_r1"}}})");
    s->database.write("fam/micro/Z1801/cat_r1.category.json",
                      fuzz_source_file("data/devdb/helix/micro/Z1801/cat_r1.category.json"));
    s->database.write("hier_categories.json", fuzz_source_file("data/devdb/hier_categories.json"));
    s->database.open();
    s->z_fuzz = utn_intern_utn_micro_tnodes_enum("Z_FUZZ");
    s->z1801 = utn_intern_utn_micro_tnodes_enum("Z1801");
    s->top_fabric = utn_intern_utn_micro_tnodes_enum("TOP_FABRIC");
    s->lut6 = utn_intern_utn_micro_tnodes_enum("LUT6");
    s->ramb36 = utn_intern_utn_micro_tnodes_enum("RAMB36");
    s->ram_mode = utn_intern_utn_micro_tnodes_enum("RAM_MODE");
    s->sdp = utn_intern_utn_micro_tnodes_enum("SDP");
    s->bump = utn_intern_utn_micro_tnodes_enum("VCCINT_BUMP");
    s->sg = utn_intern_utn_micro_tnodes_enum("SG_2");
    s->pm = utn_intern_utn_micro_tnodes_enum("PM_PRODUCTION");
    s->no_molecule = utn_intern_utn_micro_tnodes_enum("NO_SUCH_MOLECULE");
    return s;
  }();
  return *instance;
}

// While it lives, allocations are not counted (nor failed): the texts of
// the answers are the target's own work, not the library's.
class UNCOUNTED {
 public:
  UNCOUNTED() : m_was(failing_allocator::counting.exchange(false)) {}
  ~UNCOUNTED() { failing_allocator::counting = m_was; }
  UNCOUNTED(const UNCOUNTED&) = delete;
  UNCOUNTED& operator=(const UNCOUNTED&) = delete;

 private:
  bool m_was;
};

std::string path_text(const PDEV_CATEGORY_PATH& path) {
  const UNCOUNTED uncounted;
  std::string text;
  for (const PE_HIER_CATEGORY_ENUM element : path)
    text += std::string(pe_get_pe_hier_category_name(element)) + "/";
  return text;
}

std::string info_text(const PDEV_PE_CATEGORY_INFO& info) {
  const UNCOUNTED uncounted;
  std::string text = info.is_attribute_dependent ? "dependent" : "plain";
  for (const auto& [attributes, path] : info.category_paths) {
    text += " [";
    for (const auto& [attribute, value] : attributes) {
      text += std::string(utn_get_debug_string(attribute)) + "=" + utn_get_debug_string(value) + ",";
    }
    text += "] " + path_text(path);
  }
  return text;
}

// One run of the sequence, and where the failure (if any) was met.
struct RUN {
  std::vector<std::string> answers;
  long failed_step = -1;
};

class SEQUENCE {
 public:
  explicit SEQUENCE(std::string_view text) : m_text(text) {}

  // Runs every step; with `fail_at` >= 0 the allocation after `fail_at`
  // counted ones fails.
  RUN run(long fail_at, long* counted = nullptr) {
    RUN out;
    failing_allocator::start(fail_at + 1);  // fail_at counts from 0 here (-1: none fails)
    failing_allocator::stop();
    std::unique_ptr<ALLOC_FUZZ_MANAGER> manager;
    const std::size_t steps = 1 + 1 + MAX_MOLECULES + 1 + 5;
    for (std::size_t step = 0; step < steps; ++step) {
      std::string answer;
      bool met = false;
      CATEGORY_STATE before;
      if (manager) before = manager->category_state();
      failing_allocator::counting = true;
      try {
        answer = ask(step, manager);
      } catch (const std::bad_alloc&) {
        met = true;
      }
      failing_allocator::counting = false;
      if (met) {
        FUZZ_CHECK(failing_allocator::failed);  // no other allocation runs out
        FUZZ_CHECK(out.failed_step < 0);
        out.failed_step = static_cast<long>(step);
        if (manager) FUZZ_CHECK(manager->category_state() == before);
        // The same step again, on the same manager, with memory to spare.
        answer = ask(step, manager);
      } else if (failing_allocator::failed && out.failed_step < 0) {
        // The failure was met and absorbed inside the step (a cache that
        // need not grow); the answer must still be the clean one.
        out.failed_step = static_cast<long>(step);
      }
      out.answers.push_back(answer);
    }
    if (counted != nullptr) *counted = failing_allocator::counted;
    failing_allocator::fail_at = 0;
    return out;
  }

 private:
  std::string ask(std::size_t step, std::unique_ptr<ALLOC_FUZZ_MANAGER>& manager) {
    const STATE& s = state();
    if (step == 0) {
      manager = std::make_unique<ALLOC_FUZZ_MANAGER>("fam");
      return "manager";
    }
    if (step == 1) {
      m_molecules.clear();
      std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
      try {
        tree = utn_dag_from_json(m_text);
      } catch (const std::invalid_argument& error) {
        const UNCOUNTED uncounted;
        return std::string("refused: ") + error.what();
      }
      const UTN_DAG_NODE hierarchy = tree->get_root().get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
      for (const UTN_DAG_NODE category : hierarchy.get_children()) {
        for (const UTN_DAG_NODE topcell : category.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY).get_children()) {
          for (const UTN_DAG_NODE molecule : topcell.get_children()) {
            if (m_molecules.size() < MAX_MOLECULES) m_molecules.emplace_back(topcell.key(), molecule.key());
          }
        }
      }
      const UNCOUNTED uncounted;
      return "tree of " + std::to_string(tree->get_node_count()) + " nodes";
    }
    try {
      if (step < 2 + MAX_MOLECULES) {
        const std::size_t index = step - 2;
        if (index >= m_molecules.size()) return "-";
        const auto [topcell, molecule] = m_molecules[index];
        return info_text(manager->get_full_category_info(topcell, molecule, s.z_fuzz, "cfg"));
      }
      switch (step - 2 - MAX_MOLECULES) {
        case 0:
          return info_text(manager->get_full_category_info(s.top_fabric, s.no_molecule, s.z_fuzz, "cfg"));
        case 1:
          return info_text(manager->get_full_category_info(s.top_fabric, s.lut6, s.z1801, "cfg"));
        case 2:
          return path_text(
              manager
                  ->get_molecule_category(PE2(s.top_fabric, s.ramb36, {{s.ram_mode, s.sdp}}), s.z1801, "cfg")
                  .category_path);
        case 3: {
          std::string static_model, dynamic_model, supply_map;
          manager->retrieve_model_name_for_topcell("cfg", s.z1801, s.top_fabric, static_model, dynamic_model,
                                                   supply_map);
          const std::string model_id =
              manager->get_model_id_for_die(s.z1801, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, "cfg");
          const UNCOUNTED uncounted;
          return model_id + " " + static_model + " " + dynamic_model + " " + supply_map;
        }
        default: {
          const float scaler =
              manager->get_leakage_scaler("", s.z1801, UTN_MICRO_TNODES_TYPICAL, s.bump, s.pm, s.sg, true);
          const UNCOUNTED uncounted;
          return std::to_string(scaler);
        }
      }
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      const UNCOUNTED uncounted;
      return "stop: " + error.text();
    }
  }

  std::string_view m_text;
  std::vector<std::pair<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>> m_molecules;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const STATE& s = state();
  std::string storage;
  const std::string_view text = fuzz_text(data + 3, size - 3, storage, std::size_t(4) << 20);
  s.database.write("fam/micro/Z_FUZZ/fuzz_r1.category.json", text.data(), text.size());
  const bool fail_first = (data[0] & 0x80) != 0;
  const long number = (static_cast<long>(data[0] & 0x7f) << 16) | (static_cast<long>(data[1]) << 8) | data[2];

  SEQUENCE sequence(text);
  RUN failing, clean;
  if (fail_first) {
    failing = sequence.run(number % 65536);
    clean = sequence.run(-1);
  } else {
    long counted = 0;
    clean = sequence.run(-1, &counted);
    failing = sequence.run(counted > 0 ? number % counted : 0);
  }
  FUZZ_CHECK(failing.answers.size() == clean.answers.size());
  for (std::size_t i = 0; i < clean.answers.size(); ++i) {
    if (failing.answers[i] != clean.answers[i]) {
      std::fprintf(stderr, "step %zu (failure met at step %ld):\n  with the failure: %s\n  clean: %s\n", i,
                   failing.failed_step, failing.answers[i].c_str(), clean.answers[i].c_str());
    }
    FUZZ_CHECK(failing.answers[i] == clean.answers[i]);
  }
  return 0;
}
