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
#include "power/interfaces/utn_load.h"

namespace pdev::detail {

// A member of a data file, by its key path ("SOM/Z1801"; empty for the
// whole file). Its line and column are looked up only when an error names it.
struct PLACE {
  PLACE(std::string file_, std::string key_path_ = "")
      : file(std::move(file_)), key_path(std::move(key_path_)) {}
  std::string file;
  std::string key_path;
};

// The file, line, column and key path of `key_path` in a loaded tree: the
// position of the deepest member of the path the tree has (for a member
// that is missing, the one it is missing from).
Location position_in(const UTN_MICRO_TNODES_DAG& tree, const UTN_ORIGINS& origins, const std::string& file,
                     const std::string& key_path);
// The same for a data file, read again to find the position.
Location locate(const PLACE& place);

// A DataError at `place`, with its line and column.
DataError data_error(const PLACE& place, const std::string& reason, const std::string& library_text = "");

// A DataError when the data file `file` of the open database cannot be read
// ("<what> cannot be read: <cause>", at the fault's line and column; a file
// that leads out of the database root is one); none when it reads.
std::optional<DataError> unreadable(const std::string& file, const std::string& what);

// Whether anything is at `path`, by the store's rule: only "no such file"
// is absence. Anything else (a file, a folder, a FIFO, a link loop, a path
// that cannot be searched) is there, and reading it reports the fault.
bool present(const std::string& path);

// The names of the entries of `folder` that are present (a link to nothing
// is left out), sorted; none when the folder does not exist. A DataError
// naming the folder ("<what> cannot be listed: <cause>") when it exists but
// cannot be listed: a listing fault is never an empty folder.
std::vector<std::string> folder_entries(const std::string& folder, const std::string& what);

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

// Runs `call`, which asks the library. An internal error it reports, or a
// standard exception it lets through, becomes a DataError at `place` with
// `reason` and the library's text.
// `reason`, followed by what stops the library in the reader's words when
// `library_text` is one of its conditions that has words
// (api/library_conditions.h).
std::string with_cause(const std::string& reason, const std::string& library_text);

template <class CALL>
auto ask_library(const PLACE& place, const std::string& reason, CALL&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    throw data_error(place, with_cause(reason, error.text()), error.text());
  } catch (const Error&) {
    throw;
  } catch (const std::logic_error& error) {
    throw data_error(place, reason, error.what());
  }
}

}  // namespace pdev::detail
