// The library's values as the dataclasses of pdev/_results.py, and back.
#include "python/src/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>
#include <type_traits>

namespace py = pybind11;
using namespace pybind11::literals;

namespace pdev_python {

namespace {

// Held for the life of the process: Python objects must not be released
// after the interpreter is gone, which a static's destructor would do.
std::map<std::string, py::object>* g_classes = nullptr;

// A value as a Python object: a Python object as it is.
template <class T>
py::object as_object(T&& value) {
  // Covers py::handle and everything derived from it, such as py::object, py::list and py::tuple.
  // The borrow takes a reference of its own, so the caller's object is left as it was even when it
  // is passed with std::move.
  if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>) {
    return py::reinterpret_borrow<py::object>(value);
  } else {
    // Library values nested in a result, such as the categories of a MoleculeCategories, take this
    // branch and are converted by the caster pybind11 finds for their type.
    return py::cast(std::forward<T>(value));
  }
}

// Builds a result dataclass without its __init__, which takes its fields by
// keyword and sets each through object.__setattr__ (a frozen dataclass's own
// refuses): object.__new__, then each field set as object.__setattr__ sets
// it. The names given are checked once, on first use, against the
// dataclass's own fields in their order, so that a name that differs from
// pdev/_results.py fails loudly rather than leave a field unset.
class ResultBuilder {
 public:
  // Needs load_python_classes to have run, as python_class looks the name up in its map. The
  // builders below are function statics, so if this throws, the static stays uninitialised and the
  // next call of that conversion tries again.
  ResultBuilder(const char* class_name, std::initializer_list<const char*> fields)
      : m_class(python_class(class_name)) {
    // dataclasses.fields gives the fields in declaration order, which lets the comparison below
    // check order as well as spelling.
    const py::tuple declared = py::module_::import("dataclasses").attr("fields")(m_class);
    std::vector<std::string> expected;
    for (const py::handle field : declared) expected.push_back(py::str(field.attr("name")));
    // Order counts because operator() pairs values with names by position: {"user_name", "name"}
    // would be refused for a class that declares name first.
    if (expected != std::vector<std::string>(fields.begin(), fields.end())) {
      throw std::logic_error(std::string("pdev: the fields of ") + class_name +
                             " built by the extension are not those of pdev/_results.py");
    }
    // The call returns a new reference, hence the steal. On failure it returns null, which the
    // loop below turns into the pending Python exception.
    for (const char* name : fields)
      m_names.push_back(py::reinterpret_steal<py::object>(PyUnicode_InternFromString(name)));
    for (const py::object& name : m_names) {
      if (!name) throw py::error_already_set();
    }
  }

  // Values are matched to names by position alone. A wrong count throws, but two swapped
  // arguments, such as before and after in DiffChange, would pass unnoticed, so each call must
  // list its values in the order of its builder's names.
  template <class... VALUES>
  py::object operator()(VALUES&&... values) const {
    // An empty pack would also declare the array below with no elements, which C++ does not allow.
    static_assert(sizeof...(VALUES) > 0, "a result has fields");
    // Everything is converted, left to right, before the instance exists, so a conversion that
    // throws leaves no half-filled object behind.
    const py::object converted[] = {as_object(std::forward<VALUES>(values))...};
    // Checked before the loop that indexes converted by the number of names, which would otherwise
    // read past the array when too few values are given.
    if (sizeof...(VALUES) != m_names.size())
      throw std::logic_error("pdev: a result built with the wrong number of fields");
    const py::tuple no_arguments;
    auto* type = reinterpret_cast<PyTypeObject*>(m_class.ptr());
    // Calling tp_new directly skips the class's __init__, and with it any __post_init__, so
    // nothing done there applies to these objects. The result is a new reference, hence the steal.
    py::object result =
        py::reinterpret_steal<py::object>(PyBaseObject_Type.tp_new(type, no_arguments.ptr(), nullptr));
    if (!result) throw py::error_already_set();
    for (std::size_t i = 0; i < m_names.size(); ++i) {
      if (PyObject_GenericSetAttr(result.ptr(), m_names[i].ptr(), converted[i].ptr()) != 0) {
        throw py::error_already_set();
      }
    }
    return result;
  }

 private:
  // Borrowed: the reference is held by the map behind g_classes, which is not freed.
  py::handle m_class;
  // In the order of the constructor's fields, one for each value operator() takes.
  std::vector<py::object> m_names;  // interned
};

// The database holds floats; Python holds doubles. The double of the
// float's shortest decimal form is the number written in the database
// (1.05), where a plain widening shows the float's binary error
// (1.0499999523162537). It reads back as the same float.
double decimal(float value) {
  // Infinities and NaN have no decimal digits to keep, and widening them loses nothing.
  if (!std::isfinite(value)) return value;
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // float. The longest are about 15 characters, such as -1.17549435e-38, so 32 are enough and the
  // error code is not looked at.
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  double result = 0.0;
  // to_chars writes no terminating zero, so end is what stops the reading. For 1.05f the text is
  // the four characters 1.05, and the result is the double nearest to 1.05.
  std::from_chars(text, end, result);
  return result;
}

// An empty optional stays empty and so reaches Python as None rather than as 0.0.
std::optional<double> decimal(const std::optional<float>& value) {
  if (!value) return std::nullopt;
  return decimal(*value);
}

std::map<std::string, double> decimal(const std::map<std::string, float>& values) {
  std::map<std::string, double> result;
  for (const auto& [name, value] : values) result.emplace(name, decimal(value));
  return result;
}

// Reads one attribute of a Python PowerFigures and turns a failed conversion into a TypeError that
// names the field, what it must be and what it was. A missing attribute raises error_already_set,
// which is not a cast_error, so it leaves here as Python's own AttributeError.
template <class T>
T field(py::handle figures, const char* name, const char* expected) {
  try {
    return figures.attr(name).cast<T>();
  } catch (const py::cast_error&) {
    std::string value = py::repr(figures.attr(name));
    // Keeps the message short when the value is a whole table: a repr of 200 bytes becomes its
    // first 57 and three dots, 60 in all.
    if (value.size() > 60) value = value.substr(0, 57) + "...";
    throw py::type_error(std::string("PowerFigures.") + name + " must be " + expected + ": " + value);
  }
}

}  // namespace

// Must run before the first python_class call, and so before any conversion that uses a
// ResultBuilder. The map is filled in a local unique_ptr and published at the end, so a failed
// import or a missing class throws with g_classes unchanged.
void load_python_classes() {
  auto classes = std::make_unique<std::map<std::string, py::object>>();
  const py::module_ results = py::module_::import("pdev._results");
  const py::module_ errors = py::module_::import("pdev._errors");
// One token gives both the key in the map and the attribute of pdev._results, so the two cannot
// differ.
#define PDEV_PYTHON_LOAD(type) classes->emplace(#type, results.attr(#type));
  PDEV_PYTHON_RESULTS(PDEV_PYTHON_LOAD)
#undef PDEV_PYTHON_LOAD
  classes->emplace("PowerFigures", results.attr("PowerFigures"));
  // These come from pdev._errors. Location is among them although to_python builds it like the
  // results.
  for (const char* name :
       {"Location", "InputKind", "Error", "InputError", "DataError", "UsageError", "ArgumentTypeError"}) {
    classes->emplace(name, errors.attr(name));
  }
  // Ownership is given up on purpose: no destructor may drop these references at exit.
  g_classes = classes.release();
}

// Returns a borrowed handle, kept alive by the map. An unknown name is a mistake in the extension
// and not in the caller's input, hence logic_error.
py::handle python_class(const std::string& name) {
  const auto found = g_classes->find(name);
  if (found == g_classes->end()) throw std::logic_error("pdev: no Python class " + name);
  return found->second;
}

// The pattern of the conversions below: the builder is made and checked on the first call, then
// reused. It is allocated with new and bound to a reference so that its interned names are not
// released by a static destructor after the interpreter has gone.
py::object to_python(const pdev::Category& value) {
  static const ResultBuilder& build = *new ResultBuilder("Category", {"name", "user_name"});
  return build(value.name, value.user_name);
}

py::object to_python(const pdev::CategoryPath& value) {
  static const ResultBuilder& build = *new ResultBuilder("CategoryPath", {"path", "category"});
  // A tuple, not a list: a path is handed out again to every question it
  // answers (the category questions keep one object per answer), so no
  // part of it may change.
  py::tuple path(value.path.size());
  // A tuple made by size starts with null slots, so each one has to be filled before the tuple is
  // handed to Python.
  for (std::size_t i = 0; i < value.path.size(); ++i) path[i] = to_python(value.path[i]);
  return build(std::move(path), value.category);
}

py::object to_python(const pdev::CategoryDefinition& value) {
  static const ResultBuilder& build = *new ResultBuilder("CategoryDefinition", {"attributes", "path"});
  return build(value.attributes, value.path);
}

py::object to_python(const pdev::MoleculeCategories& value) {
  static const ResultBuilder& build = *new ResultBuilder(
      "MoleculeCategories",
      {"die", "topcell", "molecule", "attribute_dependent", "definitions", "innermost_categories"});
  return build(value.die, value.topcell, value.molecule, value.attribute_dependent, value.definitions,
               value.innermost_categories);
}

py::object to_python(const pdev::TreeMolecule& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("TreeMolecule", {"name", "user_name", "topcells", "combinations"});
  return build(value.name, value.user_name, value.topcells, value.combinations);
}

namespace {

// The `count` nodes from `top` and every node below them, as a list of CategoryNode
// dataclasses. Iterative: the nodes are listed breadth first, so that the
// children of each are a run of the list after it, and converted from the
// last, each from the already converted runs of its children; no frame is
// taken per level of the hierarchy.
py::list category_nodes(const pdev::CategoryNode* top, std::size_t count) {
  // Example: roots A and B, where A has children C and D and B has child E, give the order A B C D
  // E and first_child 2 4 5 5 5. The pointers refer to the caller's tree, which must stay
  // unchanged until the conversion ends.
  std::vector<const pdev::CategoryNode*> order;
  std::vector<std::size_t> first_child;  // where the run of each node's children starts
  for (std::size_t i = 0; i < count; ++i) order.push_back(top + i);
  // order grows while it is walked, and the loop ends once the remaining nodes add no children.
  // The inner range is bound to the node's own children, so a reallocation of order by push_back
  // does not disturb it.
  for (std::size_t i = 0; i < order.size(); ++i) {
    first_child.push_back(order.size());
    for (const pdev::CategoryNode& child : order[i]->children) order.push_back(&child);
  }
  std::vector<py::object> converted(order.size());
  // The test comes before the decrement because i is unsigned: i runs from size - 1 down to 0, and
  // not at all for an empty list. Children stand after their parent in order, so they are already
  // converted when the parent needs them.
  for (std::size_t i = order.size(); i-- > 0;) {
    const pdev::CategoryNode& node = *order[i];
    py::list children(node.children.size());
    // Each node has one parent, so its object is used once and can be moved out of converted.
    for (std::size_t c = 0; c < node.children.size(); ++c)
      children[c] = std::move(converted[first_child[i] + c]);
    static const ResultBuilder& build =
        *new ResultBuilder("CategoryNode", {"category", "is_default", "molecules", "children"});
    converted[i] = build(node.category, node.is_default, node.molecules, std::move(children));
  }
  py::list nodes(count);
  // The top nodes were listed first, so they are the first count entries, and the only ones not
  // yet moved into a parent.
  for (std::size_t i = 0; i < count; ++i) nodes[i] = std::move(converted[i]);
  return nodes;
}

}  // namespace

// Goes through the list form so that a single node is converted without recursion too. The
// returned object holds its own reference and outlives the list.
py::object to_python(const pdev::CategoryNode& value) {
  const py::list one = category_nodes(&value, 1);
  return one[0];
}

// With no roots the count is 0, so the pointer from data() is not read and roots becomes an empty
// list.
py::object to_python(const pdev::CategoryTree& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("CategoryTree", {"die", "model_id", "configuration", "roots"});
  return build(value.die, value.model_id, value.configuration,
               category_nodes(value.roots.data(), value.roots.size()));
}

py::object to_python(const pdev::ModelNames& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("ModelNames", {"static_model", "dynamic_model", "supply_map"});
  return build(value.static_model, value.dynamic_model, value.supply_map);
}

py::object to_python(const pdev::ItdParameters& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("ItdParameters", {"voltage_cutoff_mv", "temperature_cutoff_c", "slope"});
  return build(decimal(value.voltage_cutoff_mv), decimal(value.temperature_cutoff_c), decimal(value.slope));
}

py::object to_python(const pdev::VidVoltage& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("VidVoltage", {"voltage_mv", "voltage_after_itd_mv", "boost_mv", "static_scaler",
                                        "static_scaler_after_itd", "dynamic_scaler_after_itd", "is_default"});
  return build(value.voltage_mv, value.voltage_after_itd_mv, value.boost_mv, decimal(value.static_scaler),
               decimal(value.static_scaler_after_itd), decimal(value.dynamic_scaler_after_itd),
               value.is_default);
}

py::object to_python(const pdev::VidTable& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("VidTable", {"device", "speed_grade", "power_model", "temperature_c", "itd",
                                      "default_voltage_mv", "default_voltage_after_itd_mv", "voltages"});
  return build(value.device, value.speed_grade, value.power_model, decimal(value.temperature_c), value.itd,
               value.default_voltage_mv, value.default_voltage_after_itd_mv, value.voltages);
}

// The counterpart of figures_from_python, which reads the same seven fields: a field added or
// renamed has to change in both. The power tables already hold doubles, so they are passed without
// decimal.
py::object to_python(const pdev::PowerFigures& value) {
  static const ResultBuilder& build = *new ResultBuilder(
      "PowerFigures", {"unrealistic_total_thermal_power_w", "static_power_w", "dynamic_power_w",
                       "vid_enabled", "fixed_vid_voltage_mv", "source", "positions"});
  return build(value.unrealistic_total_thermal_power_w, value.static_power_w, value.dynamic_power_w,
               value.vid_enabled, value.fixed_vid_voltage_mv, value.source, value.positions);
}

py::object to_python(const pdev::Savings& value) {
  static const ResultBuilder& build = *new ResultBuilder(
      "Savings",
      {"table", "vid_voltage_solved_mv", "vid_power_savings_w", "mos_power_savings_w", "mos_available"});
  return build(value.table, value.vid_voltage_solved_mv, value.vid_power_savings_w, value.mos_power_savings_w,
               value.mos_available);
}

py::object to_python(const pdev::SomScalers& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("SomScalers", {"die", "bump", "speed_grade", "power_model", "device", "es",
                                        "typical_to_maximum", "leakage_maximum", "leakage_typical"});
  return build(value.die, value.bump, value.speed_grade, value.power_model, value.device, value.es,
               decimal(value.typical_to_maximum), decimal(value.leakage_maximum),
               decimal(value.leakage_typical));
}

// kind and subject are passed as what to_string and to_identifier return, not as C++ enum values.
// Wrapping the casts in py::tuple copies the converted sequences into tuples, whose items cannot
// be replaced in place.
py::object to_python(const pdev::DiffChange& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("DiffChange", {"kind", "subject", "key", "attributes", "before", "after",
                                        "before_values", "after_values", "largest_relative_change"});
  return build(pdev::to_string(value.kind), pdev::to_identifier(value.subject),
               py::tuple(py::cast(value.key)), value.attributes, value.before, value.after,
               py::tuple(py::cast(value.before_values)), py::tuple(py::cast(value.after_values)),
               value.largest_relative_change);
}

// The two options used become fields of the result itself, with no options object in Python. The
// tolerance is passed as it is, while the temperature goes through decimal. The changes are
// collected in a tuple rather than the list a plain cast of a vector would give.
py::object to_python(const pdev::FamilyDiff& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("FamilyDiff", {"old_root", "new_root", "old_family", "new_family", "tolerance",
                                        "temperature_c", "changes", "questions"});
  py::tuple changes(value.changes.size());
  for (std::size_t i = 0; i < value.changes.size(); ++i) changes[i] = to_python(value.changes[i]);
  return build(value.old_root, value.new_root, value.old_family, value.new_family, value.options.tolerance,
               decimal(value.options.temperature_c), changes, value.questions);
}

py::object to_python(const pdev::MosFactors& value) {
  static const ResultBuilder& build =
      *new ResultBuilder("MosFactors", {"device", "speed_grade", "power_model", "restricted", "available",
                                        "sigma_factors", "vid_voltage_mv", "correlation_factor"});
  return build(value.device, value.speed_grade, value.power_model, value.restricted, value.available,
               decimal(value.sigma_factors), value.vid_voltage_mv, decimal(value.correlation_factor));
}

py::object to_python(const pdev::RailAnswer& value) {
  static const ResultBuilder& build = *new ResultBuilder(
      "RailAnswer", {"rail", "die_rail", "regulator", "instance_based", "instance_path_followed"});
  return build(value.rail, value.die_rail, value.regulator, value.instance_based,
               value.instance_path_followed);
}

py::object to_python(const pdev::Lifespan& value) {
  static const ResultBuilder& build = *new ResultBuilder("Lifespan", {"key", "years"});
  return build(value.key, value.years);
}

py::object to_python(const pdev::TjmaxChoice& value) {
  static const ResultBuilder& build = *new ResultBuilder("TjmaxChoice", {"child", "fallback", "value"});
  return build(value.child, value.fallback, decimal(value.value));
}

// The class was loaded from pdev._errors, but it has to be a dataclass like the others, since the
// builder checks its fields the same way.
py::object to_python(const pdev::Location& value) {
  static const ResultBuilder& build = *new ResultBuilder("Location", {"file", "line", "column", "key_path"});
  return build(value.file, value.line, value.column, value.key_path);
}

// Reads the fields in turn and stops at the first that does not convert, with the exception raised
// by field. It does not check the class of the object; the PowerFigures caster below does that
// before calling it.
pdev::PowerFigures figures_from_python(py::handle figures) {
  using TABLE = std::map<int, std::map<std::string, double>>;
  const char* table = "a dict of voltages after ITD (int, mV) to dicts of package rails to watts";
  pdev::PowerFigures result;
  result.unrealistic_total_thermal_power_w =
      field<double>(figures, "unrealistic_total_thermal_power_w", "a number of watts");
  result.static_power_w = field<TABLE>(figures, "static_power_w", table);
  result.dynamic_power_w = field<TABLE>(figures, "dynamic_power_w", table);
  result.vid_enabled = field<bool>(figures, "vid_enabled", "True or False");
  // None becomes an empty optional, the reverse of what to_python does with it.
  result.fixed_vid_voltage_mv =
      field<std::optional<int>>(figures, "fixed_vid_voltage_mv", "a voltage after ITD (int, mV) or None");
  result.source = field<std::string>(figures, "source", "a str");
  result.positions = field<std::map<std::string, std::pair<int, int>>>(
      figures, "positions", "a dict of key paths to (line, column)");
  return result;
}

}  // namespace pdev_python

namespace pybind11::detail {

// An object of another class returns false, so pybind11 can try a further overload. An instance
// with a bad field throws instead, so the caller sees the TypeError that names the field and not a
// general message about incompatible arguments.
bool type_caster<pdev::PowerFigures>::load(handle source, bool) {
  if (!isinstance(source, pdev_python::python_class("PowerFigures"))) return false;
  value = pdev_python::figures_from_python(source);
  return true;
}

// Accepts what os.fspath accepts: a str, bytes, or an object with __fspath__, such as a
// pathlib.Path.
bool type_caster<pdev_python::PATH>::load(handle source, bool) {
  const object path = reinterpret_steal<object>(PyOS_FSPath(source.ptr()));
  if (!path) {
    // Returning false means "not this type" to pybind11, which may go on to another overload, so
    // no Python exception may be left pending.
    PyErr_Clear();
    return false;
  }
  // A bytes path is taken byte for byte, with no decoding, while a str becomes its UTF-8 form.
  if (PyBytes_Check(path.ptr())) {
    value.text = path.cast<bytes>();
  } else {
    value.text = path.cast<std::string>();
  }
  return true;
}

// A str is split into steps by pdev::path_steps. It needs a branch of its own because pybind11's
// vector caster refuses a str, although Python counts it as a sequence.
bool type_caster<pdev_python::InstancePath>::load(handle source, bool convert) {
  if (PyUnicode_Check(source.ptr())) {
    value.steps = pdev::path_steps(source.cast<std::string>());
    return true;
  }
  // The items of a sequence are the steps as they stand; they do not go through path_steps. With
  // an item that is not a string the load fails and value is left untouched.
  make_caster<std::vector<std::string>> steps;
  if (!steps.load(source, convert)) return false;
  // The rvalue cast moves the vector out of the caster, which is not used again, and so saves a
  // copy of the strings.
  value.steps = cast_op<std::vector<std::string>&&>(std::move(steps));
  return true;
}

}  // namespace pybind11::detail
