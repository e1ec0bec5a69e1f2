/*
 * Matches a data error to the check's finding that lies closest to it. The error's file, taken
 * relative to the database root, picks the family; the check then runs on that family and its
 * errors are ranked against the error's file and key path. Nothing is kept between calls, so each
 * one that gets a valid family name runs the check again.
 */
#include "tools/pdev/data_fault_finding.h"

#include <filesystem>
#include <new>
#include <string_view>

#include "power/interfaces/utn_load.h"
#include "tools/pdev/check/check.h"

namespace {

namespace fs = std::filesystem;

// `path` relative to `root`, '/' separated; empty when it does not lie below it.
std::string below_root(const std::string& path, const std::string& root) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return "";
  // Normalised as text only, while the root is resolved on disk: a path spelled through a symlink
  // to the root does not match.
  const fs::path file = fs::path(path).lexically_normal();
  const fs::path relative = file.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return "";
  return relative.generic_string();
}

// Whether key path `outer` is `inner` or one of its ancestors.
bool encloses(std::string_view outer, std::string_view inner) {
  // An empty path encloses nothing, so a finding without a key path cannot count as an ancestor of
  // every key.
  if (outer.empty() || outer.size() > inner.size() || inner.compare(0, outer.size(), outer) != 0)
    return false;
  // The next character must be a separator: "a/b" encloses "a/b/c" but not "a/bc".
  return outer.size() == inner.size() || inner[outer.size()] == '/';
}

}  // namespace

std::optional<DataFaultFinding> data_fault_finding(const std::string& database, const std::string& family,
                                                   const pdev::Location& where) {
  const std::string file = below_root(where.file, database);
  std::string checked_family = family;
  if (const std::size_t slash = file.find('/'); slash != std::string::npos)
    checked_family = file.substr(0, slash);
  if (!utn_is_valid_data_name(checked_family)) return std::nullopt;
  pdev_check::CHECK_RESULT result;
  try {
    result = pdev_check::run_check({database, checked_family});
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The question's own error stands: a check that cannot run adds nothing.
    return std::nullopt;
  }
  const pdev_check::FINDING* best = nullptr;
  int best_rank = 0;
  for (const pdev_check::FINDING& finding : result.findings) {
    if (finding.severity != pdev_check::SEVERITY::ERROR) continue;
    const bool same_file = !file.empty() && finding.file == file;
    const int rank =
        same_file && (encloses(finding.path, where.key_path) || encloses(where.key_path, finding.path)) ? 3
        : same_file                                                                                     ? 2
                                                                                                        : 1;
    // Strictly greater, so the first finding of equal rank stays.
    if (rank > best_rank) {
      best = &finding;
      best_rank = rank;
    }
  }
  if (best == nullptr) return std::nullopt;
  return DataFaultFinding{result.database, checked_family, *best};
}
