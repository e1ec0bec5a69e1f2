// The check's rules beyond the shape of each file: within a file where one
// member depends on another, and across the files of a family.
#pragma once

#include "tools/pdev/check/database_files.h"
#include "tools/pdev/check/family_model.h"
#include "tools/pdev/check/finding.h"

namespace pdev_check {

// Each adds a finding for every rule of its part that `model` breaks.
void check_model_configurations(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings);
void check_default_configuration(const DATABASE_FILES& files, FINDINGS& findings);
void check_categories(const FAMILY_MODEL& model, FINDINGS& findings);
void check_som(const FAMILY_MODEL& model, FINDINGS& findings);
void check_mos(const FAMILY_MODEL& model, FINDINGS& findings);
void check_vid(const FAMILY_MODEL& model, FINDINGS& findings);
void check_supply_trees(const FAMILY_MODEL& model, FINDINGS& findings);
// The devices the library lists against the data each data set and supply
// tree has of them.
void check_devices(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings);

// The names of `items`.
std::vector<std::string> names_of(const std::vector<ITEM>& items);

}  // namespace pdev_check
