// The answers a parsed die model must give, worked out from its category data
// (bench/category_walk.h) without the library, and a check of the library's
// answers against them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/category_walk.h"
#include "power/interfaces/pe.h"
#include "power/pdev/pdev_manager.h"

namespace bench {

// One lookup: a PE2 with one combination of attribute values (none for a
// plain molecule) and what each of the three lookups must answer for it.
struct EXPECTED_LOOKUP {
  PE2 pe;
  KEY topcell;
  KEY molecule;
  PDEV_CATEGORY_PATH path;                        // of this combination
  PE_HIER_CATEGORY_ENUM innermost;                // path[size - 2]
  std::unordered_set<PE_HIER_CATEGORY_ENUM> all;  // innermost categories of the molecule
  std::size_t definitions;                        // combinations of the molecule
  bool attribute_dependent;
};

// The category named like `key`; throws when the open table has none.
inline PE_HIER_CATEGORY_ENUM category_of(KEY key) {
  const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(utn_get_debug_string(key));
  if (category < 0) throw std::runtime_error(std::string("no category named ") + utn_get_debug_string(key));
  return category;
}

inline std::string path_text(const PDEV_CATEGORY_PATH& path) {
  std::string text;
  for (PE_HIER_CATEGORY_ENUM c : path) {
    if (!text.empty()) text += '/';
    text += pe_get_pe_hier_category_name(c);
  }
  return text;
}

// Every combination of every (topcell, molecule) pair of the definitions,
// ordered by topcell, molecule and path (not by hash-container order).
inline std::vector<EXPECTED_LOOKUP> expected_lookups(const DIE_MODEL_DEFINITIONS& definitions) {
  std::vector<EXPECTED_LOOKUP> lookups;
  for (const auto& [topcell, molecules] : definitions) {
    for (const auto& [molecule, molecule_definitions] : molecules) {
      std::vector<PDEV_CATEGORY_PATH> paths;
      std::unordered_set<PE_HIER_CATEGORY_ENUM> all;
      for (const COMBINATION& combination : molecule_definitions.combinations) {
        PDEV_CATEGORY_PATH path;
        for (KEY key : combination.path) path.push_back(category_of(key));
        all.insert(path[path.size() - 2]);
        paths.push_back(std::move(path));
      }
      for (std::size_t c = 0; c < paths.size(); ++c) {
        std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> attributes;
        const COMBINATION& combination = molecule_definitions.combinations[c];
        for (std::size_t i = 0; i < combination.values.size(); ++i)
          attributes.emplace(molecule_definitions.attributes[i], combination.values[i]);
        lookups.push_back(EXPECTED_LOOKUP{PE2(topcell, molecule, attributes), topcell, molecule, paths[c],
                                          paths[c][paths[c].size() - 2], all, paths.size(),
                                          !molecule_definitions.attributes.empty()});
      }
    }
  }
  std::sort(lookups.begin(), lookups.end(), [](const EXPECTED_LOOKUP& a, const EXPECTED_LOOKUP& b) {
    if (a.topcell != b.topcell) return a.topcell < b.topcell;
    if (a.molecule != b.molecule) return a.molecule < b.molecule;
    return a.path < b.path;
  });
  return lookups;
}

// The first answer of `manager` for die `znum` (configuration `configuration`)
// that differs from `lookups` (EXPECTED_LOOKUPs, or records derived from
// them), in words; "" when every answer is right.
template <class LOOKUPS>
std::string first_wrong_answer(PDEV_MANAGER& manager, KEY znum, const std::string& configuration,
                               const LOOKUPS& lookups) {
  for (const EXPECTED_LOOKUP& lookup : lookups) {
    const std::string what = std::string(utn_get_debug_string(lookup.topcell)) + "/" +
                             utn_get_debug_string(lookup.molecule) + " of " + utn_get_debug_string(znum);
    const PDEV_PE_CATEGORY category = manager.get_molecule_category(lookup.pe, znum, configuration);
    if (category.category_path != lookup.path || category.category != lookup.innermost) {
      return "get_molecule_category(PE2) of " + what + ": " + path_text(category.category_path) +
             ", expected " + path_text(lookup.path);
    }
    if (manager.get_molecule_category(lookup.topcell, lookup.molecule, znum, configuration) != lookup.all)
      return "get_molecule_category(topcell, molecule) of " + what + ": not the expected set";
    const PDEV_PE_CATEGORY_INFO& info =
        manager.get_full_category_info(lookup.topcell, lookup.molecule, znum, configuration);
    if (info.category_paths.size() != lookup.definitions ||
        info.is_attribute_dependent != lookup.attribute_dependent) {
      return "get_full_category_info of " + what + ": " + std::to_string(info.category_paths.size()) +
             " definitions" + (info.is_attribute_dependent ? ", attribute dependent" : "") + "; expected " +
             std::to_string(lookup.definitions) + (lookup.attribute_dependent ? ", attribute dependent" : "");
    }
  }
  return "";
}

}  // namespace bench
