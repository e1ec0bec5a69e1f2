// The library's values as the dataclasses of pdev/_results.py, and back.
#include "python/src/conversions.h"

#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>

namespace py = pybind11;
using namespace pybind11::literals;

namespace pdev_python {

namespace {

// Held for the life of the process: Python objects must not be released
// after the interpreter is gone, which a static's destructor would do.
std::map<std::string, py::object>* g_classes = nullptr;

template <class... FIELDS>
py::object make(const char* name, FIELDS&&... fields) {
  return python_class(name)(std::forward<FIELDS>(fields)...);
}

// The database holds floats; Python holds doubles. The double of the
// float's shortest decimal form is the number written in the database
// (1.05), where a plain widening shows the float's binary error
// (1.0499999523162537). It reads back as the same float.
double decimal(float value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  double result = 0.0;
  std::from_chars(text, end, result);
  return result;
}

std::optional<double> decimal(const std::optional<float>& value) {
  if (!value) return std::nullopt;
  return decimal(*value);
}

std::map<std::string, double> decimal(const std::map<std::string, float>& values) {
  std::map<std::string, double> result;
  for (const auto& [name, value] : values) result.emplace(name, decimal(value));
  return result;
}

template <class T>
T field(py::handle figures, const char* name, const char* expected) {
  try {
    return figures.attr(name).cast<T>();
  } catch (const py::cast_error&) {
    std::string value = py::repr(figures.attr(name));
    if (value.size() > 60) value = value.substr(0, 57) + "...";
    throw py::type_error(std::string("PowerFigures.") + name + " must be " + expected + ": " + value);
  }
}

}  // namespace

void load_python_classes() {
  auto classes = std::make_unique<std::map<std::string, py::object>>();
  const py::module_ results = py::module_::import("pdev._results");
  const py::module_ errors = py::module_::import("pdev._errors");
#define PDEV_PYTHON_LOAD(type) classes->emplace(#type, results.attr(#type));
  PDEV_PYTHON_RESULTS(PDEV_PYTHON_LOAD)
#undef PDEV_PYTHON_LOAD
  classes->emplace("PowerFigures", results.attr("PowerFigures"));
  for (const char* name : {"Location", "InputKind", "Error", "InputError", "DataError", "UsageError"}) {
    classes->emplace(name, errors.attr(name));
  }
  g_classes = classes.release();
}

py::handle python_class(const std::string& name) {
  const auto found = g_classes->find(name);
  if (found == g_classes->end()) throw std::logic_error("pdev: no Python class " + name);
  return found->second;
}

py::object to_python(const pdev::Category& value) {
  return make("Category", "name"_a = value.name, "user_name"_a = value.user_name);
}

py::object to_python(const pdev::CategoryPath& value) {
  return make("CategoryPath", "path"_a = value.path, "category"_a = value.category);
}

py::object to_python(const pdev::CategoryDefinition& value) {
  return make("CategoryDefinition", "attributes"_a = value.attributes, "path"_a = value.path);
}

py::object to_python(const pdev::MoleculeCategories& value) {
  return make("MoleculeCategories", "die"_a = value.die, "topcell"_a = value.topcell,
              "molecule"_a = value.molecule, "attribute_dependent"_a = value.attribute_dependent,
              "definitions"_a = value.definitions, "innermost_categories"_a = value.innermost_categories);
}

py::object to_python(const pdev::TreeMolecule& value) {
  return make("TreeMolecule", "name"_a = value.name, "user_name"_a = value.user_name,
              "topcells"_a = value.topcells, "combinations"_a = value.combinations);
}

namespace {

// The `count` nodes from `top` and every node below them, as a list of CategoryNode
// dataclasses. Iterative: the nodes are listed breadth first, so that the
// children of each are a run of the list after it, and converted from the
// last, each from the already converted runs of its children; no frame is
// taken per level of the hierarchy.
py::list category_nodes(const pdev::CategoryNode* top, std::size_t count) {
  std::vector<const pdev::CategoryNode*> order;
  std::vector<std::size_t> first_child;  // where the run of each node's children starts
  for (std::size_t i = 0; i < count; ++i) order.push_back(top + i);
  for (std::size_t i = 0; i < order.size(); ++i) {
    first_child.push_back(order.size());
    for (const pdev::CategoryNode& child : order[i]->children) order.push_back(&child);
  }
  std::vector<py::object> converted(order.size());
  for (std::size_t i = order.size(); i-- > 0;) {
    const pdev::CategoryNode& node = *order[i];
    py::list children(node.children.size());
    for (std::size_t c = 0; c < node.children.size(); ++c)
      children[c] = std::move(converted[first_child[i] + c]);
    converted[i] = make("CategoryNode", "category"_a = node.category, "is_default"_a = node.is_default,
                        "molecules"_a = node.molecules, "children"_a = std::move(children));
  }
  py::list nodes(count);
  for (std::size_t i = 0; i < count; ++i) nodes[i] = std::move(converted[i]);
  return nodes;
}

}  // namespace

py::object to_python(const pdev::CategoryNode& value) {
  const py::list one = category_nodes(&value, 1);
  return one[0];
}

py::object to_python(const pdev::CategoryTree& value) {
  return make("CategoryTree", "die"_a = value.die, "model_id"_a = value.model_id,
              "configuration"_a = value.configuration,
              "roots"_a = category_nodes(value.roots.data(), value.roots.size()));
}

py::object to_python(const pdev::ModelNames& value) {
  return make("ModelNames", "static_model"_a = value.static_model, "dynamic_model"_a = value.dynamic_model,
              "supply_map"_a = value.supply_map);
}

py::object to_python(const pdev::ItdParameters& value) {
  return make("ItdParameters", "voltage_cutoff_mv"_a = decimal(value.voltage_cutoff_mv),
              "temperature_cutoff_c"_a = decimal(value.temperature_cutoff_c),
              "slope"_a = decimal(value.slope));
}

py::object to_python(const pdev::VidVoltage& value) {
  return make("VidVoltage", "voltage_mv"_a = value.voltage_mv,
              "voltage_after_itd_mv"_a = value.voltage_after_itd_mv, "boost_mv"_a = value.boost_mv,
              "static_scaler"_a = decimal(value.static_scaler),
              "static_scaler_after_itd"_a = decimal(value.static_scaler_after_itd),
              "dynamic_scaler_after_itd"_a = decimal(value.dynamic_scaler_after_itd),
              "is_default"_a = value.is_default);
}

py::object to_python(const pdev::VidTable& value) {
  return make("VidTable", "device"_a = value.device, "speed_grade"_a = value.speed_grade,
              "power_model"_a = value.power_model, "temperature_c"_a = decimal(value.temperature_c),
              "itd"_a = value.itd, "default_voltage_mv"_a = value.default_voltage_mv,
              "default_voltage_after_itd_mv"_a = value.default_voltage_after_itd_mv,
              "voltages"_a = value.voltages);
}

py::object to_python(const pdev::PowerFigures& value) {
  return make("PowerFigures", "unrealistic_total_thermal_power_w"_a = value.unrealistic_total_thermal_power_w,
              "static_power_w"_a = value.static_power_w, "dynamic_power_w"_a = value.dynamic_power_w,
              "vid_enabled"_a = value.vid_enabled, "fixed_vid_voltage_mv"_a = value.fixed_vid_voltage_mv,
              "source"_a = value.source, "positions"_a = value.positions);
}

py::object to_python(const pdev::Savings& value) {
  return make("Savings", "table"_a = value.table, "vid_voltage_solved_mv"_a = value.vid_voltage_solved_mv,
              "vid_power_savings_w"_a = value.vid_power_savings_w,
              "mos_power_savings_w"_a = value.mos_power_savings_w, "mos_available"_a = value.mos_available);
}

py::object to_python(const pdev::SomScalers& value) {
  return make("SomScalers", "die"_a = value.die, "bump"_a = value.bump, "speed_grade"_a = value.speed_grade,
              "power_model"_a = value.power_model, "device"_a = value.device, "es"_a = value.es,
              "typical_to_maximum"_a = decimal(value.typical_to_maximum),
              "leakage_maximum"_a = decimal(value.leakage_maximum),
              "leakage_typical"_a = decimal(value.leakage_typical));
}

py::object to_python(const pdev::MosFactors& value) {
  return make("MosFactors", "device"_a = value.device, "speed_grade"_a = value.speed_grade,
              "power_model"_a = value.power_model, "restricted"_a = value.restricted,
              "available"_a = value.available, "sigma_factors"_a = decimal(value.sigma_factors),
              "vid_voltage_mv"_a = value.vid_voltage_mv,
              "correlation_factor"_a = decimal(value.correlation_factor));
}

py::object to_python(const pdev::RailAnswer& value) {
  return make("RailAnswer", "rail"_a = value.rail, "die_rail"_a = value.die_rail,
              "regulator"_a = value.regulator, "instance_based"_a = value.instance_based,
              "instance_path_followed"_a = value.instance_path_followed);
}

py::object to_python(const pdev::Lifespan& value) {
  return make("Lifespan", "key"_a = value.key, "years"_a = value.years);
}

py::object to_python(const pdev::TjmaxChoice& value) {
  return make("TjmaxChoice", "child"_a = value.child, "fallback"_a = value.fallback,
              "value"_a = decimal(value.value));
}

py::object to_python(const pdev::Location& value) {
  return make("Location", "file"_a = value.file, "line"_a = value.line, "column"_a = value.column,
              "key_path"_a = value.key_path);
}

pdev::PowerFigures figures_from_python(py::handle figures) {
  using TABLE = std::map<int, std::map<std::string, double>>;
  const char* table = "a dict of voltages after ITD (int, mV) to dicts of package rails to watts";
  pdev::PowerFigures result;
  result.unrealistic_total_thermal_power_w =
      field<double>(figures, "unrealistic_total_thermal_power_w", "a number of watts");
  result.static_power_w = field<TABLE>(figures, "static_power_w", table);
  result.dynamic_power_w = field<TABLE>(figures, "dynamic_power_w", table);
  result.vid_enabled = field<bool>(figures, "vid_enabled", "True or False");
  result.fixed_vid_voltage_mv =
      field<std::optional<int>>(figures, "fixed_vid_voltage_mv", "a voltage after ITD (int, mV) or None");
  result.source = field<std::string>(figures, "source", "a str");
  result.positions = field<std::map<std::string, std::pair<int, int>>>(
      figures, "positions", "a dict of key paths to (line, column)");
  return result;
}

}  // namespace pdev_python

namespace pybind11::detail {

bool type_caster<pdev::PowerFigures>::load(handle source, bool) {
  if (!isinstance(source, pdev_python::python_class("PowerFigures"))) return false;
  value = pdev_python::figures_from_python(source);
  return true;
}

bool type_caster<pdev_python::PATH>::load(handle source, bool) {
  const object path = reinterpret_steal<object>(PyOS_FSPath(source.ptr()));
  if (!path) {
    PyErr_Clear();
    return false;
  }
  if (PyBytes_Check(path.ptr())) {
    value.text = path.cast<bytes>();
  } else {
    value.text = path.cast<std::string>();
  }
  return true;
}

}  // namespace pybind11::detail
