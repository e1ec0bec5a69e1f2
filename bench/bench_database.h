// The generated device database of the benchmarks (bench/gen_inputs.py:
// OUT_DIR/db, family "fam", model configuration "cfg") and its manifest,
// for the programs that drive a PDEV_MANAGER.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_manager.h"

namespace bench {

// The manifest gen_inputs.py wrote next to the inputs.
inline const nlohmann::json& manifest() {
  static const nlohmann::json m = [] {
    std::ifstream in(input_path("manifest.json"));
    if (!in)
      throw std::runtime_error("no " + input_path("manifest.json") + " (run bench/gen_inputs.py first)");
    return nlohmann::json::parse(in);
  }();
  return m;
}

// Opens the generated database (once).
inline void open_database() {
  static const bool opened = [] {
    utn_open_device_database(manifest()["db"]["root"].get<std::string>());
    return true;
  }();
  static_cast<void>(opened);
}

inline UTN_MICRO_TNODES_ENUM key(const std::string& name) { return utn_intern_utn_micro_tnodes_enum(name); }

// One lookup the generator worked out: topcell, molecule, attribute values
// and the category path (names, root first, molecule last) it must answer.
struct SAMPLE {
  std::string topcell;
  std::string molecule;
  std::map<std::string, std::string> attributes;
  std::vector<std::string> path;

  PE2 pe() const {
    std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> values;
    for (const auto& [attribute, value] : attributes) values.emplace(key(attribute), key(value));
    return PE2(key(topcell), key(molecule), values);
  }
};

struct DIE {
  std::string name;
  std::string model_id;
  std::size_t definitions = 0;  // molecule entries under LEAF_CATEGORY topcells
  std::size_t attr_molecules = 0;
  std::size_t plain_molecules = 0;
  std::size_t topcells = 0;
  std::vector<SAMPLE> samples;
};

inline DIE die(const std::string& name) {
  const nlohmann::json& d = manifest()["db"]["dies"].at(name);
  DIE out;
  out.name = name;
  out.model_id = d["model_id"].get<std::string>();
  out.definitions = d["definitions"].get<std::size_t>();
  out.attr_molecules = d["attr_molecules"].get<std::size_t>();
  out.plain_molecules = d["plain_molecules"].get<std::size_t>();
  out.topcells = d["topcells"].get<std::size_t>();
  for (const nlohmann::json& s : d["samples"]) {
    SAMPLE sample;
    sample.topcell = s["topcell"].get<std::string>();
    sample.molecule = s["molecule"].get<std::string>();
    for (const auto& [attribute, value] : s["attributes"].items())
      sample.attributes[attribute] = value.get<std::string>();
    for (const nlohmann::json& name : s["path"]) sample.path.push_back(name.get<std::string>());
    out.samples.push_back(std::move(sample));
  }
  return out;
}

// The names of a category path.
inline std::vector<std::string> path_names(const PDEV_CATEGORY_PATH& path) {
  std::vector<std::string> names;
  for (PE_HIER_CATEGORY_ENUM category : path) names.emplace_back(pe_get_pe_hier_category_name(category));
  return names;
}

inline std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "/") + name;
  return text;
}

}  // namespace bench
