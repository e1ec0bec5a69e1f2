// The files of one family of a device database, each loaded with the origins
// of its nodes so that findings can say where in the file they are.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "tools/pdev/check/finding.h"
#include "tools/pdev/check/shape.h"

namespace pdev_check {

// One file, loaded or not.
class LOADED_FILE {
 public:
  std::string relative;  // from the database root, '/' separated
  std::string path;      // as shown to the user
  const FILE_KIND* kind = nullptr;
  std::string text;                            // the file's bytes (empty when unreadable)
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;  // null when the file was refused
  UTN_ORIGINS origins;
  bool shape_sound = false;  // loaded, and of the shape of its kind

  UTN_DAG_NODE root() const { return tree ? tree->get_root() : UTN_DAG_NODE(); }

  // Where `node` is: at its member name (`at_value` false) or its value.
  PLACE place(UTN_DAG_NODE node, const std::string& key_path, bool at_value = false) const;
  // The place of the whole file (its first byte).
  PLACE place_of_file() const;
  // The text of line `line` (1-based), without its end of line.
  std::string_view line_text(int line) const;
  // The JSON type of a leaf as written: "number", "text", "boolean" (in a
  // file of a kind that allows booleans). Branches are "object".
  std::string written_type(UTN_DAG_NODE node) const;
  // Whether a number leaf is written without fraction or exponent.
  bool written_as_integer(UTN_DAG_NODE node) const;
  // The value of a leaf as written in the file ("1.0", "\"x\"").
  std::string written_value(UTN_DAG_NODE node) const;
};

// The name of a member (its key's name).
std::string name_of(UTN_DAG_NODE node);
// `parent` + "/" + `name`, or `name` at the top.
std::string join_key_path(const std::string& parent, const std::string& name);

// Every file of family `family` of the database at `root` (shown to the user
// as `shown_root`), and the two root files: loaded, each with its kind.
class DATABASE_FILES {
 public:
  DATABASE_FILES(const std::string& root, const std::string& shown_root, const std::string& family);

  // Loads every file; syntax and read faults, and folders that cannot be
  // listed, become findings.
  void load(FINDINGS& findings);

  const std::string& root() const { return m_root; }
  const std::string& family() const { return m_family; }
  const std::vector<std::unique_ptr<LOADED_FILE>>& files() const { return m_files; }
  // The files of kind `kind_id`, in path order.
  std::vector<const LOADED_FILE*> of_kind(const std::string& kind_id) const;
  // The file at `relative`, or null when the database has none.
  const LOADED_FILE* find(const std::string& relative) const;
  // Whether anything is at `relative` (loaded or not): only "no such file"
  // is absence; a folder, a FIFO or a link loop in a file's place is there,
  // and reading it reports the fault.
  bool exists(const std::string& relative) const;
  // The paths of the files in the order findings are grouped by.
  std::vector<std::string> order() const;

 private:
  // A folder of the family that could not be listed, and why.
  struct UNLISTABLE {
    std::string relative;
    std::string cause;
  };
  // Adds the .json files under `folder` (relative to the root) to `found`.
  void list_json_files(const std::string& folder, std::vector<std::string>& found);

  std::vector<UNLISTABLE> m_unlistable;
  std::string m_root;
  std::string m_shown_root;
  std::string m_family;
  std::vector<std::unique_ptr<LOADED_FILE>> m_files;
};

}  // namespace pdev_check
