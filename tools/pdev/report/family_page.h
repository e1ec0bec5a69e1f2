// The page of `pdev report`: one self-contained HTML file about a family
// (its overview, category hierarchies, VID tables with plots, SOM and MOS
// factors, rails, and the check's findings), built from the library's
// answers and a check result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pdev/pdev.h"
#include "tools/pdev/check/check.h"

namespace pdev_report {

// Bounds that keep the page of a large family small enough to open: beyond
// each, the page says how much it left out and which command shows it.
struct PageLimits {
  std::size_t vid_tables = 64;          // VID tables (each with its plot)
  std::size_t molecules_per_die = 600;  // molecule entries listed in a die model's hierarchy
  std::size_t categories_per_die = 1500;
  std::size_t table_rows = 400;  // rows of each SOM, MOS and rail table
  std::size_t findings = 200;
};

// The temperature of the page's VID tables, degrees C.
constexpr float k_vid_temperature_c = 25.0f;

struct FamilyPage {
  std::string html;
  // The sections the library could not answer (broken data), each with the
  // library's text; the page shows them in place of the section.
  std::vector<std::string> failures;
};

// The page of `family`, with `check`'s findings (run on the same family).
FamilyPage family_page(const pdev::Family& family, const pdev_check::CHECK_RESULT& check,
                       const PageLimits& limits = {});

}  // namespace pdev_report
