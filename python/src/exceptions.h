// The library's exceptions as those of pdev/_errors.py.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>

namespace pdev_python {

// Sets the Python exception of a pdev::Error `thrown`, for the instance at
// `index` of a batch when given (its message then starts with the place);
// false, with nothing set, for any other exception.
bool set_error(const std::exception_ptr& thrown, std::optional<std::size_t> index);

// Makes pdev::InputError, DataError, UsageError and Error raise
// pdev.InputError, pdev.DataError, pdev.UsageError and pdev.Error with the
// same message and fields. Needs load_python_classes(); throws ImportError
// when pdev.InputKind and the library's input kinds disagree.
void register_exceptions();

}  // namespace pdev_python
