/// @file
/// Tree-node store: read-only trees of keyed nodes loaded from the device
/// database, and the registry of key names.
///
/// A tree is compact and immutable once built: every node lives in one
/// contiguous array owned by its UTN_MICRO_TNODES_DAG, and a UTN_DAG_NODE is a
/// pointer-sized handle into it, valid while the tree lives. Trees read with
/// read_dag_from_pdb live for the process.
///
/// Thread safety: trees and handles are immutable and may be read from any
/// number of threads. The registry and the store cache have their own locks;
/// every free function here may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The store's cell layout (utn_detail::CELL), visible so that get_child inlines.
#include "power/interfaces/platform_export.h"
#include "power/interfaces/utn_cell_layout.h"

/// Keys of tree nodes. The named members are the keys with fixed numbers;
/// any other int32 value is a key too (pinned by a database's keys.json, or
/// interned when a data set first uses a name).
enum UTN_MICRO_TNODES_ENUM : int32_t {
  UTN_MICRO_TNODES_INVALID = -1,
  UTN_MICRO_TNODES_DEFAULT = 517,
  UTN_MICRO_TNODES_STATIC_MODEL = 562,
  UTN_MICRO_TNODES_DYNAMIC_MODEL = 563,
  UTN_MICRO_TNODES_TYPICAL = 3049,
  UTN_MICRO_TNODES_MAXIMUM = 3050,
  UTN_MICRO_TNODES_MOS_CORRELATION_FACTOR = 5210,
  UTN_MICRO_TNODES_MOS_SIGMA_FACTOR = 5211,
  UTN_MICRO_TNODES_VID_SCALERS = 5755,
  UTN_MICRO_TNODES_ITD_SLOPE = 5846,
  UTN_MICRO_TNODES_MOS_DEVICES = 8503,
  UTN_MICRO_TNODES_SUPPLY_MAP = 8870,
  UTN_MICRO_TNODES_RAIL_MICRO_TREE = 8871,
  UTN_MICRO_TNODES_INSTANCE_MICRO_TREES = 8872,
  UTN_MICRO_TNODES_DIE_RAIL = 8873,
  UTN_MICRO_TNODES_REGULATOR = 8874,
  UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE = 10791,
  UTN_MICRO_TNODES_CATEGORY_HIERARCHY = 23645,
  UTN_MICRO_TNODES_CATEGORY_DEFAULTS = 23646,
  UTN_MICRO_TNODES_ROOT_CATEGORY = 23647,
  UTN_MICRO_TNODES_LEAF_CATEGORY = 23648,
  UTN_MICRO_TNODES_ITD = 24117,
  UTN_MICRO_TNODES_ITD_TEMP_CUTOFF = 24118,
  UTN_MICRO_TNODES_ITD_VOLTAGE_CUTOFF = 24119,
  UTN_MICRO_TNODES_LIFESPAN_11_4_YEARS = 24185,
  UTN_MICRO_TNODES_NO_SIGMA_RAIL = 24197,
  UTN_MICRO_TNODES_MOS = 24436,
  UTN_MICRO_TNODES_MOS_SUPPORTED = 24437,
  UTN_MICRO_TNODES_SOM = 24489,
  UTN_MICRO_TNODES_SOM_SIMULATED_MAX = 24491,
  UTN_MICRO_TNODES_SOM_CORRELATED_MAX = 24492,
  UTN_MICRO_TNODES_SOM_CORRELATED_MAX_ES = 24493,
  UTN_MICRO_TNODES_SOM_MAX_TO_TYPICAL = 24494,
};

/// A database's keys.json may pin a name to a number in [UTN_FIRST_PINNED_KEY,
/// UTN_FIRST_INTERNED_KEY). Names that no fixed key or pin has are handed
/// numbers from UTN_FIRST_INTERNED_KEY up.
constexpr int32_t UTN_FIRST_PINNED_KEY = 0;
/// The first number handed out to a name that no fixed key or pin has.
constexpr int32_t UTN_FIRST_INTERNED_KEY = 1000000;

/// The value of a leaf: a float or a text. A variant of a branch holds neither.
class PDEV_PLATFORM_API UTN_VARIANT {
 public:
  UTN_VARIANT() noexcept = default;
  /// A float value.
  explicit UTN_VARIANT(float value) noexcept : m_kind(KIND::FLOAT), m_float(value) {}
  /// `text` must be null-terminated and outlive the variant.
  explicit UTN_VARIANT(const char* text) noexcept : m_kind(KIND::STRING), m_text(text) {}

  /// Whether the variant holds a float.
  bool holds_float() const noexcept { return m_kind == KIND::FLOAT; }
  /// Whether the variant holds a text.
  bool holds_string() const noexcept { return m_kind == KIND::STRING; }

  /// The float; throws std::logic_error when the variant holds none.
  float get_float() const;
  /// The float, as get_float().
  operator float() const { return get_float(); }

  /// The text, valid while the tree it came from lives; throws
  /// std::logic_error when the variant holds none.
  const char* get_string() const;

 private:
  enum class KIND : uint8_t { NONE, FLOAT, STRING };
  KIND m_kind = KIND::NONE;
  float m_float = 0.0f;
  const char* m_text = nullptr;
};

class UTN_DAG_NODE;

/// The children of a node: contiguous, in stored order.
// Only inline members, so nothing of it is exported: its few members that
// need a complete UTN_DAG_NODE are defined after it.
class UTN_CHILD_RANGE {
 public:
  /// A random-access iterator over the children: the operations below.
  class iterator {
   public:
    /// @name Iterator traits
    //@{
    /// The traits of a random-access iterator whose values are UTN_DAG_NODE handles.
    using iterator_category = std::random_access_iterator_tag;
    using value_type = UTN_DAG_NODE;
    using difference_type = std::ptrdiff_t;
    using pointer = const UTN_DAG_NODE*;
    using reference = UTN_DAG_NODE;
    //@}

    iterator() noexcept = default;
    /// An iterator at the child whose cell is `cell`.
    explicit iterator(const utn_detail::CELL* cell) noexcept : m_cell(cell) {}
    /// The child the iterator is at.
    UTN_DAG_NODE operator*() const noexcept;
    /// Steps to the next child.
    iterator& operator++() noexcept {
      ++m_cell;
      return *this;
    }
    /// Steps to the next child; answers the iterator before the step.
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    /// The number of children from `other` to this iterator (both of one range).
    difference_type operator-(iterator other) const noexcept { return m_cell - other.m_cell; }
    /// Whether two iterators are at the same child.
    friend bool operator==(iterator a, iterator b) noexcept { return a.m_cell == b.m_cell; }
    /// Whether two iterators are at different children.
    friend bool operator!=(iterator a, iterator b) noexcept { return a.m_cell != b.m_cell; }

   private:
    const utn_detail::CELL* m_cell = nullptr;
  };

  UTN_CHILD_RANGE() noexcept = default;
  /// The `count` children whose cells start at `first`.
  UTN_CHILD_RANGE(const utn_detail::CELL* first, std::size_t count)
  noexcept : m_first(first), m_count(count) {}

  /// The first child.
  iterator begin() const noexcept { return iterator(m_first); }
  /// One past the last child.
  iterator end() const noexcept { return iterator(m_first != nullptr ? m_first + m_count : nullptr); }
  /// The number of children.
  std::size_t size() const noexcept { return m_count; }
  /// Whether there are no children.
  bool empty() const noexcept { return m_count == 0; }
  /// The child at `index`; requires index < size().
  UTN_DAG_NODE operator[](std::size_t index) const noexcept;

 private:
  const utn_detail::CELL* m_first = nullptr;
  std::size_t m_count = 0;
};

/// Handle of one node, or null. Copyable, pointer-sized, compares and hashes by
/// the node it designates. A null handle behaves as an absent node: it has no
/// key (UTN_MICRO_TNODES_INVALID), no children and no value.
class PDEV_PLATFORM_API UTN_DAG_NODE {
 public:
  UTN_DAG_NODE() noexcept = default;
  /// The null handle.
  UTN_DAG_NODE(std::nullptr_t) noexcept {}
  /// The handle of a node cell of a tree built by the loader.
  explicit UTN_DAG_NODE(const utn_detail::CELL* cell) noexcept : m_cell(cell) {}

  /// The node's own key.
  UTN_MICRO_TNODES_ENUM key() const noexcept {
    return m_cell != nullptr ? static_cast<UTN_MICRO_TNODES_ENUM>(m_cell->key) : UTN_MICRO_TNODES_INVALID;
  }
  /// True when the node carries a value (float or text) instead of children.
  bool is_leaf() const noexcept {
    return m_cell != nullptr && utn_detail::cell_type(m_cell) != utn_detail::CELL_BRANCH;
  }
  /// The child with `key`, else null. Constant expected time on wide nodes.
  UTN_DAG_NODE get_child(UTN_MICRO_TNODES_ENUM key) const noexcept {
    return UTN_DAG_NODE(m_cell != nullptr ? utn_detail::find_child(m_cell, key) : nullptr);
  }
  /// The node reached by following `path` child by child; null when a step is
  /// missing. An empty path answers this node.
  UTN_DAG_NODE move_to_dag_branch(const std::vector<UTN_MICRO_TNODES_ENUM>& path) const noexcept;
  /// The children in stored order.
  UTN_CHILD_RANGE get_children() const noexcept {
    // A leaf's count is 0.
    if (m_cell == nullptr) return UTN_CHILD_RANGE();
    const uint32_t count = utn_detail::cell_count(m_cell);
    if (count == 0) return UTN_CHILD_RANGE();
    return UTN_CHILD_RANGE(utn_detail::first_child(m_cell), count);
  }
  /// The node's value; the store keeps one value per node, so both answer the
  /// same variant. A branch answers an empty variant.
  UTN_VARIANT get_stored_value() const noexcept;
  /// The node's value, as get_stored_value().
  UTN_VARIANT get_data() const noexcept;

  /// Member access through a handle, as through a pointer to its node.
  const UTN_DAG_NODE* operator->() const noexcept { return this; }
  /// True for the handle of a node, false for the null handle.
  explicit operator bool() const noexcept { return m_cell != nullptr; }
  /// The node's cell in its tree; null for the null handle.
  const utn_detail::CELL* cell() const noexcept { return m_cell; }

  /// Whether two handles designate the same node (or are both null).
  friend bool operator==(UTN_DAG_NODE a, UTN_DAG_NODE b) noexcept { return a.m_cell == b.m_cell; }
  /// Whether two handles designate different nodes.
  friend bool operator!=(UTN_DAG_NODE a, UTN_DAG_NODE b) noexcept { return a.m_cell != b.m_cell; }

 private:
  const utn_detail::CELL* m_cell = nullptr;
};

inline UTN_DAG_NODE UTN_CHILD_RANGE::iterator::operator*() const noexcept { return UTN_DAG_NODE(m_cell); }
inline UTN_DAG_NODE UTN_CHILD_RANGE::operator[](std::size_t index) const noexcept {
  return UTN_DAG_NODE(m_first + index);
}

/// One loaded tree; owns its nodes. Not copyable.
class PDEV_PLATFORM_API UTN_MICRO_TNODES_DAG {
 public:
  /// An empty tree: its root is null.
  UTN_MICRO_TNODES_DAG() noexcept;
  /// Takes the cells built by the loader; `root` indexes the root cell.
  UTN_MICRO_TNODES_DAG(std::unique_ptr<utn_detail::CELL[]> cells, std::size_t cell_count, std::size_t root,
                       std::string source);
  /// The same from a loader that counted the nodes (`node_count`, the root
  /// included), which saves a walk over the tree.
  UTN_MICRO_TNODES_DAG(std::unique_ptr<utn_detail::CELL[]> cells, std::size_t cell_count, std::size_t root,
                       std::size_t node_count, std::string source);
  ~UTN_MICRO_TNODES_DAG();
  UTN_MICRO_TNODES_DAG(const UTN_MICRO_TNODES_DAG&) = delete;
  UTN_MICRO_TNODES_DAG& operator=(const UTN_MICRO_TNODES_DAG&) = delete;

  /// The root; null for an empty tree.
  UTN_DAG_NODE get_root() const noexcept { return m_root; }
  /// Where the tree came from: a file path, or `<json text>`.
  const std::string& get_source() const noexcept { return m_source; }
  /// Nodes in the tree, the root included.
  std::size_t get_node_count() const noexcept { return m_node_count; }
  /// Bytes the tree's node array takes, texts included.
  std::size_t get_memory_bytes() const noexcept;

 private:
  std::unique_ptr<utn_detail::CELL[]> m_cells;
  std::size_t m_cell_count = 0;
  std::size_t m_node_count = 0;
  UTN_DAG_NODE m_root;
  std::string m_source;
};

/// Makes `root` the database that read_dag_from_pdb and the micro-tnode loader
/// read from, and reads its keys.json (pins) and hier_categories.json.
/// Throws std::runtime_error when `root` is not a directory, and
/// UTN_LOAD_EXCEPTION (utn_load.h; a std::runtime_error whose error() gives
/// the file, line, column and cause) when either file cannot be read or is
/// invalid, a pin among them; the open database then stays as it was.
PDEV_PLATFORM_API void utn_open_device_database(const std::string& root);

/// The open database's root as an absolute path; empty when none is open.
PDEV_PLATFORM_API std::string utn_get_device_database_root();

/// The data set `<root>/<family>/<name>.json`, read when first asked for and
/// kept for the process. Null when no database is open, a name is not a valid
/// data-set name, or the file is missing or invalid; the reason goes out as one
/// level-0 message line (file, line, column, cause); a file that cannot be
/// opened or read for any reason other than being absent is reported with the
/// system's cause. Failures are not cached. Throws std::bad_alloc when memory
/// runs out; the store and the registry then stay as they were.
PDEV_PLATFORM_API UTN_MICRO_TNODES_DAG* read_dag_from_pdb(std::string name, std::string family);

/// A tree from JSON text (the mapping of the device database). Throws
/// std::invalid_argument whose text gives line, column and cause, and
/// std::bad_alloc when memory runs out (no key is then created). utn_load.h
/// has a form that reports the fault in a UTN_LOAD_ERROR instead.
PDEV_PLATFORM_API std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json(std::string_view json);

/// The printable name of `key`: a fixed key's name less "UTN_MICRO_TNODES_",
/// a pinned or interned name, or `#<number>` for a number that has no name.
/// Valid for the life of the process.
PDEV_PLATFORM_API const char* utn_get_debug_string(UTN_MICRO_TNODES_ENUM key);

/// The key named `name`, or UTN_MICRO_TNODES_INVALID when no fixed key, pin or
/// loaded data set has that name. Never creates a key.
PDEV_PLATFORM_API UTN_MICRO_TNODES_ENUM utn_get_utn_micro_tnodes_enum_by_string(std::string_view name);
/// Whether a fixed key, pin or loaded data set has the name `name`.
PDEV_PLATFORM_API bool utn_exists_utn_micro_tnodes_enum_by_string(std::string_view name);

/// The key named `name`, created with a fresh number when no key has it yet.
/// Requires a non-empty name.
PDEV_PLATFORM_API UTN_MICRO_TNODES_ENUM utn_intern_utn_micro_tnodes_enum(std::string_view name);

/// Whether `name` may name a data set, family, group, model ID or kind: not
/// empty; letters, digits, '_', '.', '-'; no leading dot; no "..".
PDEV_PLATFORM_API bool utn_is_valid_data_name(std::string_view name);

namespace std {
/// Hashes a node handle by the node it designates.
template <>
struct hash<UTN_DAG_NODE> {
  /// The hash of `node`.
  size_t operator()(UTN_DAG_NODE node) const noexcept { return std::hash<const void*>()(node.cell()); }
};
}  // namespace std
