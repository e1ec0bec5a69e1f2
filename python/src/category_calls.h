// The category questions of pdev.Family and pdev.DieModel: the calls Python
// makes most, so they skip pybind11's argument handling and keep the GIL
// for an answer from a parsed die model; and the batch form, which asks a
// sequence of instances with the GIL released once.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "python/src/handles.h"

namespace pdev_python {

// Adds Family.category, Family.categories and DieModel.category.
void bind_category_questions(pybind11::class_<FamilyCore, std::shared_ptr<FamilyCore>>& family,
                             pybind11::class_<DieModelCore, std::shared_ptr<DieModelCore>>& die_model);

}  // namespace pdev_python
