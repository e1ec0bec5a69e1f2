/// @file
/// Tree-node store: loads that report their faults as fields, and the origins
/// of a loaded tree's nodes (where each came from in its file).
///
/// These loads follow the same JSON rules as every other load of the store
/// (read_dag_from_pdb, the micro-tnode loader, utn_dag_from_json) and intern
/// the member names they meet the same way; they never use or fill the
/// store's cache of data sets.
///
/// Thread safety: every function may be called from any thread. A
/// UTN_ORIGINS is read-only once filled; filling one is not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/platform_export.h"
#include "power/interfaces/utn_dag.h"

namespace utn_detail {
struct ORIGINS_ACCESS;
}

/// What kind of fault refused a load.
enum class UTN_LOAD_FAULT : int32_t {
  TEXT,         ///< the text breaks the JSON mapping; line and column say where
  NOT_FOUND,    ///< there is no such file (a missing file or folder on the way)
  CANNOT_OPEN,  ///< the file exists but cannot be opened: no permission, a link
                ///< loop, a component that is not a folder, not a regular file,
                ///< a path that leads out of the device database root
  CANNOT_READ,  ///< the system failed while the file was read
  TOO_LARGE,    ///< the file is larger than utn_get_max_file_bytes()
  PIN_CLASH,    ///< a pin of keys.json disagrees with a key the process holds
                ///< from another file (another database's pin, or a name a
                ///< data set read before was given); line and column say where
};

/// Why a load was refused.
struct PDEV_PLATFORM_API UTN_LOAD_ERROR {
  std::string path;   ///< the file, or `<json text>` for a text
  int line = 0;       ///< 1-based; 0 when the fault has no position in the text
  int column = 0;     ///< 1-based, counted in bytes; 0 when line is 0
  std::string cause;  ///< what is wrong, in the user's words, without the path
  /// The kind of fault.
  UTN_LOAD_FAULT fault = UTN_LOAD_FAULT::TEXT;

  /// The one-line form of the store's messages:
  /// `<path>:<line>:<column>: <cause>`; without a position
  /// `cannot open <path>: <cause>` (NOT_FOUND, CANNOT_OPEN),
  /// `cannot read <path>: <cause>` (CANNOT_READ) or `<path>: <cause>`.
  std::string text() const;
};

/// A refused load as an exception (utn_open_device_database throws it for a
/// fault in keys.json or hier_categories.json): what() is error().text().
class PDEV_PLATFORM_API UTN_LOAD_EXCEPTION : public std::runtime_error {
 public:
  /// The exception of `error`.
  explicit UTN_LOAD_EXCEPTION(UTN_LOAD_ERROR error);
  /// Defined in the platform library, so that its type information lives
  /// there only (a library that catches it does not export a copy).
  ~UTN_LOAD_EXCEPTION() override;
  /// Why the load was refused.
  const UTN_LOAD_ERROR& error() const noexcept { return m_error; }

 private:
  UTN_LOAD_ERROR m_error;
};

/// Where the nodes of one tree came from: for every node, the byte offset of
/// its member name (the name's opening quote; for the root, its opening brace)
/// and of its value (the number's first byte, the text's opening quote, the
/// object's '{'). Kept beside the tree, never in its cells; lines and columns
/// are computed on demand from the line starts of the text.
class PDEV_PLATFORM_API UTN_ORIGINS {
 public:
  /// A line and a column, 1-based; the column counts bytes.
  struct POSITION {
    int line = 0;    ///< 1-based; 0 for no position
    int column = 0;  ///< 1-based, in bytes; 0 for no position
  };
  /// The offset answered for a node these origins have no record of.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  /// Origins with nothing recorded.
  UTN_ORIGINS() = default;

  /// Offsets of `node`'s member name and value in its file; npos when `node`
  /// is null or not a node of the tree these origins were recorded with.
  std::size_t name_offset(UTN_DAG_NODE node) const noexcept;
  /// The offset of `node`'s value in its file, as name_offset() answers for the name.
  std::size_t value_offset(UTN_DAG_NODE node) const noexcept;

  /// Line and column of byte `offset` of the text (an offset past the end
  /// counts as the end); {0, 0} for npos or when nothing was recorded.
  POSITION position(std::size_t offset) const noexcept;

  /// The file (or `<json text>`) the origins were recorded from; empty when
  /// none were.
  const std::string& path() const noexcept { return m_path; }

  /// Forgets everything recorded.
  void clear() noexcept;

 private:
  friend struct utn_detail::ORIGINS_ACCESS;  // the loader fills the record

  // The cell index of `node` in the recorded tree, or npos.
  std::size_t index_of(UTN_DAG_NODE node) const noexcept;

  std::string m_path;
  const utn_detail::CELL* m_first_cell = nullptr;  // cell 0 of the recorded tree
  std::vector<uint32_t> m_offsets;                 // per cell: name offset, value offset
  std::vector<uint32_t> m_line_starts;             // offset of every line's first byte
  std::size_t m_text_size = 0;
};

/// One member of the top-level object of a table file: a file such as
/// keys.json or hier_categories.json that maps names to numbers or texts.
struct PDEV_PLATFORM_API UTN_TABLE_MEMBER {
  /// What the member's value is.
  enum class KIND : int32_t { OBJECT, NUMBER, TEXT };
  std::string name;                ///< the member's name
  KIND kind = KIND::OBJECT;        ///< what its value is
  float number = 0.0f;             ///< NUMBER: the float it rounds to
  std::string text;                ///< TEXT: the text; NUMBER: the number as written
  UTN_ORIGINS::POSITION name_at;   ///< the name's opening quote
  UTN_ORIGINS::POSITION value_at;  ///< the value's first byte
};

/// Files larger than this many bytes are refused (TOO_LARGE, naming the size)
/// before a byte of them is read: a load holds the whole text in memory,
/// several times over while it builds the tree. The default is
/// UTN_DEFAULT_MAX_FILE_BYTES (256 MiB); the limit never exceeds
/// UTN_MAX_FILE_BYTES_CEILING (offsets in a text are 32-bit).
constexpr std::size_t UTN_DEFAULT_MAX_FILE_BYTES = std::size_t{256} << 20;
/// The highest limit utn_set_max_file_bytes() sets.
constexpr std::size_t UTN_MAX_FILE_BYTES_CEILING = 0xFFFFFF00u;
/// The limit in force.
PDEV_PLATFORM_API std::size_t utn_get_max_file_bytes() noexcept;
/// Sets the limit (capped at the ceiling) and answers the previous one.
PDEV_PLATFORM_API std::size_t utn_set_max_file_bytes(std::size_t bytes) noexcept;

/// The tree of the JSON file at `path`, with the origins of its nodes in
/// `origins`, outside the store's cache (read anew on every call). Null when
/// the file is refused; `error` then says why (and `origins` is cleared).
/// Throws std::bad_alloc when memory runs out; nothing is interned then.
PDEV_PLATFORM_API std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file_with_origins(
    const std::string& path, UTN_ORIGINS& origins, UTN_LOAD_ERROR& error);

/// The bytes of the file at `path` into `text`, read by the store's rules:
/// only a missing file is NOT_FOUND; a folder, a FIFO or a device in its
/// place, a link loop or no permission is CANNOT_OPEN; a file over
/// utn_get_max_file_bytes() is TOO_LARGE before anything is read. False,
/// with `error` saying why and `text` unchanged, when the file is refused.
/// Throws std::bad_alloc when memory runs out (`text` unchanged).
PDEV_PLATFORM_API bool utn_read_text_file(const std::string& path, std::string& text, UTN_LOAD_ERROR& error);

/// One entry of a folder.
struct PDEV_PLATFORM_API UTN_FOLDER_ENTRY {
  std::string name;        ///< its name in the folder
  bool is_folder = false;  ///< whether it is a folder (not through a link)
  bool is_link = false;    ///< whether it is a symbolic link
};

/// The entries of the folder at `path` into `entries`, sorted by name (not
/// "." and ".."), by the store's rules: only a missing folder is NOT_FOUND;
/// one that cannot be opened (a file, a link loop, no permission) is
/// CANNOT_OPEN, a failure while reading it CANNOT_READ. False, with `error`
/// saying why and `entries` unchanged, when it cannot be listed. Throws
/// std::bad_alloc when memory runs out (`entries` unchanged).
PDEV_PLATFORM_API bool utn_list_folder(const std::string& path, std::vector<UTN_FOLDER_ENTRY>& entries,
                                       UTN_LOAD_ERROR& error);

/// The tree of the JSON file at `path` without origins, otherwise the same.
PDEV_PLATFORM_API std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file(const std::string& path,
                                                                           UTN_LOAD_ERROR& error);

/// The members of the top-level object of the JSON file at `path`, in file
/// order, read by the same rules as every load (the whole file must be valid)
/// but without interning any name: keys.json can be read so before its pins
/// are made. False when the file is refused, with `error` saying why.
PDEV_PLATFORM_API bool utn_read_json_table_file(const std::string& path,
                                                std::vector<UTN_TABLE_MEMBER>& members,
                                                UTN_LOAD_ERROR& error);

/// Whether the file at `path` may be read as part of the device database
/// whose canonical root is `root`: false, with `error` filled (CANNOT_OPEN,
/// "it resolves to <target>, outside the device database root <root>"), when
/// `path`, every symbolic link followed, leads out of the root; true when it
/// stays inside, or does not resolve at all (a missing file or a link loop,
/// which reading it then reports).
PDEV_PLATFORM_API bool utn_path_stays_in_root(const std::string& root, const std::string& path,
                                              UTN_LOAD_ERROR& error);

/// A tree from JSON text (source `<json text>`): null when the text is
/// refused, with `error` saying why. utn_dag_from_json is this, throwing.
PDEV_PLATFORM_API std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json(std::string_view json,
                                                                          UTN_LOAD_ERROR& error);
/// The same, recording the origins of the nodes.
PDEV_PLATFORM_API std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json_with_origins(std::string_view json,
                                                                                       UTN_ORIGINS& origins,
                                                                                       UTN_LOAD_ERROR& error);
