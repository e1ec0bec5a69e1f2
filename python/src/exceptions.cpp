// The library's exceptions as those of pdev/_errors.py.
#include "python/src/exceptions.h"

#include <set>

#include "python/src/conversions.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace pdev_python {

namespace {

// The pdev.InputKind member of each kind; nullptr for a value that is no
// kind. No default: a kind added to the library and not here is a compiler
// warning (-Wswitch), and an error in the builds that treat warnings so.
const char* member_name(pdev::InputKind kind) {
  switch (kind) {
    case pdev::InputKind::database:
      return "DATABASE";
    case pdev::InputKind::family:
      return "FAMILY";
    case pdev::InputKind::configuration:
      return "CONFIGURATION";
    case pdev::InputKind::die:
      return "DIE";
    case pdev::InputKind::model_type:
      return "MODEL_TYPE";
    case pdev::InputKind::topcell:
      return "TOPCELL";
    case pdev::InputKind::molecule:
      return "MOLECULE";
    case pdev::InputKind::attribute:
      return "ATTRIBUTE";
    case pdev::InputKind::attribute_value:
      return "ATTRIBUTE_VALUE";
    case pdev::InputKind::device:
      return "DEVICE";
    case pdev::InputKind::speed_grade:
      return "SPEED_GRADE";
    case pdev::InputKind::power_model:
      return "POWER_MODEL";
    case pdev::InputKind::voltage:
      return "VOLTAGE";
    case pdev::InputKind::bump:
      return "BUMP";
    case pdev::InputKind::rail:
      return "RAIL";
    case pdev::InputKind::package_rail:
      return "PACKAGE_RAIL";
    case pdev::InputKind::instance:
      return "INSTANCE";
    case pdev::InputKind::tjmax:
      return "TJMAX";
    case pdev::InputKind::value:
      return "VALUE";
    case pdev::InputKind::file:
      return "FILE";
  }
  return nullptr;
}

// pdev.InputKind must have a member for every kind and none besides: the
// kinds are numbered from 0 without gaps, so they end at the first number
// that is no kind.
void check_input_kinds() {
  std::set<std::string> library;
  for (int number = 0;; ++number) {
    const char* name = member_name(static_cast<pdev::InputKind>(number));
    if (name == nullptr) break;
    library.insert(name);
  }
  std::set<std::string> python;
  for (const py::handle name : python_class("InputKind").attr("__members__")) python.insert(py::str(name));
  if (library != python) {
    throw py::import_error("pdev: pdev/_errors.py's InputKind does not list the library's input kinds");
  }
}

void raise(const py::object& error) { PyErr_SetObject(py::type::handle_of(error).ptr(), error.ptr()); }

}  // namespace

void register_exceptions() {
  check_input_kinds();
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      try {
        std::rethrow_exception(thrown);
      } catch (const pdev::InputError& error) {
        raise(python_class("InputError")(
            error.what(), "kind"_a = python_class("InputKind")[member_name(error.kind())],
            "name"_a = error.name(), "scope"_a = error.scope(), "choices"_a = error.choices(),
            "closest"_a = error.closest(), "problem"_a = error.problem(),
            "location"_a = to_python(error.location())));
      } catch (const pdev::DataError& error) {
        raise(python_class("DataError")(error.what(), "location"_a = to_python(error.location()),
                                        "reason"_a = error.reason(), "library_text"_a = error.library_text(),
                                        "library_text_is_sentence"_a = error.library_text_is_sentence()));
      } catch (const pdev::UsageError& error) {
        raise(python_class("UsageError")(error.what()));
      } catch (const pdev::Error& error) {
        raise(python_class("Error")(error.what()));
      }
    } catch (py::error_already_set& failure) {
      // Building the Python exception failed (out of memory, say): raise that.
      failure.restore();
    }
  });
}

}  // namespace pdev_python
