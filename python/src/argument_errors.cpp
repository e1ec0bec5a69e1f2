// Arguments that no signature of a call takes.
//
// pybind11 tries each signature of a function in turn and, when none takes
// the arguments, raises a TypeError that lists them all with the arguments'
// reprs. Every pybind11 function of the module is a Python function object
// that calls pybind11's dispatcher through its method table; the table's
// entry is pointed at a dispatcher here that calls pybind11's and, on that
// one TypeError, raises pdev/_arguments.py's error in its place. A call
// whose arguments fit pays one function call more.
#include "python/src/argument_errors.h"

#include <pybind11/stl.h>

#include <cstring>

namespace py = pybind11;

namespace pdev_python {

namespace {

PyCFunctionWithKeywords g_pybind11_dispatcher = nullptr;

// Whether the error set is pybind11's own for arguments no signature takes.
bool is_pybind11_mismatch() {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  bool mismatch = false;
  if (value != nullptr) {
    if (PyObject* text = PyObject_Str(value)) {
      const char* message = PyUnicode_AsUTF8(text);
      mismatch =
          message != nullptr && (std::strstr(message, "(): incompatible function arguments") != nullptr ||
                                 std::strstr(message, "(): incompatible constructor arguments") != nullptr);
      Py_DECREF(text);
    }
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
  return mismatch;
}

PyObject* dispatcher(PyObject* capsule, PyObject* args, PyObject* kwargs) {
  PyObject* result = g_pybind11_dispatcher(capsule, args, kwargs);
  if (result != nullptr || !is_pybind11_mismatch()) return result;
  PyErr_Clear();
  std::vector<std::string> signatures;
  std::string function;
  try {
    const auto* record = static_cast<const py::detail::function_record*>(
        PyCapsule_GetPointer(capsule, py::detail::get_function_record_capsule_name()));
    if (record == nullptr) return nullptr;
    for (const py::detail::function_record* it = record; it != nullptr; it = it->next) {
      signatures.emplace_back(it->signature);
    }
    if (record->scope && PyType_Check(record->scope.ptr())) {
      function = py::str(record->scope.attr("__name__")).cast<std::string>() + ".";
    }
    function += record->is_constructor ? std::string() : std::string(record->name);
    if (record->is_constructor) function.pop_back();  // Database(), not Database.__init__()
  } catch (py::error_already_set& failure) {
    failure.restore();
    return nullptr;
  }
  set_argument_error(function, signatures, args, kwargs);
  return nullptr;
}

// Points the method table of pybind11 function `value` (a function, or a
// method, static method or property of a class) at dispatcher().
void reroute(py::handle value) {
  if (PyInstanceMethod_Check(value.ptr())) value = PyInstanceMethod_GET_FUNCTION(value.ptr());
  if (py::isinstance<py::staticmethod>(value)) value = value.attr("__func__");
  if (!PyCFunction_Check(value.ptr())) return;
  PyObject* self = PyCFunction_GET_SELF(value.ptr());
  if (self == nullptr || !PyCapsule_IsValid(self, py::detail::get_function_record_capsule_name())) return;
  auto* table = reinterpret_cast<PyCFunctionObject*>(value.ptr())->m_ml;
  const auto meth = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(table->ml_meth));
  if (g_pybind11_dispatcher == nullptr) g_pybind11_dispatcher = meth;
  if (meth == g_pybind11_dispatcher) {
    table->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatcher));
  }
}

}  // namespace

void set_argument_error(const std::string& function, const std::vector<std::string>& signatures,
                        PyObject* args, PyObject* kwargs) {
  try {
    static const py::handle build =
        py::object(py::module_::import("pdev._arguments").attr("argument_error")).release();
    const py::object error =
        build(function, signatures, py::reinterpret_borrow<py::object>(args),
              kwargs ? py::reinterpret_borrow<py::object>(kwargs) : py::object(py::none()));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  } catch (py::error_already_set& failure) {
    failure.restore();
  } catch (const std::exception& failure) {
    PyErr_SetString(PyExc_TypeError, failure.what());
  }
}

void install_argument_errors(py::module_& module) {
  for (const auto& [name, value] : module.attr("__dict__").cast<py::dict>()) {
    if (PyType_Check(value.ptr())) {
      for (const auto& [member_name, member] : value.attr("__dict__").cast<py::dict>()) {
        if (PyObject_TypeCheck(member.ptr(), &PyProperty_Type)) continue;  // no arguments but the handle
        reroute(member);
      }
    } else {
      reroute(value);
    }
  }
}

}  // namespace pdev_python
