/// @file
/// Power-estimator library parts: hierarchy categories and the micro-tnode loader.
///
/// Thread safety: the category table functions may be called from any thread;
/// the lookups take no lock. A PE_MICRO_TNODES may be shared between threads;
/// it locks its own cache.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "power/interfaces/platform_export.h"
#include "power/interfaces/utn_dag.h"

/// A power-element hierarchy category (molecules are categories too). The
/// number of a name is fixed for the process when the name is first read from
/// a hier_categories.json table; the open database's table says which names
/// are categories.
enum PE_HIER_CATEGORY_ENUM : int32_t {
  PE_HIER_CATEGORY_INVALID = -1,
};

/// Lookups answer from the calling thread's database: a view's table where a
/// UTN_DATABASE_SCOPE of it is active (utn_database_view.h), else the open
/// database's.
///
/// The category named `name` in the open database's table, or -1 when the
/// table has no such name (or `name` is null). Allocates nothing: fit to be
/// called on every conversion of a key to its category.
PDEV_PLATFORM_API PE_HIER_CATEGORY_ENUM pe_get_pe_hier_category_enum_by_string(const char* name);

/// The user-facing name of `category`; "" for a number that names no category
/// of the open table. Valid for the life of the process.
PDEV_PLATFORM_API const char* pe_get_user_string(PE_HIER_CATEGORY_ENUM category);

/// The name of `category` (the key name it is found by); "" when it has none.
PDEV_PLATFORM_API const char* pe_get_pe_hier_category_name(PE_HIER_CATEGORY_ENUM category);

/// Replaces the open table with the one in `<root>/hier_categories.json`
/// (`{"NAME": "User name", ...}`), read without interning its names; a
/// missing file gives an empty table. Throws UTN_LOAD_EXCEPTION (utn_load.h)
/// naming the file, the position and the fault when the file cannot be read
/// or is invalid, or std::bad_alloc; the open table then stays as it was.
/// Called by utn_open_device_database.
PDEV_PLATFORM_API void pe_load_hier_categories(const std::string& root);

/// Loader of the micro-tnode trees of one family: model configurations and
/// per-die data under `<root>/<family>/micro/`.
class PDEV_PLATFORM_API PE_MICRO_TNODES {
 public:
  /// A loader of the trees of `family`; it reads nothing before it is asked.
  explicit PE_MICRO_TNODES(const std::string& family);
  ~PE_MICRO_TNODES();
  PE_MICRO_TNODES(const PE_MICRO_TNODES&) = delete;
  PE_MICRO_TNODES& operator=(const PE_MICRO_TNODES&) = delete;

  /// A tree of the family, read on first demand and kept while the loader
  /// lives. Its file is `<root>/<family>/micro/<group>/<name>.json` (empty
  /// kind) or `.../<name>.<kind>.json`. When there is no such data (no
  /// database open, an invalid name, a missing or invalid file) it answers a
  /// tree with a null root. A missing file is an ordinary answer; any other
  /// fault (bad JSON, a folder, a link loop, no permission) goes out as one
  /// level-0 message line with its cause. Throws std::bad_alloc when memory
  /// runs out; the cache then stays as it was.
  UTN_MICRO_TNODES_DAG& fetch_micro_tnodes_dag(std::string group, std::string name, std::string kind);

  /// The family whose trees the loader reads.
  const std::string& get_family() const noexcept { return m_family; }

 private:
  std::string m_family;
  std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<UTN_MICRO_TNODES_DAG>> m_trees;
};

/// A power-estimator instance: one power element, a molecule of a topcell,
/// with the attribute values it was created with.
class PDEV_PLATFORM_API PE2 {
 public:
  /// An instance of `molecule` in `topcell`, with its attribute values.
  PE2(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
      std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> attributes = {});
  virtual ~PE2();

  /// The value of `attribute`, or UTN_MICRO_TNODES_INVALID when it has none.
  virtual UTN_MICRO_TNODES_ENUM get_attribute_value(UTN_MICRO_TNODES_ENUM attribute) const;

  /// The topcell the instance belongs to.
  UTN_MICRO_TNODES_ENUM m_topcell;
  /// The molecule the instance is of.
  UTN_MICRO_TNODES_ENUM m_molecule;

 private:
  std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> m_attributes;
};
