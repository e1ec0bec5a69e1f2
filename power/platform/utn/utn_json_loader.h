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
#include "power/platform/utn/utn_key_registry.h"

namespace utn_detail {

// Bytes that must be readable after the end of the JSON text handed to
// build_tree (the parser reads ahead in wide words).
constexpr std::size_t JSON_PADDING = 64;

// Reads the file at `path` into `contents`, whose capacity then leaves
// JSON_PADDING bytes after the end. On failure answers false with
// "cannot open <path>: <reason>" (or "cannot read ...") in `error`, and sets
// `*not_found` (when given) if the file does not exist.
bool read_padded_file(const std::string& path, std::string* contents, std::string* error, bool* not_found);

// Builds a tree from `json`, which must be followed by JSON_PADDING readable
// bytes. `source` names the input in errors and becomes the tree's source.
// Answers null with the error text in `error` when the input is rejected.
//
// Two builders make the same trees: the fast path (build_tree_fast) takes
// what it can fully check; everything else, errors included, goes to the
// On-Demand builder (build_tree_on_demand), which words every message.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 std::string* error);

// The fast path alone (utn_json_fast_path.cpp): one pass over simdjson's
// structural index. Null when it leaves the input to the On-Demand builder;
// then it has interned nothing.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_fast(std::string_view json, const std::string& source);

// The On-Demand builder alone: accepts and rejects exactly what build_tree
// does, with the same trees and messages.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_on_demand(std::string_view json, const std::string& source,
                                                           std::string* error);

// Reads the pins of a keys.json text (`{"NAME": <integer in [0, 1000000)>,
// ...}`), which must be followed by JSON_PADDING readable bytes. Answers false
// with "<source>:<line>:<column>: <cause>" in `error` when it is rejected.
// Whether the pins agree with the registry is add_pins' business.
bool parse_key_pins(std::string_view json, const std::string& source, std::vector<KEY_PIN>* pins,
                    std::string* error);

// "<line>:<column>" of byte `offset` of `text` (an offset past the end counts
// as the end).
std::string text_position(std::string_view text, std::size_t offset);

}  // namespace utn_detail

// The tree of the JSON file at `path`. Null when the file cannot be read or is
// rejected; `error` then holds the reason ("<path>:<line>:<column>: <cause>",
// or "cannot open <path>: <reason>"), and `*not_found` (when given) tells
// whether the file is simply missing.
std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file(const std::string& path, std::string* error,
                                                         bool* not_found = nullptr);
