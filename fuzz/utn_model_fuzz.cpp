// The bytes as a model configuration, read by the micro-tnode loader and
// asked for through the manager's model questions: for every die and
// topcell the file names, the model ID of the die and the model names of
// the topcell. Each question answers what the file says, or stops with an
// internal-error report; a file the store refuses stops every question.
// Nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_family.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_manager.h"

namespace {

// At most this many dies and topcells of an input are asked about.
constexpr std::size_t MAX_QUESTIONS = 32;

FUZZ_FAMILY& state() {
  return fuzz_family([](FUZZ_DATABASE& database) { database.write("fam/micro/model/cfg.json", "{}"); });
}

// The text of `node`, or "" and false when it is no text leaf.
bool text_of(UTN_DAG_NODE node, std::string* text) {
  if (!node || !node.get_stored_value().holds_string()) return false;
  *text = node.get_stored_value().get_string();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FUZZ_FAMILY& s = state();
  s.database.write("fam/micro/model/cfg.json", data, size);
  // The same bytes as the store reads them: the expected answers.
  const std::unique_ptr<UTN_MICRO_TNODES_DAG> expected = fuzz_tree(data, size);
  PDEV_MANAGER manager("fam");
  if (!expected) {
    try {
      manager.load_model_configuration("cfg");
      FUZZ_CHECK(false);  // a refused file has no data
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
    }
    return 0;
  }
  std::size_t questions = 0;
  for (const UTN_DAG_NODE die : expected->get_root().get_children()) {
    for (const UTN_DAG_NODE topcell : die.get_children()) {
      if (++questions > MAX_QUESTIONS) return 0;
      std::string static_model = "-", dynamic_model = "-", supply_map = "-";
      std::string want_static, want_dynamic, want_supply;
      const bool answerable = text_of(topcell.get_child(UTN_MICRO_TNODES_STATIC_MODEL), &want_static) &&
                              text_of(topcell.get_child(UTN_MICRO_TNODES_DYNAMIC_MODEL), &want_dynamic) &&
                              text_of(topcell.get_child(UTN_MICRO_TNODES_SUPPLY_MAP), &want_supply);
      try {
        manager.retrieve_model_name_for_topcell("cfg", die.key(), topcell.key(), static_model, dynamic_model,
                                                supply_map);
        FUZZ_CHECK(answerable);
        FUZZ_CHECK(static_model == want_static && dynamic_model == want_dynamic && supply_map == want_supply);
      } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
        // A stop assigns nothing.
        FUZZ_CHECK(static_model == "-" && dynamic_model == "-" && supply_map == "-");
      }
    }
    std::string want_id;
    const bool has_id =
        text_of(die.get_child(die.key()).get_child(UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE), &want_id);
    try {
      const std::string id =
          manager.get_model_id_for_die(die.key(), UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, "cfg");
      FUZZ_CHECK(has_id && id == want_id);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION&) {
    }
  }
  return 0;
}
