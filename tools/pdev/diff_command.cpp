// pdev diff OLD NEW: what changed in the answers of a family between two
// versions of a database (pdev/diff.h).
//
// Exit codes, as diff and cmp have them: 0 the answers are the same, 1 they
// differ, 2 trouble: misuse of the command line, a name or folder that is
// not there, a database that does not check sound (its findings are shown
// and nothing is compared), or broken data met while comparing.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/pdev/check/check.h"
#include "tools/pdev/check/report.h"
#include "tools/pdev/cli_errors.h"
#include "tools/pdev/commands.h"
#include "tools/pdev/completion.h"
#include "tools/pdev/page_file.h"
#include "tools/pdev/report/diff_page.h"

namespace {

// Exit code 1 says that the answers differ; 0 and 2 are the tool's own.
constexpr int k_exit_different = 1;

struct DiffCommandOptions {
  std::string old_db;
  std::string new_db;
  double tolerance = 0.0;
  float temperature_c = 25.0f;
  std::string html;  // a file for the page of the diff; "" for none
};

// One side of the comparison and what the check found in it.
struct Side {
  const char* role;  // "old" or "new"
  std::string db;
  pdev_check::CHECK_RESULT check;
  bool sound = false;
};

std::string key_text(const std::vector<std::string>& key) { return joined(key, "/"); }

// The subject and key of a change in words: "category path of
// helix_production/Z1801/TOP_FABRIC/LUT6"; an item is named by its key alone.
std::string change_place(const pdev::DiffChange& change) {
  const std::string key = key_text(change.key);
  const bool item = change.before.empty() && change.after.empty();
  std::string text = pdev::to_string(change.subject);
  if (key.empty()) return text;
  return text + (item ? " " : " of ") + key;
}

void print_text(const pdev::FamilyDiff& diff) {
  if (diff.equal()) {
    std::cout << "same answers: family " << diff.new_family << " of " << diff.old_root << " and "
              << diff.new_root << " (" << diff.questions << " questions asked of each)\n";
    return;
  }
  std::size_t totals[3] = {0, 0, 0};
  for (std::size_t first = 0; first < diff.changes.size();) {
    const pdev::DiffSubject subject = diff.changes[first].subject;
    std::size_t last = first;
    std::size_t counts[3] = {0, 0, 0};
    while (last < diff.changes.size() && diff.changes[last].subject == subject)
      ++counts[static_cast<int>(diff.changes[last++].kind)];
    std::string line;
    for (pdev::DiffKind kind : {pdev::DiffKind::added, pdev::DiffKind::removed, pdev::DiffKind::changed}) {
      const std::size_t count = counts[static_cast<int>(kind)];
      totals[static_cast<int>(kind)] += count;
      if (count > 0) line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + pdev::to_string(kind);
    }
    std::cout << pdev::to_plural(subject) << ": " << line << '\n';
    for (; first < last; ++first) {
      const pdev::DiffChange& change = diff.changes[first];
      std::string text = change_place(change);
      if (change.kind == pdev::DiffKind::changed) {
        text += ": " + change.before + " -> " + change.after;
        if (change.largest_relative_change)
          text += " (largest change " + pdev_report::percent_change(*change.largest_relative_change) + ")";
      } else if (!change.before.empty() || !change.after.empty()) {
        text += ": " + (change.kind == pdev::DiffKind::added ? change.after : change.before);
      }
      std::printf("  %-8s %s\n", pdev::to_string(change.kind), text.c_str());
    }
  }
  std::cout << diff.changes.size() << " differences: " << totals[0] << " added, " << totals[1] << " removed, "
            << totals[2] << " changed\n";
}

nlohmann::ordered_json json_values(const std::vector<double>& values) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Each value is a float of the database, widened: written as that float.
  for (double value : values) list.push_back(json_float(static_cast<float>(value)));
  return list;
}

nlohmann::ordered_json json_side(const Side& side, const pdev_check::REPORT_OPTIONS& report) {
  nlohmann::ordered_json out{{"database", side.check.database},
                             {"sound", side.sound},
                             {"errors", side.check.errors},
                             {"warnings", side.check.warnings}};
  if (!side.sound) out["check"] = pdev_check::json_report(side.check, report);
  return out;
}

nlohmann::ordered_json json_output(const GLOBAL_OPTIONS& global, const DiffCommandOptions& options,
                                   const Side (&sides)[2], const pdev_check::REPORT_OPTIONS& report,
                                   const pdev::FamilyDiff* diff) {
  nlohmann::ordered_json out{{"family", global.family},
                             {"old", json_side(sides[0], report)},
                             {"new", json_side(sides[1], report)},
                             {"tolerance", options.tolerance},
                             {"temperature_c", json_float(options.temperature_c)}};
  if (!diff) {
    out["outcome"] = "not_compared";
    out["questions"] = 0;
    out["counts"] = {{"added", 0}, {"removed", 0}, {"changed", 0}};
    out["changes"] = nlohmann::ordered_json::array();
    return out;
  }
  out["outcome"] = diff->equal() ? "same" : "different";
  out["questions"] = diff->questions;
  std::size_t counts[3] = {0, 0, 0};
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const pdev::DiffChange& change : diff->changes) {
    ++counts[static_cast<int>(change.kind)];
    const bool item = change.before.empty() && change.after.empty();
    nlohmann::ordered_json entry{{"kind", pdev::to_string(change.kind)},
                                 {"subject", pdev::to_identifier(change.subject)},
                                 {"key", change.key}};
    entry["attributes"] = nlohmann::ordered_json::object();
    for (const auto& [attribute, value] : change.attributes) entry["attributes"][attribute] = value;
    entry["before"] = item || change.kind == pdev::DiffKind::added ? nlohmann::ordered_json()
                                                                   : nlohmann::ordered_json(change.before);
    entry["after"] = item || change.kind == pdev::DiffKind::removed ? nlohmann::ordered_json()
                                                                    : nlohmann::ordered_json(change.after);
    entry["before_values"] = json_values(change.before_values);
    entry["after_values"] = json_values(change.after_values);
    entry["largest_relative_change"] = change.largest_relative_change
                                           ? nlohmann::ordered_json(*change.largest_relative_change)
                                           : nlohmann::ordered_json();
    changes.push_back(entry);
  }
  out["counts"] = {{"added", counts[0]}, {"removed", counts[1]}, {"changed", counts[2]}};
  out["changes"] = changes;
  return out;
}

int run_diff(const GLOBAL_OPTIONS& global, const DiffCommandOptions& options) {
  const pdev::DiffOptions diff_options{options.tolerance, options.temperature_c};
  pdev::require_valid(diff_options);
  Side sides[2] = {{"old", options.old_db, {}, false}, {"new", options.new_db, {}, false}};
  for (const Side& side : sides) require_database_folders(side.db, global.family);
  // The check opens each database as the library's process-wide root in
  // turn; the Databases the comparison opens below are views of their own
  // and do not depend on it.
  const pdev_check::REPORT_OPTIONS report{false, false, 0};
  for (Side& side : sides) {
    side.check = pdev_check::run_check({side.db, global.family});
    side.sound = pdev_check::is_sound(side.check, report);
  }
  if (!sides[0].sound || !sides[1].sound) {
    if (global.json) {
      print_json(json_output(global, options, sides, report, nullptr));
    } else {
      for (const Side& side : sides) {
        if (side.sound) continue;
        std::cout << "the " << side.role << " database " << side.check.database
                  << " does not check sound:\n\n";
        pdev_check::print_text_report(std::cout, side.check, report);
      }
    }
    for (const Side& side : sides) {
      if (side.sound) continue;
      std::cerr << "pdev: the " << side.role << " database " << side.check.database
                << " does not check sound (pdev --db " << side.db << " check); nothing compared\n";
    }
    return k_exit_usage;
  }

  const pdev::Database old_database(options.old_db);
  const pdev::Database new_database(options.new_db);
  const pdev::FamilyDiff diff =
      pdev::diff(old_database.family(global.family), new_database.family(global.family), diff_options);
  // The page first: a page that cannot be written is trouble, whatever the answers.
  if (!options.html.empty()) write_page_file("diff", options.html, pdev_report::diff_page(diff));
  if (global.json) {
    print_json(json_output(global, options, sides, report, &diff));
  } else {
    print_text(diff);
  }
  return diff.equal() ? k_exit_ok : k_exit_different;
}

}  // namespace

COMMAND_RUNNER add_diff_command(CLI::App& app, const COMMAND_BUILD& build) {
  auto options = std::make_shared<DiffCommandOptions>();
  CLI::App* command = build.add(
      app, "diff",
      "Compare the answers of a family in two database folders OLD and NEW (exit code 0 same, 1 different, "
      "2 trouble; each must check sound)");
  if (!build.full(command)) return {};
  complete_as(command->add_option("OLD", options->old_db, "The old database folder")->required(),
              ValueKind::folder);
  complete_as(command->add_option("NEW", options->new_db, "The new database folder")->required(),
              ValueKind::folder);
  command
      ->add_option("--tolerance", options->tolerance,
                   "Relative tolerance of scalers and factors (default 0: exactly equal)")
      ->check(number_value("a relative tolerance"));
  command
      ->add_option("--temperature", options->temperature_c,
                   "Junction temperature of the VID tables, degrees C (default 25)")
      ->check(number_value("a temperature in degrees C"));
  complete_as(command->add_option("--html", options->html,
                                  "Also write the diff as one self-contained HTML page to this file"),
              ValueKind::file);
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    // Every fault is trouble here (exit code 2): exit code 1 says that the
    // answers differ. A broken data file is reported with the check's
    // finding of the database it lies in.
    GLOBAL_OPTIONS side = global;
    bool answered = false;
    const int code = run_reporting_errors(side, [&] {
      try {
        const int result = run_diff(global, *options);
        answered = true;
        return result;
      } catch (const pdev::DataError& error) {
        std::error_code ec;
        const std::string new_root = std::filesystem::canonical(options->new_db, ec).string() + "/";
        side.db = error.location().file.rfind(new_root, 0) == 0 ? options->new_db : options->old_db;
        throw;
      }
    });
    return answered ? code : k_exit_usage;
  };
}
