// `pdev check`: validates a family of a device database and proves, by
// asking the library every question the data support, that a family it
// passes answers them all.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/pdev/check/finding.h"

namespace pdev_check {

struct CHECK_OPTIONS {
  std::string database;  // the database root, as the user gave it (findings name files under it)
  std::string family;
};

// One file the check read, and whether it has the shape of its kind.
struct FILE_VERDICT {
  std::string file;  // from the database root
  std::string kind;  // the id of its kind ("som"), "" for a file of no known kind
  bool shape_sound = false;
};

struct CHECK_RESULT {
  std::string database;  // as given
  std::string family;
  std::vector<FINDING> findings;  // grouped by file, in line order
  std::size_t errors = 0;
  std::size_t warnings = 0;
  std::vector<FILE_VERDICT> files;  // every file checked, in path order (the root files first)
  bool swept = false;               // the library was asked every question
  std::size_t questions = 0;        // questions asked
};

// Checks family `options.family` of the database at `options.database`: the
// shape of every file, the rules within and across files, then (when no
// error was found) every question of the sweep (sweep.h). Requires an
// existing folder <database>/<family>. Opens the database for the library,
// as utn_open_device_database does; faults of keys.json and
// hier_categories.json are findings. Internal errors of the library raise
// exceptions while it runs; the previous handler is restored.
// `progress`, when given, is called with what the check does now ("asking
// every question of die model 3 of 50 (Z3)"), for progress on a terminal.
CHECK_RESULT run_check(const CHECK_OPTIONS& options,
                       const std::function<void(const std::string&)>& progress = {});

}  // namespace pdev_check
