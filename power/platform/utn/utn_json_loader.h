// Building trees from JSON data sets (internal to the platform layer).
//
// Mapping: an object is a branch whose members are its children in member
// order, the member name being the child's key name; a number is a float
// leaf; a string is a text leaf. Arrays, true, false, null, duplicate members,
// empty member names, numbers that do not fit a float, a top level that is not
// an object and anything after it are errors. Every error is one text
// "<source>:<line>:<column>: <cause>" (1-based; the column counts bytes).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/utn/utn_key_registry.h"

namespace utn_detail {

// Bytes that must be readable after the end of the JSON text handed to
// build_tree (the parser reads ahead in wide words).
constexpr std::size_t JSON_PADDING = 64;

// Reads the file at `path` into `contents`, whose capacity then leaves
// JSON_PADDING bytes after the end. On failure answers false with the fault
// in `error` (NOT_FOUND only when the file or a folder on its way does not
// exist).
bool read_padded_file(const std::string& path, std::string* contents, UTN_LOAD_ERROR* error);
// The same with the error as text ("cannot open <path>: <reason>", "cannot
// read ..."); `*not_found` (when given) tells whether the file is missing.
bool read_padded_file(const std::string& path, std::string* contents, std::string* error, bool* not_found);

// Builds a tree from `json`, which must be followed by JSON_PADDING readable
// bytes. `source` names the input in errors and becomes the tree's source.
// Answers null with the error text in `error` when the input is rejected.
//
// Two builders make the same trees: the fast path (build_tree_fast) takes
// what it can fully check; everything else, errors included, goes to the
// On-Demand builder (build_tree_on_demand), which words every message.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 UTN_LOAD_ERROR* error);
// The same with the error as its text().
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 std::string* error);
// build_tree recording the origins of every node in `origins`.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_with_origins(std::string_view json,
                                                              const std::string& source, UTN_ORIGINS* origins,
                                                              UTN_LOAD_ERROR* error);

// The fast path alone (utn_json_fast_path.cpp): one pass over simdjson's
// structural index. Null when it leaves the input to the On-Demand builder;
// then it has interned nothing.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_fast(std::string_view json, const std::string& source);

// The On-Demand builder alone: accepts and rejects exactly what build_tree
// does, with the same trees and messages.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_on_demand(std::string_view json, const std::string& source,
                                                           UTN_LOAD_ERROR* error);
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_on_demand(std::string_view json, const std::string& source,
                                                           std::string* error);

// Reads the pins of a keys.json text (`{"NAME": <integer in [0, 1000000)>,
// ...}`), which must be followed by JSON_PADDING readable bytes. Answers false
// with the fault in `error` when it is rejected. Whether the pins agree with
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
