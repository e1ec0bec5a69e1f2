// The extension module pdev._pdev: Database, Family, DieModel and Tree of the
// question-level library, and its free functions. pdev/__init__.py
// re-exports it beside the results and exceptions it builds.
//
// The GIL. A call that may read a file, parse a die model or wait for the
// library's lock (every question but the category questions, which take no
// lock once their die model is parsed) releases the GIL while the library
// works, so that other Python threads run meanwhile. A call that answers
// from parsed data in nanoseconds keeps it: releasing and taking it again
// would cost more than the answer, and threads that hand it back and forth
// that often slow each other down. The category questions are in
// category_calls.cpp.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "python/src/argument_errors.h"
#include "python/src/category_calls.h"
#include "python/src/conversions.h"
#include "python/src/exceptions.h"
#include "python/src/handles.h"

namespace py = pybind11;

namespace {

using pdev::Database;
using pdev::DieModel;
using pdev::Family;
using pdev::Tree;
using pdev_python::DatabaseCore;
using pdev_python::DieModelCore;
using pdev_python::FamilyCore;
using pdev_python::PATH;
using pdev_python::without_gil;

// `method` as a function of the Python handle and its arguments that runs
// without the GIL, on a copy of the library's handle: a close() from another
// thread meanwhile leaves the call its family. The result is a value, not a
// reference into the family.
template <class CORE, class R, class C, class... ARGS>
auto released(R (C::*method)(ARGS...) const) {
  // get() runs with the GIL held, so a closed handle raises UsageError before anything is
  // released. The wrapper repeats the method's own parameter list, from which pybind11 works out
  // the Python signature, so one template serves methods with different arguments. Decaying the
  // return type matters when the method returns a reference: the value is copied out while
  // `handle` still keeps what it refers to alive.
  return [method](const CORE& self, ARGS... args) -> std::decay_t<R> {
    const C handle = self.get();
    // The inner lambda may only touch C++ values: the arguments were converted before the GIL was
    // released, and the result becomes a Python object after it is taken back. If the method
    // throws, unwinding takes the GIL again before the exception reaches the translator that
    // builds the Python error.
    return without_gil([&]() -> std::decay_t<R> { return (handle.*method)(std::forward<ARGS>(args)...); });
  };
}

// The same for a function.
template <class R, class... ARGS>
auto released(R (*function)(ARGS...)) {
  return [function](ARGS... args) -> std::decay_t<R> {
    // There is no handle to copy or to find closed. The arguments belong to the running call and
    // outlive the inner lambda, so capturing them by reference is enough; by-value ones are moved
    // on to the function.
    return without_gil([&]() -> std::decay_t<R> { return function(std::forward<ARGS>(args)...); });
  };
}

// `method` of a handle without a close(), likewise.
template <class R, class C, class... ARGS>
auto released_self(R (C::*method)(ARGS...) const) {
  return [method](const C& self, ARGS... args) -> std::decay_t<R> {
    // Serves Tree, which is bound directly and offers no close(): the Python caller holds the
    // object for the length of the call, so `self` stays valid while the GIL is released and needs
    // no copy.
    return without_gil([&]() -> std::decay_t<R> { return (self.*method)(std::forward<ARGS>(args)...); });
  };
}

// `method` with the GIL held: an answer from data already read, quicker
// than handing the GIL over.
template <class CORE, class R, class C, class... ARGS>
auto held(R (C::*method)(ARGS...) const) {
  return [method](const CORE& self, ARGS... args) -> std::decay_t<R> {
    // Holding the GIL is what makes the bare reference from get() enough: no other Python thread
    // can run close() between the check and the end of the method. A method that may read a file
    // or wait for a lock belongs in released() instead, since here it would stall the other Python
    // threads.
    return (self.get().*method)(std::forward<ARGS>(args)...);
  };
}

// A class of the module, shown as pdev.<name> (in signatures too): pdev is
// where callers find it, not pdev._pdev.
template <class T, class... OPTIONS>
py::class_<T, OPTIONS...> public_class(py::module_& module, const char* name, const char* doc) {
  // OPTIONS carries the holder type: the closable handles pass std::shared_ptr, while Tree passes
  // none and gets pybind11's default holder.
  py::class_<T, OPTIONS...> cls(module, name, doc);
  // Set before the binders add methods, because pybind11 writes type names into a signature when a
  // function is defined, not when its help is read.
  cls.attr("__module__") = "pdev";
  return cls;
}

// __enter__ and __exit__ of a handle that closes: `with` closes it at the end.
template <class CLASS>
void context_manager(CLASS& cls, const char* what) {
  using CORE = typename CLASS::type;
  // __enter__ passes the Python object itself through, so `as` binds the very handle that `with`
  // was given. __exit__ ignores its three arguments and returns None, which Python takes as leave
  // to let an exception go on. Closing inside the block as well is harmless, because the close()
  // of each handle only clears what is still there. The docstrings are temporaries, which is
  // enough as pybind11 copies them during def.
  cls.def(
         "__enter__", [](py::object self) { return self; },
         (std::string("Returns the ") + what + " itself; the end of the `with` block closes it.").c_str())
      .def(
          "__exit__",
          [](CORE& self, const py::object&, const py::object&, const py::object&) { self.close(); },
          py::arg("exc_type"), py::arg("exc_value"), py::arg("traceback"),
          (std::string("Closes the ") + what + "; the exception, if any, goes on.").c_str());
}

// Both Python overloads of `rail` end here. A null `supply_tree` means the tree of `device` in the
// database; with a tree given, `device` is not looked at, and that overload passes "". The tree is
// only pointed to, which holds up without the GIL because the caller's argument keeps it alive.
pdev::RailAnswer rail_answer(const FamilyCore& self, const std::string& device, const Tree* supply_tree,
                             const std::string& rail, const pdev_python::InstancePath& path,
                             bool first_branch) {
  const Family family = self.get();
  // Steps and flag are passed on together unchecked; refusing a call that gives both, or neither
  // where one is needed, is left to the library.
  const pdev::InstanceRoute route{path.steps, first_branch};
  return without_gil([&] {
    // The two library overloads differ in their first argument only, so the choice is made here
    // and not by the two bindings.
    return supply_tree ? family.rail(*supply_tree, rail, route) : family.rail(device, rail, route);
  });
}

// Opening a database or a family reads files and so releases the GIL; listing the families answers
// with it held. `root` and the repr use the copy of the path that the core took when it was made,
// so they still work after close(), while `families` and `family` raise UsageError.
void bind_database(py::class_<DatabaseCore, std::shared_ptr<DatabaseCore>>& database) {
  database
      .def(py::init([](const PATH& root) {
             // The path was already turned into text by the caster of PATH, so the lambda touches
             // no Python object. The core is built only after the library has opened the folder: a
             // failed open leaves no half-made handle behind.
             return std::make_shared<DatabaseCore>(without_gil([&] { return Database(root.text); }));
           }),
           py::arg("root"),
           "Opens the database in folder `root`.\n\n"
           "InputError (kind DATABASE) when it is not a folder; DataError when its keys.json\n"
           "or hier_categories.json is invalid; UsageError when a pin of its keys.json\n"
           "disagrees with the key numbers the process holds (the message names both files).")
      .def_property_readonly(
          "root", [](const DatabaseCore& self) { return self.root; },
          "The root folder, as an absolute path without symbolic links.")
      .def("families", held<DatabaseCore>(&Database::families),
           "The families: folders of the root that hold a SOM data set, sorted.")
      .def(
          "family",
          [](DatabaseCore& self, const std::string& name) {
            // A copy, so that the open can finish even if another thread closes this handle
            // meanwhile. Each call makes a new FamilyCore: opening one name twice gives two
            // handles, and closing one leaves the other open.
            const Database handle = self.get();
            auto family = std::make_shared<FamilyCore>(without_gil([&] { return handle.family(name); }));
            self.get();  // UsageError when another thread closed the database meanwhile
            // The GIL is not released between the check above and this line, so a close() from
            // another thread comes either before the check, which then throws, or after the entry
            // is listed, and then closes the family too. The entry is weak, so the database does
            // not keep a family alive that Python has let go of.
            self.families.push_back(family);
            return family;
          },
          py::arg("name"),
          "Opens the family `name`.\n\n"
          "InputError (kind FAMILY) when the database lacks it; DataError when its SOM or\n"
          "MOS data set cannot be read.")
      .def("close", &DatabaseCore::close,
           "Closes the database and every Family (and DieModel) opened from it: their\n"
           "questions raise UsageError from then on. Its memory goes with the last handle\n"
           "of it. Closing again does nothing.")
      .def("__repr__", [](const DatabaseCore& self) {
        // Reads the optional directly instead of calling get(), which would make printing a closed
        // handle raise.
        return "<pdev.Database " + self.root + (self.database ? "" : " (closed)") + ">";
      });
  // Needs a class whose core has a close() without arguments, as the __exit__ it adds calls just
  // that.
  context_manager(database, "database");
}

// Tree is bound as the library's own type, with no core around it: it has nothing to close and
// hands out no handles that would have to close with it. Its methods therefore go through
// released_self(), which takes the object itself, and not through released(), which calls get().
void bind_tree(py::class_<Tree>& tree) {
  // The lambda exists for the argument type: binding the library's function directly would accept
  // what its own parameter accepts, while PATH also lets os.PathLike in. The wrapper from
  // released() is made and called on the spot. `from_json` takes plain text and needs no such
  // step.
  tree.def_static(
          "from_file", [](const PATH& path) { return released(&Tree::from_file)(path.text); },
          py::arg("path"),
          "Reads the tree in file `path`.\n\n"
          "InputError (kind FILE) when it cannot be read or is not valid device-database\n"
          "JSON, with the line and column of the fault.")
      .def_static("from_json", released(&Tree::from_json), py::arg("text"), py::arg("source") = "<json text>",
                  "Reads a tree from JSON text; `source` names it in errors.")
      .def_property_readonly("source", released_self(&Tree::source),
                             "The file it was read from, or its `source`.")
      .def("supply_rails", released_self(&Tree::supply_rails),
           "The power-management rails under its SUPPLY_MAP, sorted; empty when it has none.")
      .def("tjmax_child", released_self(&Tree::tjmax_child), py::arg("molecule_path"), py::arg("tjmax"),
           "The child of the molecule node at `molecule_path` (member names from the top)\n"
           "chosen for the Tj max key `tjmax`: that child, else the molecule's DEFAULT child\n"
           "(a TjmaxChoice).\n\n"
           "InputError when the path leads nowhere or neither child exists.")
      .def("__repr__", [](const Tree& tree) { return "<pdev.Tree " + tree.source() + ">"; });
}

// A DieModel exists only once its data are parsed, so its questions are bound with held(). That is
// why `molecule_categories` keeps the GIL here while the method of the same name on Family, which
// may have to parse first, releases it. The questions for single categories are added to this
// class later, by bind_category_questions().
void bind_die_model(py::class_<DieModelCore, std::shared_ptr<DieModelCore>>& die_model) {
  die_model
      .def_property_readonly(
          "die", [](const DieModelCore& self) { return self.die; }, "The die.")
      .def_property_readonly(
          "model_id", [](const DieModelCore& self) { return self.model_id; },
          "The model ID of its category data.")
      .def("topcells", held<DieModelCore>(&DieModel::topcells), "The topcells that list molecules, sorted.")
      .def("molecules", held<DieModelCore>(&DieModel::molecules), py::arg("topcell"),
           "The molecules of a topcell, sorted; none for a topcell it does not list.")
      .def("molecule_categories", held<DieModelCore>(&DieModel::molecule_categories), py::arg("topcell"),
           py::arg("molecule"), "As Family.molecule_categories, for this die.")
      .def("close", &DieModelCore::close,
           "Lets go of the die model: its questions raise UsageError from then on. Closing\n"
           "again does nothing.")
      .def("__repr__", [](const DieModelCore& self) {
        // Works on a closed handle, since both names were copied when the core was made: die D
        // with model ID M then shows as "<pdev.DieModel D/M (closed)>".
        return "<pdev.DieModel " + self.die + "/" + self.model_id + (self.model ? "" : " (closed)") + ">";
      });
  // Leaving the block closes this one handle. The family keeps its own copy in `parsed`, so asking
  // it for the same die and configuration again gives a fresh DieModel without another parse.
  context_manager(die_model, "die model");
}

// Nearly all questions here go through released(), as they may read files or parse; `key` and
// `name_of` keep the GIL. `reliability_lifespan` is static and so answers without an open family.
// Defaults such as the empty `package_rails` are turned into Python objects while the module is
// imported, so their casters must work by then. The library tells an absent configuration or
// device by the empty string, hence the "" defaults.
void bind_family(py::class_<FamilyCore, std::shared_ptr<FamilyCore>>& family) {
  family
      .def_property_readonly(
          "name", [](const FamilyCore& self) { return self.name; }, "The family's name.")
      .def_property_readonly(
          "database_root", [](const FamilyCore& self) { return self.database_root; },
          "The root of the database the family belongs to.")
      .def("key", held<FamilyCore>(&Family::key), py::arg("name"),
           "The key (an int) by which the open database knows a name, for the questions by\n"
           "keys (DieModel.category). Only names of the data read so far have one (a die\n"
           "model's topcells, molecules and attribute values once it is parsed); InputError\n"
           "for any other.")
      .def("name_of", held<FamilyCore>(&Family::name_of), py::arg("key"), "The name of a key.")
      .def("close", &FamilyCore::close,
           "Closes the family and every DieModel it gave: their questions raise UsageError\n"
           "from then on. Closing again does nothing.")
      .def("__repr__", [](const FamilyCore& self) {
        // Both strings were copied out of the family when the handle was made, so a closed one can
        // still say what it was.
        return "<pdev.Family " + self.name + " of " + self.database_root + (self.family ? "" : " (closed)") +
               ">";
      });
  // The end of the block also closes the DieModels this handle gave, through FamilyCore::close().
  context_manager(family, "family");

  // What the family holds.
  family.def("configurations", released<FamilyCore>(&Family::configurations), "The model configurations.")
      .def(
          "default_configuration",
          [](const FamilyCore& self) -> std::optional<std::string> {
            // Written out instead of bound with released(), because the result needs a change on
            // its way to Python; the handle is copied for the same reason as there.
            const Family family = self.get();
            std::string name = without_gil([&] { return family.default_configuration(); });
            // The library says "no default" with an empty name. Python gets None, so that a caller
            // cannot pass the empty string on as if it were a configuration's name.
            if (name.empty()) return std::nullopt;
            return name;
          },
          "The configuration questions without one ask: the one the family's\n"
          "micro/default_configuration.json names, else its only one; None when it has\n"
          "several and names none. DataError when the default file is broken.")
      .def("dies", released<FamilyCore>(&Family::dies), py::arg("configuration") = "",
           "The dies of a model configuration.")
      .def("model_types", released<FamilyCore>(&Family::model_types), py::arg("die"),
           py::arg("configuration") = "",
           "The model types of a die (those its model configuration gives model IDs for).")
      .def("topcells", released<FamilyCore>(&Family::topcells), py::arg("die"), py::arg("configuration") = "",
           "The topcells of a die: those its model configuration names and those its\n"
           "category data list molecules for (parses the die model).")
      .def("molecules", released<FamilyCore>(&Family::molecules), py::arg("die"), py::arg("topcell"),
           py::arg("configuration") = "",
           "The molecules the die model lists for a topcell (parses the die model).")
      .def("attributes", released<FamilyCore>(&Family::attributes), py::arg("die"), py::arg("topcell"),
           py::arg("molecule"), py::arg("configuration") = "",
           "The attributes of a molecule, each with the values its definitions use; empty\n"
           "for a molecule that is not attribute dependent.")
      .def("devices", released<FamilyCore>(&Family::devices),
           "The devices: those with VID, MOS or supply data.")
      .def("speed_grades", released<FamilyCore>(&Family::speed_grades), py::arg("device") = "",
           "The speed grades of a device's VID and MOS data; of the whole family (VID, MOS\n"
           "and SOM data) when `device` is empty.")
      .def("power_models", released<FamilyCore>(&Family::power_models), py::arg("device") = "",
           py::arg("speed_grade") = "", "The power models, likewise; of one speed grade when it is given.")
      .def("vid_voltages", released<FamilyCore>(&Family::vid_voltages), py::arg("device"),
           py::arg("speed_grade"), py::arg("power_model"),
           "The VID voltages as read (mV, ascending) of a device, speed grade and power model.")
      .def("bumps", released<FamilyCore>(&Family::bumps), py::arg("die"),
           "The die bumps of a die's SOM data.")
      .def("supply_rails", released<FamilyCore>(&Family::supply_rails), py::arg("device"),
           "The power-management rails of a device's supply tree\n"
           "(<family>/supply/<device>_supply.json).")
      .def("package_rails", released<FamilyCore>(&Family::package_rails), py::arg("device") = "",
           "The package rails a device has MOS sigma factors for; of every device when\n"
           "`device` is empty.");

  // Categories.
  family
      .def(
          "die_model",
          [](const std::shared_ptr<FamilyCore>& self, const std::string& die,
             const std::string& configuration) {
            // `self` comes as a shared_ptr because the new core stores it: the FamilyCore, with
            // its table of answer objects, then lives as long as the DieModel does. Mind the order
            // of the two strings: Python gives die before configuration, parsed_die_model() takes
            // configuration before die, and a swap would still compile.
            auto model = std::make_shared<DieModelCore>(
                pdev_python::parsed_die_model(*self, configuration, die), self);
            // The parse worked on a copy of the family and succeeds even if the handle was closed
            // meanwhile. Without this check the caller would get an open DieModel from a closed
            // family, one that no later close() of the family would reach.
            self->get();  // UsageError when another thread closed the family during the parse
            // Listed weakly: the model already owns the family, and a strong reference back would
            // be a cycle that keeps both alive until close().
            self->die_models.push_back(model);
            return model;
          },
          py::arg("die"), py::arg("configuration") = "",
          "The DieModel of a die, parsed on first demand: category questions about one die\n"
          "without looking the die up again.\n\n"
          "InputError for a die the configuration lacks; DataError when its category data\n"
          "do not parse.")
      .def("molecule_categories", released<FamilyCore>(&Family::molecule_categories), py::arg("die"),
           py::arg("topcell"), py::arg("molecule"), py::arg("configuration") = "",
           "Every definition of a molecule, and the set of its innermost categories\n"
           "(a MoleculeCategories).")
      .def("category_tree", released<FamilyCore>(&Family::category_tree), py::arg("die"),
           py::arg("configuration") = "",
           "The category hierarchy of a die model, with its molecules (a CategoryTree).");

  // Model configuration.
  family
      .def("model_id", released<FamilyCore>(&Family::model_id), py::arg("die"),
           py::arg("model_type") = "CATEGORY_MODEL_TYPE", py::arg("configuration") = "",
           "The model ID of a model type of a die (CATEGORY_MODEL_TYPE: the model ID of its\n"
           "category data).")
      .def("model_ids", released<FamilyCore>(&Family::model_ids), py::arg("die"),
           py::arg("configuration") = "", "Every model type of a die with its model ID.")
      .def("model_names", released<FamilyCore>(&Family::model_names), py::arg("die"), py::arg("topcell"),
           py::arg("configuration") = "",
           "The static, dynamic and supply-map model names of a topcell of a die (a ModelNames).");

  // VID.
  family
      .def("vid_table", released<FamilyCore>(&Family::vid_table), py::arg("device"), py::arg("speed_grade"),
           py::arg("power_model"), py::arg("temperature_c") = 25.0f,
           "The VID voltages of a device, speed grade and power model after the ITD boost at\n"
           "`temperature_c`, with their scalers (a VidTable); the default voltage is the one\n"
           "whose static scaler is exactly 1.0.")
      .def("savings", released<FamilyCore>(&Family::savings), py::arg("device"), py::arg("speed_grade"),
           py::arg("power_model"), py::arg("temperature_c"), py::arg("figures"), py::kw_only(),
           py::arg("restricted") = false,
           "VIDsolved and the VID and MOS power savings (a Savings) for a design's\n"
           "PowerFigures, which must give static power at every VID voltage after ITD boost\n"
           "(dynamic power where there is any; with VID off, one set of static power).\n\n"
           "InputError for figures that do not fit the table, naming the voltages needed (and\n"
           "the member's place in the file, for figures read with read_power_figures).");

  // SOM and MOS.
  family
      .def("som_scalers", released<FamilyCore>(&Family::som_scalers), py::arg("die"), py::arg("bump"),
           py::arg("speed_grade"), py::arg("power_model"), py::arg("device") = "", py::kw_only(),
           py::arg("es") = false,
           "The SOM scalers of a die bump (a SomScalers); `device` names the product (for its\n"
           "product factor); `es` applies the correlated MAX ES scaler.")
      .def("mos_available", released<FamilyCore>(&Family::mos_available), py::arg("device"), py::kw_only(),
           py::arg("restricted") = false,
           "Whether MOS applies to a device (a restricted device needs a non-zero enable value).")
      .def("mos_factors", released<FamilyCore>(&Family::mos_factors), py::arg("device"),
           py::arg("speed_grade"), py::arg("power_model"), py::arg("vid_voltage_mv") = std::nullopt,
           py::arg("package_rails") = std::vector<std::string>{}, py::kw_only(),
           py::arg("restricted") = false,
           "The MOS availability and factors of a device (a MosFactors): the sigma factor of\n"
           "each of `package_rails` (empty: every rail the device has one for) and the\n"
           "correlation factor for `vid_voltage_mv` (None: the DEFAULT factor).")
      .def_static("reliability_lifespan", &Family::reliability_lifespan,
                  "The reliability lifespan the estimate assumes (a Lifespan).");

  // Rails: of a device's supply tree in the database, or of a Tree handed in.
  family
      .def(
          "rail",
          [](const FamilyCore& self, const std::string& device, const std::string& rail,
             const pdev_python::InstancePath& path,
             bool first_branch) { return rail_answer(self, device, nullptr, rail, path, first_branch); },
          py::arg("device"), py::arg("rail"), py::kw_only(), py::arg("path") = pdev_python::InstancePath{},
          py::arg("first_branch") = false,
          "The die rail behind a power-management rail of a device's supply tree, and\n"
          "whether the rail is instance based (a RailAnswer).\n\n"
          "An instance-based rail needs a route to its micro tree: `path`, the instances\n"
          "below the top of its instance tree (a list, or one str \"A/B/C\" as the tool takes\n"
          "it), or `first_branch`. InputError naming the instances where it is missing or\n"
          "leads nowhere, or when both are given.")
      .def(
          "rail",
          [](const FamilyCore& self, const Tree& supply_tree, const std::string& rail,
             const pdev_python::InstancePath& path,
             bool first_branch) { return rail_answer(self, "", &supply_tree, rail, path, first_branch); },
          py::arg("supply_tree"), py::arg("rail"), py::kw_only(),
          py::arg("path") = pdev_python::InstancePath{}, py::arg("first_branch") = false,
          "The same for a supply Tree handed in by the caller (its faults are InputErrors,\n"
          "not DataErrors).");
}

void bind_functions(py::module_& module) {
  // As with Tree.from_file, the lambda only widens the accepted path types; reading and parsing
  // then run without the GIL. The result is converted to the Python dataclass after the GIL is
  // back.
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
  // Bound bare, so it runs with the GIL held: it compares strings already in memory, and reads no
  // file.
  module.def("closest_match", &pdev::closest_match, py::arg("name"), py::arg("choices"),
             "The choice closest to `name`, for \"did you mean\"; None when no choice is close.\n\n"
             "An exact match ignoring case first; else the choice that `name` begins (or that\n"
             "begins `name`), when only one does; else the choice at the smallest edit distance\n"
             "(insertions, deletions, substitutions and swaps of neighbours, ignoring case),\n"
             "when that distance is at most a third of the name's length (at least 1). Ties go\n"
             "to the earlier choice.");
  // The parameters are given by position, so the order of the py::arg names below has to match the
  // lambda's: old, new, tolerance, temperature_c.
  module.def(
      "diff",
      [](const FamilyCore& old_family, const FamilyCore& new_family, double tolerance, float temperature_c) {
        // Both handles are copied while the GIL is held. A closed one raises UsageError before any
        // comparing starts, the old family being checked first, and a close() during the
        // comparison leaves it both families. Passing the same Family twice is no special case, as
        // each side has its own copy.
        const Family before = old_family.get();
        const Family after = new_family.get();
        // Starts from the library's defaults and sets just the two options Python offers. No range
        // is checked here; an InputError for a bad tolerance or temperature comes out of the call
        // below.
        pdev::DiffOptions options;
        options.tolerance = tolerance;
        options.temperature_c = temperature_c;
        // The lambda refers to locals of this function, which stay in place until it returns;
        // nothing in it may touch a Python object.
        return without_gil([&] { return pdev::diff(before, after, options); });
      },
      py::arg("old"), py::arg("new"), py::arg("tolerance") = 0.0, py::arg("temperature_c") = 25.0f,
      "What differs between the answers of two versions of a family (a FamilyDiff):\n"
      "what each holds, the category path of every molecule and combination, model IDs\n"
      "and names, VID tables after ITD boost at `temperature_c`, SOM and MOS factors and\n"
      "rails. Numbers count as equal within `tolerance` of the larger (0: exactly).\n"
      "InputError for a tolerance or temperature out of range; DataError when a\n"
      "question of either family stops on broken data.");
}

}  // namespace

// Runs once per import, with the GIL held, and the order of its steps matters: Python classes,
// exceptions, empty classes, then their methods. An exception thrown from any step makes the
// import fail, so Python never gets a module that is only partly bound.
PYBIND11_MODULE(_pdev, module) {
  module.doc() =
      "The compiled part of pdev: Database, Family, DieModel, Tree and the free functions over the\n"
      "question-level library. Import pdev, not this.";
  // Must come first: register_exceptions() looks up InputKind among the loaded classes to compare
  // it with the library's kinds, and building a result or an error later depends on them too.
  pdev_python::load_python_classes();
  // Done before anything is bound, so an InputKind out of step with the library stops the import
  // here.
  pdev_python::register_exceptions();
  module.attr("__version__") = PDEV_VERSION;
  // The classes first, so that every signature names them as pdev.<name>.
  py::class_<DatabaseCore, std::shared_ptr<DatabaseCore>> database =
      public_class<DatabaseCore, std::shared_ptr<DatabaseCore>>(
          module, "Database",
          "An open device database: a folder of families.\n\n"
          "Each Database reads its own files: several, of one root or of others, may be\n"
          "open at once. `with pdev.Database(root) as database:` closes it, and every\n"
          "family opened from it, at the end of the block.");
  // The holder has to be std::shared_ptr, since Database.family returns one and the database keeps
  // a weak_ptr to the same object.
  py::class_<FamilyCore, std::shared_ptr<FamilyCore>> family =
      public_class<FamilyCore, std::shared_ptr<FamilyCore>>(
          module, "Family",
          "A device family of an open database: what it holds, and every question about\n"
          "it. Open one with Database.family().\n\n"
          "Names are the member names the database uses (\"Z1801\", \"TOP_FABRIC\", \"SG_2\").\n"
          "`configuration` may be left empty when the family has one model configuration;\n"
          "a family with several needs one named. Lists are sorted unless said otherwise.");
  // Shared for the same reason: the family tracks its die models by weak_ptr in order to close
  // them.
  py::class_<DieModelCore, std::shared_ptr<DieModelCore>> die_model =
      public_class<DieModelCore, std::shared_ptr<DieModelCore>>(
          module, "DieModel",
          "One parsed die model of a family: category questions about one die, answered\n"
          "without a lock and without looking the die up again. Immutable; get one with\n"
          "Family.die_model().");
  // No C++ object here keeps a pointer to a Tree beyond a call, so it does without a shared
  // holder.
  py::class_<Tree> tree =
      public_class<Tree>(module, "Tree",
                         "A data tree handed in by the caller: a supply tree, or data that hold molecule\n"
                         "nodes for the Tj max choice. Immutable once read.");
  // With the four classes registered above, the binders may name one another's types, as
  // bind_family() does with Tree and DieModel, and their own order is free.
  bind_database(database);
  bind_die_model(die_model);
  bind_family(family);
  bind_tree(tree);
  bind_functions(module);
  // Takes the two classes whose handles lead to a parsed die model, and so needs them to exist
  // already.
  pdev_python::bind_category_questions(family, die_model);
  // Called last, when the classes and functions above have been bound.
  pdev_python::install_argument_errors(module);
}
