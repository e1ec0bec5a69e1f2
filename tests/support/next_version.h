// Test support: the sample database turned into a next version of itself,
// with three known edits, for the tests of pdev::diff and `pdev diff`:
//   - Z1801's SOM_CORRELATED_MAX_ES goes from 1.1 to 1.12;
//   - the category PE_DIST_RAM is renamed PE_LUT_MEMORY (in die model cat_r1
//     of helix_production and in hier_categories.json);
//   - a device hx3311 is added: VID, ITD and MOS data for SG_1/PM_PRODUCTION
//     and a supply tree, copied from hx3310.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace next_version {

inline std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Replaces every `from` in the file (at least one must be there).
inline void edit(const std::filesystem::path& path, const std::string& from, const std::string& to) {
  std::string text = read(path);
  std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from + " in " + path.string());
  for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  write(path, text);
}

// Applies the three edits to the copy of the sample database at `root`.
inline void make(const std::filesystem::path& root) {
  const std::filesystem::path helix = root / "helix";
  edit(helix / "ddb_helix_som_pwr.json", "\"SOM_CORRELATED_MAX_ES\": 1.1,",
       "\"SOM_CORRELATED_MAX_ES\": 1.12,");
  edit(root / "hier_categories.json", "\"PE_DIST_RAM\"", "\"PE_LUT_MEMORY\"");
  edit(helix / "micro" / "Z1801" / "cat_r1.category.json", "\"PE_DIST_RAM\"", "\"PE_LUT_MEMORY\"");
  edit(helix / "ddb_helix_vid_pwr.json", "\"VID_SCALERS\": {",
       "\"VID_SCALERS\": {\n    \"hx3311\": {\"SG_1\": {\"PM_PRODUCTION\": "
       "{\"825MV\": 0.94, \"875MV\": 1.0, \"925MV\": 1.07}}},");
  edit(helix / "ddb_helix_vid_pwr.json", "\"ITD\": {",
       "\"ITD\": {\n    \"hx3311\": {\"ITD_VOLTAGE_CUTOFF\": 900, \"ITD_TEMP_CUTOFF\": 25, \"ITD_SLOPE\": "
       "2.0},");
  const std::filesystem::path mos = helix / "ddb_helix_mos_pwr.json";
  edit(mos, "\"MOS_DEVICES\": {", "\"MOS_DEVICES\": {\n      \"hx3311\": 1,");
  edit(mos, "\"MOS_SIGMA_FACTOR\": {",
       "\"MOS_SIGMA_FACTOR\": {\n      \"hx3311\": {\"VCCINT\": 0.11, \"VCC_IO\": 0.05, \"VCCAUX\": 0.06},");
  edit(mos, "\"MOS_CORRELATION_FACTOR\": {",
       "\"MOS_CORRELATION_FACTOR\": {\n      \"hx3311\": {\"SG_1\": {\"PM_PRODUCTION\": "
       "{\"825MV\": 0.72, \"875MV\": 0.78, \"925MV\": 0.84, \"DEFAULT\": 0.76}}},");
  std::filesystem::copy_file(helix / "supply" / "hx3310_supply.json",
                             helix / "supply" / "hx3311_supply.json");
}

}  // namespace next_version
