// Arguments that no signature of a call takes: pdev.ArgumentTypeError,
// naming the parameter and what it takes.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace pdev_python {

// Makes every function and method of `module` (its classes' too) raise
// pdev.ArgumentTypeError where pybind11 would raise its TypeError that
// lists every signature. Call it once every binding is made.
void install_argument_errors(pybind11::module_& module);

// Sets pdev.ArgumentTypeError for a call of `function` ("Family.category")
// with `args` (the handle first, for a method) and `kwargs` (may be null),
// which none of `signatures` ("(self: pdev.Family, die: str) -> R") takes.
void set_argument_error(const std::string& function, const std::vector<std::string>& signatures,
                        PyObject* args, PyObject* kwargs);

}  // namespace pdev_python
