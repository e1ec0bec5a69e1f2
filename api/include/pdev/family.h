/// @file
/// The question-level library: open a device database and a family, list what
/// the family holds, and ask every question the power-device manager answers,
/// by name.
///
///   pdev::Database database("/opt/pdev/share/pdev/devdb");
///   pdev::Family helix = database.family("helix");
///   const pdev::CategoryPath& path = helix.category("Z1801", "TOP_FABRIC", "RAMB36", {{"RAM_MODE", "TDP"}});
///   pdev::VidTable table = helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION", 0.0f);
///
/// Failures are exceptions (pdev/errors.h): InputError for a name the family
/// lacks, with the valid choices and the closest one; DataError for a broken
/// database, with the file, the key path and the library's text; UsageError
/// for a database used against its contract (closed, or whose keys clash
/// with another's). Nothing aborts.
///
/// Several databases per process. Each Database is a database of its own for
/// the tree-node store: two versions of a database, or one root opened again
/// after its files changed, can be open and asked at once, each answering
/// from its own files. What the process shares between them is key numbers
/// (one number per key name: their keys.json must agree) and category
/// numbers. The library's own process-wide root (utn_open_device_database),
/// which a program that drives PDEV_MANAGER itself uses, is neither read nor
/// changed by this library.
///
/// Internal errors. The library reports broken data through the message
/// library's handler; opening the first Database installs the standard
/// throwing handler (MSG_INTERNAL_ERROR::set_throwing_handler) unless the
/// program has installed one of its own, which must then throw
/// MSG_INTERNAL_ERROR_EXCEPTION or a type derived from it.
///
/// Thread safety. Database, Family and Tree are handles to shared state:
/// copies are cheap and share it. Every member function may be called on any
/// handle from any number of threads at once. Category questions (category,
/// molecule_categories) take no lock once their die model is parsed: they read
/// an immutable snapshot of the parsed die models, which a parse replaces
/// atomically; only the first question about a die model parses it, under
/// the library's mutex. All other questions are serialised process-wide on
/// one lock of this library.
///
/// Names. Every name is the member name the database uses ("Z1801",
/// "TOP_FABRIC", "SG_2"). A question without a `configuration` argument
/// asks the family's default configuration: the one its
/// micro/default_configuration.json names, else its only one (a family with
/// several that names none must have one named per question).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdev/errors.h"
#include "pdev/export.h"
#include "pdev/results.h"

namespace pdev {

namespace detail {
struct DatabaseState;
struct FamilyState;
struct TreeState;

}  // namespace detail

class Family;

/// One parsed die model of a family: category questions about one die,
/// answered without a lock and without looking the die up again (the fastest
/// way to ask many questions of one die). Immutable; it and every reference
/// it hands out stay valid while it or any handle of its family lives.
class PDEV_API_EXPORT DieModel {
 public:
  /// The die.
  const std::string& die() const;
  /// The model ID of its category data.
  const std::string& model_id() const;
  /// The topcells that list molecules, sorted.
  std::vector<std::string> topcells() const;
  /// The molecules of a topcell, sorted; none for a topcell it does not list.
  std::vector<std::string> molecules(const std::string& topcell) const;
  /// As Family::category, for this die.
  const CategoryPath& category(const std::string& topcell, const std::string& molecule,
                               const Attributes& attributes = {}) const;
  /// As Family::molecule_categories, for this die.
  MoleculeCategories molecule_categories(const std::string& topcell, const std::string& molecule) const;
  /// The same question by keys (Family::key): one find of the (topcell,
  /// molecule) pair, no name hashed. `attributes` gives the instance's
  /// values for an attribute-dependent molecule (others are ignored).
  /// InputError as the form by names.
  const CategoryPath& category(Key topcell, Key molecule, const KeyAttributes& attributes) const;
  /// The same for an instance without attribute values (a molecule that is
  /// not attribute dependent).
  const CategoryPath& category(Key topcell, Key molecule) const;
  /// Calls `visit` once for every question the die model answers: each
  /// molecule of each topcell, under each attribute combination that a
  /// lookup can choose, in no particular order. The question is valid during
  /// the call only. Makes no text per question; linear in the die model.
  void for_each_question(const std::function<void(const CategoryQuestion&)>& visit) const;

 private:
  friend class Family;
  DieModel(std::shared_ptr<const detail::FamilyState> family, const void* table);
  std::shared_ptr<const detail::FamilyState> m_family;
  const void* m_table;
};

/// A data tree handed in by the caller: a supply tree, or data that hold
/// molecule nodes for the Tj max choice. Immutable once read.
class PDEV_API_EXPORT Tree {
 public:
  /// Reads `path`. InputError (kind file) when it cannot be read or is not
  /// valid device-database JSON, with the line and column of the fault.
  static Tree from_file(const std::string& path);
  /// The same from text; `source` names it in errors.
  static Tree from_json(const std::string& text, const std::string& source = "<json text>");

  /// The file it was read from, or the `source` it was given.
  const std::string& source() const;
  /// The power-management rails under its SUPPLY_MAP, sorted; empty when it
  /// has none.
  std::vector<std::string> supply_rails() const;

  /// The child of the molecule node at `molecule_path` (member names from the
  /// top) chosen for the Tj max key `tjmax`: that child, else the molecule's
  /// DEFAULT child. InputError when the path leads nowhere or neither child
  /// exists.
  TjmaxChoice tjmax_child(const std::vector<std::string>& molecule_path, const std::string& tjmax) const;

 private:
  friend class Family;
  explicit Tree(std::shared_ptr<const detail::TreeState> state);
  std::shared_ptr<const detail::TreeState> m_state;
};

/// An open device database.
class PDEV_API_EXPORT Database {
 public:
  /// Opens the database in folder `root`, beside any other open database
  /// (another version of it, or the same root again). Its keys.json and
  /// hier_categories.json are read now; every other file when a question
  /// first needs it, and then kept while the Database or a Family of it
  /// lives, so a Database answers from its files as they were when it first
  /// read each one (open it again to see an edit). InputError (kind
  /// database) when it is not a folder; DataError when its keys.json or
  /// hier_categories.json is invalid; UsageError when a pin of its keys.json
  /// disagrees with a key number the process already holds (from another
  /// database's keys.json, or a name a data set read before was given):
  /// the message names the key and both files.
  explicit Database(const std::string& root);

  /// The root as an absolute path without symbolic links.
  const std::string& root() const;
  /// Ends the use of the database: from now on every question of it, of its
  /// families and of their die models throws UsageError (closing twice is
  /// fine). Its memory goes when the last Database and Family handle of it
  /// is gone. Thread-safe; a question running meanwhile answers or throws.
  void close() noexcept;
  /// Whether close() was called.
  bool closed() const noexcept;
  /// The families: folders of the root that hold a SOM data set, sorted.
  std::vector<std::string> families() const;
  /// Opens a family. InputError (kind family) when the database lacks it;
  /// DataError when its SOM or MOS data set cannot be read.
  Family family(const std::string& name) const;

 private:
  std::shared_ptr<detail::DatabaseState> m_state;
};

/// An open device family: lists what it holds and answers every question
/// of the power-device manager by name (see the file's notes on errors and
/// thread safety).
class PDEV_API_EXPORT Family {
 public:
  /// The family's name.
  const std::string& name() const;
  /// The root of the database the family belongs to.
  const std::string& database_root() const;
  /// The key of a name of the database (of the data read so far: a die
  /// model's topcells, molecules and attribute values once it is parsed).
  /// InputError when no data read so far has the name.
  Key key(const std::string& name) const;
  /// The name of a key.
  std::string name_of(Key key) const;

  // ---- What the family holds (sorted unless said otherwise) ----

  /// The model configurations.
  std::vector<std::string> configurations() const;
  /// The configuration questions without one ask: the one the family's
  /// default file names, else its only one; empty when it has several and
  /// names none. DataError when the default file is broken.
  std::string default_configuration() const;
  /// The dies of a model configuration.
  std::vector<std::string> dies(const std::string& configuration = "") const;
  /// The model types of a die (those its model configuration gives model IDs for).
  std::vector<std::string> model_types(const std::string& die, const std::string& configuration = "") const;
  /// The topcells of a die: those its model configuration names and those its
  /// category data list molecules for (parses the die model).
  std::vector<std::string> topcells(const std::string& die, const std::string& configuration = "") const;
  /// The molecules the die model lists for a topcell (parses the die model).
  std::vector<std::string> molecules(const std::string& die, const std::string& topcell,
                                     const std::string& configuration = "") const;
  /// The attributes of a molecule, each with the values its definitions use;
  /// empty for a molecule that is not attribute dependent.
  std::map<std::string, std::vector<std::string>> attributes(const std::string& die,
                                                             const std::string& topcell,
                                                             const std::string& molecule,
                                                             const std::string& configuration = "") const;
  /// The devices: those with VID, MOS or supply data.
  std::vector<std::string> devices() const;
  /// The speed grades of a device's VID and MOS data; of the whole family
  /// (VID, MOS and SOM data) when `device` is empty.
  std::vector<std::string> speed_grades(const std::string& device = "") const;
  /// The power models, likewise; of one speed grade when it is given.
  std::vector<std::string> power_models(const std::string& device = "",
                                        const std::string& speed_grade = "") const;
  /// The VID voltages as read (mV, ascending) of a device, speed grade and power model.
  std::vector<int> vid_voltages(const std::string& device, const std::string& speed_grade,
                                const std::string& power_model) const;
  /// The die bumps of a die's SOM data.
  std::vector<std::string> bumps(const std::string& die) const;
  /// The power-management rails of a device's supply tree
  /// (`<family>/supply/<device>_supply.json`).
  std::vector<std::string> supply_rails(const std::string& device) const;
  /// The package rails a device has MOS sigma factors for; of every device
  /// when `device` is empty.
  std::vector<std::string> package_rails(const std::string& device = "") const;

  // ---- Categories (no lock once the die model is parsed) ----

  /// The die model of a die, parsed on first demand. InputError for a die the
  /// configuration lacks; DataError when its category data do not parse.
  DieModel die_model(const std::string& die, const std::string& configuration = "") const;

  /// The category path that applies to a molecule of a topcell on a die for
  /// the instance's attribute values (only those the molecule's definitions
  /// use are read; others are ignored). The reference stays valid while any
  /// handle of the family lives. InputError for a name the die model lacks
  /// or attribute values no definition matches; DataError when the die model
  /// does not parse.
  const CategoryPath& category(const std::string& die, const std::string& topcell,
                               const std::string& molecule, const Attributes& attributes = {},
                               const std::string& configuration = "") const;
  /// Every definition of a molecule, and the set of its innermost categories.
  MoleculeCategories molecule_categories(const std::string& die, const std::string& topcell,
                                         const std::string& molecule,
                                         const std::string& configuration = "") const;
  /// The category hierarchy of a die model, with its molecules. DataError
  /// when the die model does not parse, or when its hierarchy is deeper than
  /// max_category_tree_depth (pdev/results.h).
  CategoryTree category_tree(const std::string& die, const std::string& configuration = "") const;

  // ---- Model configuration ----

  /// The model ID of a model type of a die ("CATEGORY_MODEL_TYPE": the model
  /// ID of its category data).
  std::string model_id(const std::string& die, const std::string& model_type = "CATEGORY_MODEL_TYPE",
                       const std::string& configuration = "") const;
  /// Every model type of a die with its model ID.
  std::map<std::string, std::string> model_ids(const std::string& die,
                                               const std::string& configuration = "") const;
  /// The static, dynamic and supply-map model names of a topcell of a die.
  ModelNames model_names(const std::string& die, const std::string& topcell,
                         const std::string& configuration = "") const;

  // ---- VID ----

  /// The VID voltages of a device, speed grade and power model after the ITD
  /// boost at `temperature_c`, with their scalers; the default voltage is the
  /// one whose static scaler is exactly 1.0.
  VidTable vid_table(const std::string& device, const std::string& speed_grade,
                     const std::string& power_model, float temperature_c = 25.0f) const;
  /// VIDsolved and the VID and MOS power savings for a design's power
  /// figures, which must give static power at every VID voltage after ITD
  /// boost (dynamic power where there is any; with VID off, one set of static
  /// power). InputError for figures that do not fit the table, naming the
  /// voltages needed (and the member's place in the file, for figures read
  /// with read_power_figures).
  Savings savings(const std::string& device, const std::string& speed_grade, const std::string& power_model,
                  float temperature_c, const PowerFigures& figures, bool restricted = false) const;

  // ---- SOM and MOS ----

  /// The SOM scalers of a die bump; `device` names the product (for its
  /// product factor); `es` applies the correlated MAX ES scaler.
  SomScalers som_scalers(const std::string& die, const std::string& bump, const std::string& speed_grade,
                         const std::string& power_model, const std::string& device = "",
                         bool es = false) const;
  /// Whether MOS applies to a device (a restricted device needs a non-zero
  /// enable value).
  bool mos_available(const std::string& device, bool restricted = false) const;
  /// The MOS availability and factors of a device: the sigma factor of each
  /// of `package_rails` (empty: every rail the device has one for) and the
  /// correlation factor for `vid_voltage_mv` (none: the DEFAULT factor).
  MosFactors mos_factors(const std::string& device, const std::string& speed_grade,
                         const std::string& power_model, std::optional<int> vid_voltage_mv = std::nullopt,
                         const std::vector<std::string>& package_rails = {}, bool restricted = false) const;
  /// The reliability lifespan the estimate assumes.
  static Lifespan reliability_lifespan();

  // ---- Rails ----

  /// The die rail and regulator behind a power-management rail of a device's
  /// supply tree, and whether the rail is instance based. An instance-based
  /// rail needs `route`: InputError naming the instances where it is missing
  /// or leads nowhere, or when it gives both a path and first_branch.
  RailAnswer rail(const std::string& device, const std::string& rail, const InstanceRoute& route = {}) const;
  /// The same for a supply tree handed in by the caller (its faults are
  /// InputErrors, not DataErrors).
  RailAnswer rail(const Tree& supply_tree, const std::string& rail, const InstanceRoute& route = {}) const;

 private:
  friend class Database;
  explicit Family(std::shared_ptr<detail::FamilyState> state);
  std::shared_ptr<detail::FamilyState> m_state;
};

/// The junction temperatures the VID questions take, in degrees C: from
/// absolute zero to a bound above any device's operating range. Others are
/// an InputError.
constexpr float min_temperature_c = -273.15f;
constexpr float max_temperature_c = 1000.0f;  ///< see min_temperature_c

/// The steps of a path written as the tool takes it, "A/B/C" (an instance
/// path of a rail's route, a molecule path of a tree): the text between the
/// slashes, empty steps skipped.
PDEV_API_EXPORT std::vector<std::string> path_steps(const std::string& text);

/// Reads a design's power figures from a JSON file:
///
///   {"unrealistic_total_thermal_power_w": 60.0, "vid_enabled": true, "fixed_vid_voltage_mv": 853,
///    "static_power_w": {"805": {"VCCINT": 10.0}, ...}, "dynamic_power_w": {"805": {"VCCINT": 20.0}, ...}}
///
/// unrealistic_total_thermal_power_w and static_power_w are required. Every
/// fault is an InputError with the file, line, column and key path.
PDEV_API_EXPORT PowerFigures read_power_figures(const std::string& path);
/// The same from text; `source` names it in errors.
PDEV_API_EXPORT PowerFigures parse_power_figures(const std::string& text, const std::string& source);

}  // namespace pdev
