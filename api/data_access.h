// Reading the database's trees by name, and turning what the library and the
// store report into the library's exceptions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdev/errors.h"
#include "power/interfaces/msg.h"
#include "power/interfaces/utn_dag.h"

namespace pdev::detail {

// The place `key_path` of data file `file`, its line and column unknown.
inline Location at_file(const std::string& file, const std::string& key_path = "") {
  return Location{file, 0, 0, key_path};
}

// The name of a key.
std::string name_of(UTN_MICRO_TNODES_ENUM key);
// The key named `name`; UTN_MICRO_TNODES_INVALID when no data set has it.
UTN_MICRO_TNODES_ENUM key_of(const std::string& name);
// The child of `node` named `name`, else null.
UTN_DAG_NODE child_named(UTN_DAG_NODE node, const std::string& name);
// The node reached by following `names` child by child, else null.
UTN_DAG_NODE follow(UTN_DAG_NODE node, const std::vector<std::string>& names);
// The names of the children of `node`, sorted; of those that are branches
// only when `branches_only`.
std::vector<std::string> child_names(UTN_DAG_NODE node, bool branches_only = false);
// The float of a float leaf, else nothing.
std::optional<float> float_leaf(UTN_DAG_NODE node);
// The shortest text that reads back as the same number.
std::string shortest(float value);
std::string shortest(double value);

// `names` joined with '/'.
std::string key_path(const std::vector<std::string>& names);
// Sorted and without repeats.
std::vector<std::string> sorted_unique(std::vector<std::string> names);
bool contains(const std::vector<std::string>& names, const std::string& name);

// Reads a whole file into `text`. On failure answers false with `fault`
// saying why (it does not exist, is a folder, cannot be read).
bool read_text_file(const std::string& path, std::string& text, std::string& fault);

// Why the data file `path` cannot be read, in the store's words (the file
// being missing included).
std::string load_fault(const std::string& path);

// Runs `call`, which asks the library. An internal error it reports, or a
// standard exception it lets through, becomes a DataError at `location`
// with `reason` and the library's text.
template <class CALL>
auto ask_library(const Location& location, const std::string& reason, CALL&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    throw DataError(location, reason, error.text());
  } catch (const Error&) {
    throw;
  } catch (const std::logic_error& error) {
    throw DataError(location, reason, error.what());
  }
}

}  // namespace pdev::detail
