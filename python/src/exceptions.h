// The library's exceptions as those of pdev/_errors.py.
#pragma once

namespace pdev_python {

// Makes pdev::InputError, DataError, UsageError and Error raise
// pdev.InputError, pdev.DataError, pdev.UsageError and pdev.Error with the
// same message and fields. Needs load_python_classes(); throws ImportError
// when pdev.InputKind and the library's input kinds disagree.
void register_exceptions();

}  // namespace pdev_python
