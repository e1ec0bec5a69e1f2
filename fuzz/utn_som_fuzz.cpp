// The bytes as a SOM data set, asked for through the manager's SOM scalers:
// for every die and bump the data set lists under SOM_SIMULATED_MAX, with
// each of its speed grades and power models, the leakage scaler of a
// typical and a maximum device, with and without ES. Each answers a finite float, the same when asked again,
// or stops with an internal-error report. Nothing else may happen.
//
// The tree is read as the store reads files (utn_file_fuzz holds the file
// path to the text path) and handed to a manager of the family "fam", so
// that no tree of an input stays in the store.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_family.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_manager.h"

namespace {

// At most this many scaler questions per input.
constexpr std::size_t MAX_QUESTIONS = 48;

class SOM_FUZZ_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::get_leakage_scaler;
  using PDEV_MANAGER::PDEV_MANAGER;
  void use_som(UTN_DAG_NODE root) { m_som_dag_root = root; }
};

FUZZ_FAMILY& state() {
  return fuzz_family([](FUZZ_DATABASE&) {});
}

// The scaler `ask` answers, or NAN when it stops; asked twice, it must
// answer (or stop) alike.
template <class ASK>
float ask_twice(const ASK& ask) {
  float first = NAN;
  bool first_stopped = false;
  try {
    first = ask();
    FUZZ_CHECK(std::isfinite(first));
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
    first_stopped = true;
  }
  try {
    const float second = ask();
    FUZZ_CHECK(!first_stopped && second == first);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
    FUZZ_CHECK(first_stopped);
  }
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  state();
  const std::unique_ptr<UTN_MICRO_TNODES_DAG> som = fuzz_tree(data, size);
  if (!som) return 0;
  SOM_FUZZ_MANAGER manager("fam");
  manager.use_som(som->get_root());
  std::size_t questions = 0;
  const UTN_DAG_NODE dies = som->get_root().get_child(UTN_MICRO_TNODES_SOM);
  for (const UTN_DAG_NODE die : dies.get_children()) {
    const std::string device = utn_get_debug_string(die.key());
    for (const UTN_DAG_NODE bump : die.get_child(UTN_MICRO_TNODES_SOM_SIMULATED_MAX).get_children()) {
      for (const UTN_DAG_NODE speed_grade : bump.get_children()) {
        for (const UTN_DAG_NODE power_model : speed_grade.get_children()) {
          if (++questions > MAX_QUESTIONS) return 0;
          for (const UTN_MICRO_TNODES_ENUM corner : {UTN_MICRO_TNODES_TYPICAL, UTN_MICRO_TNODES_MAXIMUM}) {
            for (const bool es : {false, true}) {
              ask_twice([&] {
                return manager.get_leakage_scaler(device, die.key(), corner, bump.key(), power_model.key(),
                                                  speed_grade.key(), es);
              });
            }
          }
        }
      }
    }
  }
  return 0;
}
