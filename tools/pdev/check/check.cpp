/*
 * Checks the database files of one device family and gathers what it finds, with counts and source
 * lines, in a CHECK_RESULT. run_check opens the database in the library, loads the files,
 * validates their shape, builds one family model and runs the rule checks on it, all adding to the
 * same findings. A failure to open does not end the check, but it rules out the last two steps,
 * which question the library itself and run only while there are no errors. The order of the steps
 * matters, since later ones read what earlier ones stored in the files and findings.
 */
#include "tools/pdev/check/check.h"

#include <filesystem>
#include <optional>

#include "power/interfaces/utn_load.h"
#include "tools/pdev/check/database_files.h"
#include "tools/pdev/check/did_you_mean.h"
#include "tools/pdev/check/family_model.h"
#include "tools/pdev/check/family_rules.h"
#include "tools/pdev/check/shape_validator.h"
#include "tools/pdev/check/sweep.h"

namespace pdev_check {
namespace fs = std::filesystem;

namespace {

// The JSON files directly in `folder` of the database.
std::vector<std::string> json_files_in(const std::string& root, const std::string& folder) {
  // For suggestions only: a folder that cannot be listed suggests nothing.
  std::vector<std::string> names;
  // error is filled in but not looked at, as the list serves suggestions only.
  std::vector<UTN_FOLDER_ENTRY> entries;
  UTN_LOAD_ERROR error;
  utn_list_folder((fs::path(root) / folder).string(), entries, error);
  for (const UTN_FOLDER_ENTRY& entry : entries)
    if (fs::path(entry.name).extension() == ".json") names.push_back(entry.name);
  return names;
}

// Files every family needs, and files of no known kind.
void check_files(const DATABASE_FILES& files, FINDINGS& findings) {
  const std::string& family = files.family();
  struct NEEDED {
    std::string relative;
    std::string what;
  };
  // Paths are relative to the database root. The category table lies in the root itself, the data
  // sets in the folder of the family.
  const std::vector<NEEDED> needed = {
      {"hier_categories.json", "hier_categories.json (the category table)"},
      {family + "/ddb_" + family + "_som_pwr.json",
       "SOM data set " + family + "/ddb_" + family + "_som_pwr.json"},
      {family + "/ddb_" + family + "_mos_pwr.json",
       "MOS data set " + family + "/ddb_" + family + "_mos_pwr.json"},
  };
  for (const NEEDED& file : needed) {
    // Only "no such file" is missing: anything else in its place (a folder, a
    // link loop) is a file that cannot be read, which the load reported.
    if (files.exists(file.relative)) continue;
    // For "hier_categories.json" the parent path is empty, which stands for the root: the finding
    // is placed there, and suggestions come from the files beside it.
    const fs::path path(file.relative);
    const std::string folder = path.parent_path().generic_string();
    findings
        .add("file.missing", PLACE{folder.empty() ? "" : folder, 0, 0, ""}, {{"what", file.what}},
             file.relative, "no such file")
        .did_you_mean = did_you_mean(path.filename().string(), json_files_in(files.root(), folder));
  }
  // The name of a model configuration is free, so there is no single file to look for and no
  // similar name to suggest; one of any name is enough.
  if (files.of_kind("model").empty()) {
    findings.add("file.missing", PLACE{family + "/micro/model", 0, 0, ""},
                 {{"what", "model configuration (" + family + "/micro/model/<name>.json)"}},
                 family + "/micro/model/<name>.json", "none");
  }
  // Candidates for a misspelt name. The vid data set is among them, although it is not in the
  // needed list above.
  const std::vector<std::string> data_sets = {"ddb_" + family + "_som_pwr.json",
                                              "ddb_" + family + "_mos_pwr.json",
                                              "ddb_" + family + "_vid_pwr.json"};
  for (const auto& file : files.files()) {
    if (file->kind != nullptr) continue;
    FINDING& finding = findings.add("file.unknown", file->place_of_file(), {{"file", file->relative}},
                                    "a file kind of docs/data-format.md", file->relative);
    // Data sets lie directly in the family folder, so a suggestion is made only for an unknown
    // file there.
    if (fs::path(file->relative).parent_path() == family)
      finding.did_you_mean = did_you_mean(fs::path(file->relative).filename().string(), data_sets);
  }
}

// Compares the paths as text, without touching the disk. With the root /db, /db/fam/a.json becomes
// fam/a.json, while /other/x would become ../other/x and is returned unchanged.
std::string relative_to(const std::string& root, const std::string& path) {
  const std::string relative = fs::path(path).lexically_relative(root).generic_string();
  return relative.empty() || relative.rfind("..", 0) == 0 ? path : relative;
}

}  // namespace

CHECK_RESULT run_check(const CHECK_OPTIONS& options,
                       const std::function<void(const std::string&)>& progress) {
  std::error_code ec;
  // With the error code passed, canonical returns an empty path on failure instead of throwing.
  const std::string root = fs::canonical(options.database, ec).string();
  CHECK_RESULT result;
  // Named as every other command names it: the root without symbolic links.
  result.database = root.empty() ? options.database : root;
  result.family = options.family;

  // The database is opened first: a pin must meet its name before any load
  // gives the name a number of its own.
  FINDINGS findings;
  // Held back until the files are loaded and validated, because those steps may report the same
  // fault themselves.
  std::optional<UTN_LOAD_ERROR> open_error;
  bool opened = false;
  try {
    utn_open_device_database(root);
    opened = true;
  } catch (const UTN_LOAD_EXCEPTION& error) {
    open_error = error.error();
  } catch (const std::runtime_error& error) {
    findings.add("database.open", PLACE{}, {{"cause", error.what()}},
                 "keys.json and hier_categories.json the library accepts", error.what());
  }

  const auto say = [&](const std::string& what) {
    // progress may be empty, and calling an empty std::function throws.
    if (progress) progress(what);
  };
  DATABASE_FILES files(root, options.database, options.family);
  say("reading " + std::to_string(files.files().size()) + " files");
  files.load(findings);
  check_files(files, findings);
  for (const auto& file : files.files()) {
    // Only a file that was parsed has a tree to validate.
    if (file->tree) file->shape_sound = validate_shape(*file, findings);
  }
  if (open_error) {
    const std::string file = relative_to(root, open_error->path);
    // Adds the library's error only if the file has no finding yet, so that one fault is not
    // reported twice.
    if (!findings.has_in_file(file, "")) {
      findings.add("database.open", PLACE{file, open_error->line, open_error->column, ""},
                   {{"cause", open_error->cause}}, "keys.json and hier_categories.json the library accepts",
                   open_error->cause);
    }
  }

  say("checking the rules");
  const FAMILY_MODEL model = build_family_model(files);
  check_model_configurations(files, model, findings);
  check_default_configuration(files, findings);
  check_categories(model, findings);
  check_som(model, findings);
  check_mos(model, findings);
  check_vid(model, findings);
  check_supply_trees(model, findings);
  check_devices(files, model, findings);
  // The library is questioned only if it opened the database and the rules found no error;
  // warnings do not hold it back.
  if (opened && !findings.has_errors()) check_with_library(files, model, findings);
  // Asked again, because check_with_library may just have added errors, and the sweep would then
  // run on data already known to be wrong. swept stays unset in that case.
  if (opened && !findings.has_errors()) {
    say("asking the library every question of the family");
    result.questions = sweep_family(files, model, findings, progress);
    result.swept = true;
  }

  result.findings = findings.sorted(files.order());
  for (FINDING& finding : result.findings) {
    (finding.severity == SEVERITY::ERROR ? result.errors : result.warnings) += 1;
    // A line of 0 stands for a whole file or folder, which has no text to quote. The text is
    // copied into the finding, because files ends with this function and the result lives on.
    if (const LOADED_FILE* file = files.find(finding.file); file != nullptr && finding.line > 0)
      finding.source_line = std::string(file->line_text(finding.line));
  }
  for (const auto& file : files.files())
    result.files.push_back({file->relative, file->kind != nullptr ? file->kind->id : "", file->shape_sound});
  return result;
}

}  // namespace pdev_check
