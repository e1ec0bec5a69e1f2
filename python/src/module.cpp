// The extension module pdev._pdev: Database, Family, DieModel and Tree of the
// question-level library, and its free functions. pdev/__init__.py
// re-exports it beside the results and exceptions it builds.
//
// Every call into the library releases the GIL: the library may be called
// from any number of threads at once (pdev/family.h), so other Python
// threads run while it reads files, parses a die model or answers.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "python/src/conversions.h"
#include "python/src/exceptions.h"

namespace py = pybind11;

namespace {

using pdev::Database;
using pdev::DieModel;
using pdev::Family;
using pdev::Tree;
using pdev_python::PATH;

// Runs `call` with the GIL released, the one place that does: every call
// into the library goes through it. The result is converted to Python by
// the caller, once the GIL is held again.
template <class CALL>
decltype(auto) without_gil(CALL&& call) {
  py::gil_scoped_release release;
  return call();
}

// `method` as a function of the handle and its arguments that runs without the GIL.
template <class R, class C, class... ARGS>
auto released(R (C::*method)(ARGS...) const) {
  return [method](const C& self, ARGS... args) -> R {
    return without_gil([&]() -> R { return (self.*method)(std::forward<ARGS>(args)...); });
  };
}

// The same for a function.
template <class R, class... ARGS>
auto released(R (*function)(ARGS...)) {
  return [function](ARGS... args) -> R {
    return without_gil([&]() -> R { return function(std::forward<ARGS>(args)...); });
  };
}

// A class of the module, shown as pdev.<name> (in signatures too): pdev is
// where callers find it, not pdev._pdev.
template <class T>
py::class_<T> public_class(py::module_& module, const char* name, const char* doc) {
  py::class_<T> cls(module, name, doc);
  cls.attr("__module__") = "pdev";
  return cls;
}

pdev::RailAnswer rail_answer(const Family& family, const std::string& device, const Tree* supply_tree,
                             const std::string& rail, const std::vector<std::string>& path,
                             bool first_branch) {
  const pdev::InstanceRoute route{path, first_branch};
  return without_gil([&] {
    return supply_tree ? family.rail(*supply_tree, rail, route) : family.rail(device, rail, route);
  });
}

void bind_database(py::class_<Database>& database) {
  database
      .def(py::init([](const PATH& root) { return without_gil([&] { return Database(root.text); }); }),
           py::arg("root"),
           "Opens the database in folder `root`.\n\n"
           "InputError (kind DATABASE) when it is not a folder; DataError when its keys.json\n"
           "or hier_categories.json is invalid; UsageError when another root is open.")
      .def_property_readonly("root", released(&Database::root),
                             "The root folder, as an absolute path without symbolic links.")
      .def("families", released(&Database::families),
           "The families: folders of the root that hold a SOM data set, sorted.")
      .def("family", released(&Database::family), py::arg("name"),
           "Opens the family `name`.\n\n"
           "InputError (kind FAMILY) when the database lacks it; DataError when its SOM or\n"
           "MOS data set cannot be read.")
      .def("__repr__", [](const Database& database) { return "<pdev.Database " + database.root() + ">"; });
}

void bind_tree(py::class_<Tree>& tree) {
  tree.def_static(
          "from_file", [](const PATH& path) { return released(&Tree::from_file)(path.text); },
          py::arg("path"),
          "Reads the tree in file `path`.\n\n"
          "InputError (kind FILE) when it cannot be read or is not valid device-database\n"
          "JSON, with the line and column of the fault.")
      .def_static("from_json", released(&Tree::from_json), py::arg("text"), py::arg("source") = "<json text>",
                  "Reads a tree from JSON text; `source` names it in errors.")
      .def_property_readonly("source", released(&Tree::source), "The file it was read from, or its `source`.")
      .def("supply_rails", released(&Tree::supply_rails),
           "The power-management rails under its SUPPLY_MAP, sorted; empty when it has none.")
      .def("tjmax_child", released(&Tree::tjmax_child), py::arg("molecule_path"), py::arg("tjmax"),
           "The child of the molecule node at `molecule_path` (member names from the top)\n"
           "chosen for the Tj max key `tjmax`: that child, else the molecule's DEFAULT child\n"
           "(a TjmaxChoice).\n\n"
           "InputError when the path leads nowhere or neither child exists.")
      .def("__repr__", [](const Tree& tree) { return "<pdev.Tree " + tree.source() + ">"; });
}

void bind_die_model(py::class_<DieModel>& die_model) {
  die_model.def_property_readonly("die", released(&DieModel::die), "The die.")
      .def_property_readonly("model_id", released(&DieModel::model_id), "The model ID of its category data.")
      .def("topcells", released(&DieModel::topcells), "The topcells that list molecules, sorted.")
      .def("molecules", released(&DieModel::molecules), py::arg("topcell"),
           "The molecules of a topcell, sorted; none for a topcell it does not list.")
      .def("category",
           released(static_cast<const pdev::CategoryPath& (
                        DieModel::*)(const std::string&, const std::string&, const pdev::Attributes&) const>(
               &DieModel::category)),
           py::arg("topcell"), py::arg("molecule"), py::arg("attributes") = pdev::Attributes{},
           "As Family.category, for this die.")
      .def(
          "category",
          [](const DieModel& self, pdev::Key topcell, pdev::Key molecule,
             const pdev::KeyAttributes& attributes) -> const pdev::CategoryPath& {
            return without_gil([&]() -> const pdev::CategoryPath& {
              return attributes.empty() ? self.category(topcell, molecule)
                                        : self.category(topcell, molecule, attributes);
            });
          },
          py::arg("topcell"), py::arg("molecule"), py::arg("attributes") = pdev::KeyAttributes{},
          "The same question by keys (Family.key): no name is hashed. `attributes` gives\n"
          "the instance's values for an attribute-dependent molecule as (attribute key,\n"
          "value key) pairs (others are ignored). InputError as the form by names.")
      .def("molecule_categories", released(&DieModel::molecule_categories), py::arg("topcell"),
           py::arg("molecule"), "As Family.molecule_categories, for this die.")
      .def("__repr__",
           [](const DieModel& self) { return "<pdev.DieModel " + self.die() + "/" + self.model_id() + ">"; });
}

void bind_family(py::class_<Family>& family) {
  family.def_property_readonly("name", released(&Family::name), "The family's name.")
      .def_property_readonly("database_root", released(&Family::database_root),
                             "The root of the database the family belongs to.")
      .def("key", released(&Family::key), py::arg("name"),
           "The key (an int) by which the open database knows a name, for the questions by\n"
           "keys (DieModel.category). Only names of the data read so far have one (a die\n"
           "model's topcells, molecules and attribute values once it is parsed); InputError\n"
           "for any other.")
      .def("name_of", released(&Family::name_of), py::arg("key"), "The name of a key.")
      .def("__repr__", [](const Family& self) { return "<pdev.Family " + self.name() + ">"; });

  // What the family holds.
  family.def("configurations", released(&Family::configurations), "The model configurations.")
      .def(
          "default_configuration",
          [](const Family& self) -> std::optional<std::string> {
            std::string name = without_gil([&] { return self.default_configuration(); });
            if (name.empty()) return std::nullopt;
            return name;
          },
          "The configuration questions without one ask: the one the family's\n"
          "micro/default_configuration.json names, else its only one; None when it has\n"
          "several and names none. DataError when the default file is broken.")
      .def("dies", released(&Family::dies), py::arg("configuration") = "",
           "The dies of a model configuration.")
      .def("model_types", released(&Family::model_types), py::arg("die"), py::arg("configuration") = "",
           "The model types of a die (those its model configuration gives model IDs for).")
      .def("topcells", released(&Family::topcells), py::arg("die"), py::arg("configuration") = "",
           "The topcells of a die: those its model configuration names and those its\n"
           "category data list molecules for (parses the die model).")
      .def("molecules", released(&Family::molecules), py::arg("die"), py::arg("topcell"),
           py::arg("configuration") = "",
           "The molecules the die model lists for a topcell (parses the die model).")
      .def("attributes", released(&Family::attributes), py::arg("die"), py::arg("topcell"),
           py::arg("molecule"), py::arg("configuration") = "",
           "The attributes of a molecule, each with the values its definitions use; empty\n"
           "for a molecule that is not attribute dependent.")
      .def("devices", released(&Family::devices), "The devices: those with VID, MOS or supply data.")
      .def("speed_grades", released(&Family::speed_grades), py::arg("device") = "",
           "The speed grades of a device's VID and MOS data; of the whole family (VID, MOS\n"
           "and SOM data) when `device` is empty.")
      .def("power_models", released(&Family::power_models), py::arg("device") = "",
           py::arg("speed_grade") = "", "The power models, likewise; of one speed grade when it is given.")
      .def("vid_voltages", released(&Family::vid_voltages), py::arg("device"), py::arg("speed_grade"),
           py::arg("power_model"),
           "The VID voltages as read (mV, ascending) of a device, speed grade and power model.")
      .def("bumps", released(&Family::bumps), py::arg("die"), "The die bumps of a die's SOM data.")
      .def("supply_rails", released(&Family::supply_rails), py::arg("device"),
           "The power-management rails of a device's supply tree\n"
           "(<family>/supply/<device>_supply.json).")
      .def("package_rails", released(&Family::package_rails), py::arg("device") = "",
           "The package rails a device has MOS sigma factors for; of every device when\n"
           "`device` is empty.");

  // Categories.
  family
      .def("die_model", released(&Family::die_model), py::arg("die"), py::arg("configuration") = "",
           "The DieModel of a die, parsed on first demand: category questions about one die\n"
           "without looking the die up again, the fastest way to ask many of them.\n\n"
           "InputError for a die the configuration lacks; DataError when its category data\n"
           "do not parse.")
      .def("category", released(&Family::category), py::arg("die"), py::arg("topcell"), py::arg("molecule"),
           py::arg("attributes") = pdev::Attributes{}, py::arg("configuration") = "",
           "The CategoryPath that applies to a molecule of a topcell on a die for the\n"
           "instance's attribute values (a dict of attribute name to value name; only those\n"
           "the molecule's definitions use are read, others are ignored). Takes no lock once\n"
           "the die model is parsed.\n\n"
           "InputError for a name the die model lacks or attribute values no definition\n"
           "matches; DataError when the die model does not parse.")
      .def("molecule_categories", released(&Family::molecule_categories), py::arg("die"), py::arg("topcell"),
           py::arg("molecule"), py::arg("configuration") = "",
           "Every definition of a molecule, and the set of its innermost categories\n"
           "(a MoleculeCategories).")
      .def("category_tree", released(&Family::category_tree), py::arg("die"), py::arg("configuration") = "",
           "The category hierarchy of a die model, with its molecules (a CategoryTree).");

  // Model configuration.
  family
      .def("model_id", released(&Family::model_id), py::arg("die"),
           py::arg("model_type") = "CATEGORY_MODEL_TYPE", py::arg("configuration") = "",
           "The model ID of a model type of a die (CATEGORY_MODEL_TYPE: the model ID of its\n"
           "category data).")
      .def("model_ids", released(&Family::model_ids), py::arg("die"), py::arg("configuration") = "",
           "Every model type of a die with its model ID.")
      .def("model_names", released(&Family::model_names), py::arg("die"), py::arg("topcell"),
           py::arg("configuration") = "",
           "The static, dynamic and supply-map model names of a topcell of a die (a ModelNames).");

  // VID.
  family
      .def("vid_table", released(&Family::vid_table), py::arg("device"), py::arg("speed_grade"),
           py::arg("power_model"), py::arg("temperature_c") = 25.0f,
           "The VID voltages of a device, speed grade and power model after the ITD boost at\n"
           "`temperature_c`, with their scalers (a VidTable); the default voltage is the one\n"
           "whose static scaler is exactly 1.0.")
      .def("savings", released(&Family::savings), py::arg("device"), py::arg("speed_grade"),
           py::arg("power_model"), py::arg("temperature_c"), py::arg("figures"), py::kw_only(),
           py::arg("restricted") = false,
           "VIDsolved and the VID and MOS power savings (a Savings) for a design's\n"
           "PowerFigures, which must give static power at every VID voltage after ITD boost\n"
           "(dynamic power where there is any; with VID off, one set of static power).\n\n"
           "InputError for figures that do not fit the table, naming the voltages needed (and\n"
           "the member's place in the file, for figures read with read_power_figures).");

  // SOM and MOS.
  family
      .def("som_scalers", released(&Family::som_scalers), py::arg("die"), py::arg("bump"),
           py::arg("speed_grade"), py::arg("power_model"), py::arg("device") = "", py::kw_only(),
           py::arg("es") = false,
           "The SOM scalers of a die bump (a SomScalers); `device` names the product (for its\n"
           "product factor); `es` applies the correlated MAX ES scaler.")
      .def("mos_available", released(&Family::mos_available), py::arg("device"), py::kw_only(),
           py::arg("restricted") = false,
           "Whether MOS applies to a device (a restricted device needs a non-zero enable value).")
      .def("mos_factors", released(&Family::mos_factors), py::arg("device"), py::arg("speed_grade"),
           py::arg("power_model"), py::arg("vid_voltage_mv") = std::nullopt,
           py::arg("package_rails") = std::vector<std::string>{}, py::kw_only(),
           py::arg("restricted") = false,
           "The MOS availability and factors of a device (a MosFactors): the sigma factor of\n"
           "each of `package_rails` (empty: every rail the device has one for) and the\n"
           "correlation factor for `vid_voltage_mv` (None: the DEFAULT factor).")
      .def_static("reliability_lifespan", released(&Family::reliability_lifespan),
                  "The reliability lifespan the estimate assumes (a Lifespan).");

  // Rails: of a device's supply tree in the database, or of a Tree handed in.
  family
      .def(
          "rail",
          [](const Family& self, const std::string& device, const std::string& rail,
             const std::vector<std::string>& path,
             bool first_branch) { return rail_answer(self, device, nullptr, rail, path, first_branch); },
          py::arg("device"), py::arg("rail"), py::kw_only(), py::arg("path") = std::vector<std::string>{},
          py::arg("first_branch") = false,
          "The die rail behind a power-management rail of a device's supply tree, and\n"
          "whether the rail is instance based (a RailAnswer).\n\n"
          "An instance-based rail needs a route to its micro tree: `path`, the instances\n"
          "below the top of its instance tree, or `first_branch`. InputError naming the\n"
          "instances where it is missing or leads nowhere, or when both are given.")
      .def(
          "rail",
          [](const Family& self, const Tree& supply_tree, const std::string& rail,
             const std::vector<std::string>& path,
             bool first_branch) { return rail_answer(self, "", &supply_tree, rail, path, first_branch); },
          py::arg("supply_tree"), py::arg("rail"), py::kw_only(),
          py::arg("path") = std::vector<std::string>{}, py::arg("first_branch") = false,
          "The same for a supply Tree handed in by the caller (its faults are InputErrors,\n"
          "not DataErrors).");
}

void bind_functions(py::module_& module) {
  module.def(
      "read_power_figures", [](const PATH& path) { return released(&pdev::read_power_figures)(path.text); },
      py::arg("path"),
      "Reads a design's PowerFigures from a JSON file:\n\n"
      "    {\"unrealistic_total_thermal_power_w\": 60.0, \"vid_enabled\": true,\n"
      "     \"fixed_vid_voltage_mv\": 853,\n"
      "     \"static_power_w\": {\"805\": {\"VCCINT\": 10.0}, ...},\n"
      "     \"dynamic_power_w\": {\"805\": {\"VCCINT\": 20.0}, ...}}\n\n"
      "unrealistic_total_thermal_power_w and static_power_w are required. Every fault is\n"
      "an InputError with the file, line, column and key path.");
  module.def("parse_power_figures", released(&pdev::parse_power_figures), py::arg("text"),
             py::arg("source") = "<json text>", "The same from JSON text; `source` names it in errors.");
  module.def("closest_match", released(&pdev::closest_match), py::arg("name"), py::arg("choices"),
             "The choice closest to `name`, for \"did you mean\"; None when no choice is close.\n\n"
             "An exact match ignoring case first; else the choice that `name` begins (or that\n"
             "begins `name`), when only one does; else the choice at the smallest edit distance\n"
             "(insertions, deletions, substitutions and swaps of neighbours, ignoring case),\n"
             "when that distance is at most a third of the name's length (at least 1). Ties go\n"
             "to the earlier choice.");
}

}  // namespace

PYBIND11_MODULE(_pdev, module) {
  module.doc() =
      "The compiled part of pdev: Database, Family, DieModel, Tree and the free functions over the\n"
      "question-level library. Import pdev, not this.";
  pdev_python::load_python_classes();
  pdev_python::register_exceptions();
  module.attr("__version__") = PDEV_VERSION;
  // The classes first, so that every signature names them as pdev.<name>.
  py::class_<Database> database =
      public_class<Database>(module, "Database",
                             "An open device database: a folder of families.\n\n"
                             "One root is open per process: opening another root while a Database or Family\n"
                             "of the first is alive raises UsageError; the same root again shares the open\n"
                             "database.");
  py::class_<Family> family = public_class<Family>(
      module, "Family",
      "A device family of an open database: what it holds, and every question about\n"
      "it. Open one with Database.family().\n\n"
      "Names are the member names the database uses (\"Z1801\", \"TOP_FABRIC\", \"SG_2\").\n"
      "`configuration` may be left empty when the family has one model configuration;\n"
      "a family with several needs one named. Lists are sorted unless said otherwise.");
  py::class_<DieModel> die_model =
      public_class<DieModel>(module, "DieModel",
                             "One parsed die model of a family: category questions about one die, answered\n"
                             "without a lock and without looking the die up again. Immutable; get one with\n"
                             "Family.die_model().");
  py::class_<Tree> tree =
      public_class<Tree>(module, "Tree",
                         "A data tree handed in by the caller: a supply tree, or data that hold molecule\n"
                         "nodes for the Tj max choice. Immutable once read.");
  bind_database(database);
  bind_die_model(die_model);
  bind_family(family);
  bind_tree(tree);
  bind_functions(module);
}
