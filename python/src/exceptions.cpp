// The library's exceptions as those of pdev/_errors.py.
#include "python/src/exceptions.h"

#include <optional>
#include <set>
#include <string>

#include "python/src/conversions.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace pdev_python {

namespace {

// Whether `kind` is one of the library's kinds. No default: a kind added to
// the library and not here is a compiler warning (-Wswitch), and an error in
// the builds that treat warnings so.
bool is_kind(pdev::InputKind kind) {
  switch (kind) {
    case pdev::InputKind::database:
    case pdev::InputKind::family:
    case pdev::InputKind::configuration:
    case pdev::InputKind::die:
    case pdev::InputKind::model_type:
    case pdev::InputKind::topcell:
    case pdev::InputKind::molecule:
    case pdev::InputKind::attribute:
    case pdev::InputKind::attribute_value:
    case pdev::InputKind::device:
    case pdev::InputKind::speed_grade:
    case pdev::InputKind::power_model:
    case pdev::InputKind::voltage:
    case pdev::InputKind::bump:
    case pdev::InputKind::rail:
    case pdev::InputKind::package_rail:
    case pdev::InputKind::instance:
    case pdev::InputKind::tjmax:
    case pdev::InputKind::member:
    case pdev::InputKind::value:
    case pdev::InputKind::file:
      return true;
  }
  return false;
}

// pdev.InputKind's values must be the library's identifiers of its kinds,
// all of them and no others. The kinds are numbered from 0 without gaps, so
// they end at the first number that is no kind.
void check_input_kinds() {
  std::set<std::string> library;
  for (int number = 0; is_kind(static_cast<pdev::InputKind>(number)); ++number) {
    library.insert(pdev::to_identifier(static_cast<pdev::InputKind>(number)));
  }
  std::set<std::string> python;
  for (const py::handle member : python_class("InputKind")) python.insert(py::str(member.attr("value")));
  if (library != python) {
    throw py::import_error("pdev: pdev/_errors.py's InputKind does not list the library's input kinds");
  }
}

void raise(const py::object& error) { PyErr_SetObject(py::type::handle_of(error).ptr(), error.ptr()); }

}  // namespace

bool set_error(const std::exception_ptr& thrown, std::optional<std::size_t> index) {
  // In a batch the message starts with the instance's place, and the
  // exception carries it as `index`.
  const std::string prefix = index ? "instance " + std::to_string(*index) + ": " : std::string();
  const py::object place = index ? py::object(py::int_(*index)) : py::object(py::none());
  try {
    try {
      std::rethrow_exception(thrown);
    } catch (const pdev::InputError& error) {
      raise(python_class("InputError")(
          prefix + error.what(), "kind"_a = python_class("InputKind")(pdev::to_identifier(error.kind())),
          "name"_a = error.name(), "scope"_a = error.scope(), "choices"_a = error.choices(),
          "closest"_a = error.closest(), "problem"_a = error.problem(),
          "location"_a = to_python(error.location()), "index"_a = place));
    } catch (const pdev::DataError& error) {
      raise(python_class("DataError")(prefix + error.what(), "location"_a = to_python(error.location()),
                                      "reason"_a = error.reason(), "library_text"_a = error.library_text(),
                                      "library_text_is_sentence"_a = error.library_text_is_sentence(),
                                      "index"_a = place));
    } catch (const pdev::UsageError& error) {
      raise(python_class("UsageError")(prefix + error.what(), "index"_a = place));
    } catch (const pdev::Error& error) {
      raise(python_class("Error")(prefix + error.what(), "index"_a = place));
    } catch (...) {
      return false;
    }
  } catch (py::error_already_set& failure) {
    // Building the Python exception failed (out of memory, say): raise that.
    failure.restore();
  }
  return true;
}

void register_exceptions() {
  check_input_kinds();
  py::register_exception_translator([](std::exception_ptr thrown) {
    if (!set_error(thrown, std::nullopt)) std::rethrow_exception(thrown);
  });
}

}  // namespace pdev_python
