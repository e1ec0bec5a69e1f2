// Tree keys to hierarchy categories, by name.
#include <string>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/pdev_manager.h"

// Asks both outside libraries on every call: the key's name, then the
// category of that name. Nothing is remembered between calls.
PE_HIER_CATEGORY_ENUM PDEV_MANAGER::get_pe_hier_category_enum(UTN_MICRO_TNODES_ENUM key) const {
  const char* name = utn_get_debug_string(key);
  const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(name);
  if (category == PE_HIER_CATEGORY_INVALID) {
    PDEV_INTERNAL_ERROR(std::string("Cannot convert UTN enum ") + name +
                        "to PE_HIER_CATEGORY_ENUM. Please make sure an enum for this PE is defined in "
                        "vortane/tools/atmgen/pe_enums.enu");
  }
  return category;
}
