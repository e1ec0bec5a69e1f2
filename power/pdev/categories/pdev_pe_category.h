/// @file
/// Records that carry a molecule's power-element categories to callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_export.h"
#include "power/pdev/pdev_hash.h"

/// Attribute key to attribute value, by ascending key. Empty: a definition
/// that depends on no attribute.
using PDEV_ATTRIBUTE_MAP = std::map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>;

/// Categories of a molecule from its root category down to its innermost one,
/// followed by the molecule itself.
using PDEV_CATEGORY_PATH = std::vector<PE_HIER_CATEGORY_ENUM>;

/// Hash of an attribute map, consistent with its equality: seed 0, then key and
/// value of each pair in ascending key order. The empty map hashes to 0.
struct PDEV_ATTRIBUTE_MAP_HASH {
  /// The hash of `attribute_map`.
  std::size_t operator()(const PDEV_ATTRIBUTE_MAP& attribute_map) const noexcept {
    std::uint64_t seed = 0;
    for (const auto& [key, value] : attribute_map) {
      pdev_hash_combine(seed, static_cast<std::int64_t>(key));
      pdev_hash_combine(seed, static_cast<std::int64_t>(value));
    }
    return static_cast<std::size_t>(seed);
  }
};

/// A molecule's category path and its innermost category (the next-to-last
/// element of the path). The path is a reference into the manager's category
/// cache, valid while the manager lives; copies refer to the same path.
struct PDEV_API PDEV_PE_CATEGORY {
  /// The record of `path`, which must outlive it, and its innermost category.
  PDEV_PE_CATEGORY(const PDEV_CATEGORY_PATH& path, PE_HIER_CATEGORY_ENUM category);

  /// The categories from the root category down, then the molecule.
  const PDEV_CATEGORY_PATH& category_path;
  /// The innermost category.
  PE_HIER_CATEGORY_ENUM category;
};

/// The category definitions of one molecule: one path keyed by the empty map,
/// or, when attribute dependent, one path per combination of attribute values.
struct PDEV_API PDEV_PE_CATEGORY_INFO {
  PDEV_PE_CATEGORY_INFO();
  /// A copy of `other`.
  PDEV_PE_CATEGORY_INFO(const PDEV_PE_CATEGORY_INFO& other);
  /// Leaves `other` with its flag and an empty `category_paths`.
  PDEV_PE_CATEGORY_INFO(PDEV_PE_CATEGORY_INFO&& other) noexcept;
  /// Makes this record a copy of `other`.
  PDEV_PE_CATEGORY_INFO& operator=(const PDEV_PE_CATEGORY_INFO& other);
  /// Takes the paths of `other`, leaving it as the move constructor does.
  PDEV_PE_CATEGORY_INFO& operator=(PDEV_PE_CATEGORY_INFO&& other) noexcept;
  ~PDEV_PE_CATEGORY_INFO();

  /// Whether the molecule's category depends on the instance's attribute values.
  bool is_attribute_dependent;
  /// The category path of each attribute combination (the empty map's alone when not attribute dependent).
  std::unordered_map<PDEV_ATTRIBUTE_MAP, PDEV_CATEGORY_PATH, PDEV_ATTRIBUTE_MAP_HASH> category_paths;
};
