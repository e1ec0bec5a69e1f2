// The one builder of trees from JSON text (internal). Every load of the
// store goes through it: data sets, micro data, texts handed in, and the
// two tables read when a database is opened.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"

namespace utn_detail {

// Bytes that must be readable after the end of the JSON text handed to the
// builder (simdjson reads ahead in wide words).
constexpr std::size_t JSON_PADDING = 64;

// The tree of `json` (followed by JSON_PADDING readable bytes, at most
// UTN_MAX_FILE_BYTES_CEILING long); `source` names the input in errors and
// becomes the tree's source. With `origins`, records where every node came
// from. Null when the text is refused, with `error` filled (and `origins`
// cleared). Throws std::bad_alloc when memory runs out; nothing is interned
// then. A load that succeeds interns its new names, all at once.
std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 UTN_ORIGINS* origins, UTN_LOAD_ERROR* error);

// The members of the top-level object of `json` (padded as for
// build_tree), by the same rules, interning nothing. False with `error`
// filled when the text is refused.
bool read_table(std::string_view json, const std::string& source, std::vector<UTN_TABLE_MEMBER>* members,
                UTN_LOAD_ERROR* error);

// Bytes of scratch space the calling thread keeps between loads: at most
// MAX_KEPT_SCRATCH_BYTES, whatever the size of the loads before.
std::size_t thread_scratch_bytes() noexcept;
constexpr std::size_t MAX_KEPT_SCRATCH_BYTES = std::size_t{32} << 20;

// Names the calling thread's loads have learnt (for tests that check that a
// failed load taught none).
std::size_t thread_known_name_count() noexcept;

}  // namespace utn_detail
