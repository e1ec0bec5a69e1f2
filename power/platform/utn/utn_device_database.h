// The open device database, for the other parts of the platform layer (the
// micro-tnode loader reads its trees from the same root, with the same error
// reporting).
#pragma once

#include <string>
#include <string_view>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/utn/utn_json_loader.h"  // utn_load_json_file

namespace utn_detail {

// Why `name` may not name a data set, family, group, model ID or kind (e.g.
// "starts with a dot"), or null when it may. utn_is_valid_data_name is this
// answering null.
const char* data_name_fault(std::string_view name) noexcept;

// Whether the file at `path` must not be read as part of the database whose
// canonical root is `root`: true, with `error` filled (CANNOT_OPEN, "it
// resolves to <target>, outside the device database root <root>"), when
// `path`, with every symbolic link followed, leads out of the root; false
// when it stays inside, or does not resolve at all (a missing file or a link
// loop, which the reader then reports as such).
bool outside_root_fault(const std::string& root, const std::string& path, UTN_LOAD_ERROR* error);

}  // namespace utn_detail
