// How the library's values cross into Python and back.
//
// Results become the frozen dataclasses of pdev/_results.py: each result
// type has a pybind11 caster here that builds the dataclass of its name, so
// a binding returns the C++ value and it is converted once the GIL is held
// again. Power figures come in from a pdev.PowerFigures, file paths from str
// or os.PathLike.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "pdev/pdev.h"

// The result types that are only returned; each is a dataclass of the same
// name in pdev/_results.py (as are PowerFigures, which also go in).
#define PDEV_PYTHON_RESULTS(X) \
  X(Category)                  \
  X(CategoryPath)              \
  X(CategoryDefinition)        \
  X(MoleculeCategories)        \
  X(TreeMolecule)              \
  X(CategoryNode)              \
  X(CategoryTree)              \
  X(ModelNames)                \
  X(ItdParameters)             \
  X(VidVoltage)                \
  X(VidTable)                  \
  X(Savings)                   \
  X(SomScalers)                \
  X(MosFactors)                \
  X(RailAnswer)                \
  X(Lifespan)                  \
  X(TjmaxChoice)               \
  X(DiffChange)                \
  X(FamilyDiff)

namespace pdev_python {

// Looks up the classes of pdev._results and pdev._errors, once, when the
// module is imported (with the GIL held). Throws when one is missing.
void load_python_classes();
// The class `name` of pdev._results or pdev._errors; needs load_python_classes().
pybind11::handle python_class(const std::string& name);

// A file path from Python: str or os.PathLike.
struct PATH {
  std::string text;
};

// The instances of a rail's route: a sequence of str, or one str "A/B/C" as
// the tool takes it (its empty steps skipped, as the tool skips them).
struct InstancePath {
  std::vector<std::string> steps;
};

// The dataclass of a result.
#define PDEV_PYTHON_DECLARE(type) pybind11::object to_python(const pdev::type& value);
PDEV_PYTHON_RESULTS(PDEV_PYTHON_DECLARE)
#undef PDEV_PYTHON_DECLARE
pybind11::object to_python(const pdev::PowerFigures& value);
pybind11::object to_python(const pdev::Location& value);

// The power figures of a pdev.PowerFigures. TypeError naming the field that
// does not hold what it should.
pdev::PowerFigures figures_from_python(pybind11::handle figures);

}  // namespace pdev_python

namespace pybind11::detail {

// Results are returned, never taken: a caster that only builds the dataclass.
template <class T>
struct pdev_result_caster {
  static handle cast(const T& value, return_value_policy, handle) {
    return pdev_python::to_python(value).release();
  }
};

#define PDEV_PYTHON_CASTER(type)                                    \
  template <>                                                       \
  struct type_caster<pdev::type> : pdev_result_caster<pdev::type> { \
    static constexpr auto name = const_name("pdev." #type);         \
  };
PDEV_PYTHON_RESULTS(PDEV_PYTHON_CASTER)
#undef PDEV_PYTHON_CASTER

// The power figures go in too (Family.savings): from a pdev.PowerFigures.
template <>
struct type_caster<pdev::PowerFigures> {
  PYBIND11_TYPE_CASTER(pdev::PowerFigures, const_name("pdev.PowerFigures"));
  bool load(handle source, bool);
  static handle cast(const pdev::PowerFigures& figures, return_value_policy, handle) {
    return pdev_python::to_python(figures).release();
  }
};

// A key of the open database is a Python int.
template <>
struct type_caster<pdev::Key> {
  PYBIND11_TYPE_CASTER(pdev::Key, const_name("int"));
  bool load(handle source, bool convert) {
    make_caster<std::int32_t> number;
    if (!number.load(source, convert)) return false;
    value.value = cast_op<std::int32_t>(number);
    return true;
  }
  static handle cast(pdev::Key key, return_value_policy, handle) { return PyLong_FromLong(key.value); }
};

template <>
struct type_caster<pdev_python::PATH> {
  PYBIND11_TYPE_CASTER(pdev_python::PATH, const_name("Union[str, bytes, os.PathLike]"));
  bool load(handle source, bool);
};

template <>
struct type_caster<pdev_python::InstancePath> {
  PYBIND11_TYPE_CASTER(pdev_python::InstancePath, const_name("Union[str, Sequence[str]]"));
  bool load(handle source, bool convert);
  static handle cast(const pdev_python::InstancePath& path, return_value_policy policy, handle parent) {
    return make_caster<std::vector<std::string>>::cast(path.steps, policy, parent);
  }
};

}  // namespace pybind11::detail
