// Loading trees from JSON files and texts (internal to the platform layer):
// the file reader, the pins of keys.json, and the forms of the builder that
// report errors as text.
//
// The mapping and its rules: utn_json_rules.h; the builder:
// utn_json_builder.h. Every error is one UTN_LOAD_ERROR, whose text() is
// "<source>:<line>:<column>: <cause>" (1-based; the column counts bytes).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/common/byte_buffer.h"
#include "power/platform/utn/utn_json_builder.h"
#include "power/platform/utn/utn_key_registry.h"

namespace utn_detail {

// Reads the file at `path` into `contents`, whose capacity then leaves
// JSON_PADDING bytes after the end. On failure answers false with the fault
// in `error` (NOT_FOUND only when the file or a folder on its way does not
// exist; TOO_LARGE, before reading, for a file above utn_get_max_file_bytes).
bool read_padded_file(const std::string& path, std::string* contents, UTN_LOAD_ERROR* error);
// The bytes of a file read whole, followed by JSON_PADDING zero bytes; no
// byte is written before the read.
struct FILE_TEXT {
  platform_detail::BYTE_BUFFER bytes;
  std::size_t size = 0;
  std::string_view text() const noexcept { return std::string_view(bytes.data(), size); }
};
// The same into a FILE_TEXT.
bool read_padded_file(const std::string& path, FILE_TEXT* contents, UTN_LOAD_ERROR* error);
// The same with the error as text ("cannot open <path>: <reason>", "cannot
// read ..."); `*not_found` (when given) tells whether the file is missing.
bool read_padded_file(const std::string& path, std::string* contents, std::string* error, bool* not_found);

// build_tree without origins, with the error as a UTN_LOAD_ERROR or as its
// text().
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 UTN_LOAD_ERROR* error);
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 std::string* error);

// Reads the pins of a keys.json text (`{"NAME": <integer in
// [UTN_FIRST_PINNED_KEY, UTN_FIRST_INTERNED_KEY)>, ...}`), which must be
// followed by JSON_PADDING readable bytes, interning nothing. Answers false
// with the fault in `error` when it is refused. Whether the pins agree with
// the registry is add_pins' business.
bool parse_key_pins(std::string_view json, const std::string& source, std::vector<KEY_PIN>* pins,
                    UTN_LOAD_ERROR* error);

// Line and column (1-based, the column in bytes) of byte `offset` of `text`;
// an offset past the end counts as the end.
UTN_ORIGINS::POSITION text_position(std::string_view text, std::size_t offset) noexcept;

// Fills the origins of a tree (the loader's side of UTN_ORIGINS).
struct ORIGINS_ACCESS {
  // Gives `origins` the record of `text` (read from `path`) for `tree`:
  // `offsets` holds two per cell of the tree (name, value; 0xFFFFFFFF for
  // none) and is taken over.
  static void fill(UTN_ORIGINS* origins, std::string_view text, const std::string& path,
                   std::vector<uint32_t>* offsets, const UTN_MICRO_TNODES_DAG& tree);
};

}  // namespace utn_detail

// The tree of the JSON file at `path`. Null when the file cannot be read or is
// rejected; `error` then holds the reason as UTN_LOAD_ERROR::text() gives it,
// and `*not_found` (when given) tells whether the file is simply missing.
std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file(const std::string& path, std::string* error,
                                                         bool* not_found = nullptr);
