/// @file
/// What changed between two versions of a family: the answers they give,
/// not the text of their files.
///
///   pdev::Database old_db("devdb-1.0"), new_db("devdb-1.1");
///   pdev::FamilyDiff diff = pdev::diff(old_db.family("helix"), new_db.family("helix"));
///   for (const pdev::DiffChange& change : diff.changes) ...
///
/// The comparison walks both families together: what each holds (its
/// configurations, dies, topcells, molecules, attribute values, devices,
/// speed grades, power models, bumps and supply rails) is compared as lists,
/// and each question about an item both hold is asked once of each family.
/// An item only one side holds is one change, added or removed: what lies
/// under it (the molecules and SOM data of a new die, the VID tables of a
/// new device) is not listed again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pdev/export.h"
#include "pdev/family.h"

namespace pdev {

/// Whether an item or answer is new, gone, or different.
enum class DiffKind {
  added,    ///< only the new family has it
  removed,  ///< only the old family has it
  changed,  ///< both have it, with different answers
};

/// What a change is about: an item a family holds, or the answer to a
/// question. Changes are ordered by subject in this order.
enum class DiffSubject {
  configuration,          ///< a model configuration; key: configuration
  default_configuration,  ///< the configuration questions without one ask; key: none
  die,                    ///< key: configuration, die
  topcell,                ///< key: configuration, die, topcell
  molecule,               ///< key: configuration, die, topcell, molecule
  attribute_value,        ///< key: configuration, die, topcell, molecule, "ATTRIBUTE=VALUE"
  device,                 ///< key: device
  speed_grade,            ///< of a device's VID and MOS data; key: device, speed grade
  power_model,            ///< key: device, speed grade, power model
  bump,                   ///< a die bump of the SOM data; key: die, bump
  rail,                   ///< a power-management rail of a supply tree; key: device, rail
  category_path,  ///< key: configuration, die, topcell, molecule[, "A=V,B=W" of an attribute combination]
  model_id,       ///< key: configuration, die, model type
  model_names,    ///< key: configuration, die, topcell
  vid_table,      ///< after ITD boost at the diff's temperature; key: device, speed grade, power model
  som_scalers,    ///< without and with ES; key: die, bump, speed grade, power model
  mos_factors,    ///< availability, sigma and correlation factors; key: device, speed grade, power model
  rail_answer,    ///< the die rail and regulator by first branches; key: device, rail
};

/// The words people read for `kind`: "added", "removed", "changed".
PDEV_API_EXPORT const char* to_string(DiffKind kind);
/// The words people read for `subject`: "category path", "VID table", ...
PDEV_API_EXPORT const char* to_string(DiffSubject subject);
/// The same in the plural: "category paths", "VID tables", ...
PDEV_API_EXPORT const char* to_plural(DiffSubject subject);
/// The enumerator's name, for programs: "category_path", "vid_table", ...
PDEV_API_EXPORT const char* to_identifier(DiffSubject subject);

/// How to compare.
struct DiffOptions {
  /// Floats (scalers, factors) count as equal when they differ by at most
  /// this fraction of the larger magnitude; 0 asks for exact equality.
  double tolerance = 0.0;
  /// The junction temperature of the VID tables, degrees C.
  float temperature_c = 25.0f;
};

/// One difference. An item (a die, a device) has no text; an answer has the
/// text of each side it exists on, and the floats of that text in order.
struct DiffChange {
  DiffKind kind = DiffKind::changed;                 ///< added, removed or changed
  DiffSubject subject = DiffSubject::configuration;  ///< what it is about
  std::vector<std::string> key;                      ///< the names that place it (see DiffSubject)
  /// The attribute combination of a category path, or the attribute and
  /// value of an attribute value, that the key's last name gives in words;
  /// empty for other subjects and for a plain molecule's path.
  Attributes attributes;
  std::string before;                 ///< the old answer in words; empty when added, or for an item
  std::string after;                  ///< the new answer in words; empty when removed, or for an item
  std::vector<double> before_values;  ///< the floats of `before`, in the order the text gives them
  std::vector<double> after_values;   ///< the floats of `after`, likewise
  /// For a changed answer whose texts differ in their floats only: the
  /// largest relative change (after - before) / before of its scalers or
  /// factors, signed, over those whose old value is not 0; none otherwise.
  std::optional<double> largest_relative_change;
};

/// The differences between two families.
struct FamilyDiff {
  std::string old_root;             ///< the old family's database root
  std::string new_root;             ///< the new family's database root
  std::string old_family;           ///< the old family's name
  std::string new_family;           ///< the new family's name
  DiffOptions options;              ///< as compared
  std::vector<DiffChange> changes;  ///< by subject, then key (names compared as bytes)
  /// The comparison's questions, each asked once of each side, lists
  /// included (one may ask the family several things: SOM scalers without
  /// and with ES).
  std::size_t questions = 0;
  /// Whether the families give the same answers.
  bool equal() const noexcept { return changes.empty(); }
};

/// InputError (kind value) for options that diff refuses: a tolerance that
/// is negative, infinite or not a number, or a temperature the VID
/// questions refuse.
PDEV_API_EXPORT void require_valid(const DiffOptions& options);

/// Compares the answers of `old_family` with those of `new_family` (two
/// versions of one family, usually in two open databases). InputError for
/// options require_valid refuses; a DataError of either family stops the
/// comparison and is thrown as it is.
PDEV_API_EXPORT FamilyDiff diff(const Family& old_family, const Family& new_family,
                                const DiffOptions& options = {});

}  // namespace pdev
