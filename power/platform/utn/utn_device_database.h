// The open device database (internal to the store).
#pragma once

#include <string_view>

namespace utn_detail {

// Why `name` may not name a data set, family, group, model ID or kind (e.g.
// "starts with a dot"), or null when it may. utn_is_valid_data_name is this
// answering null.
const char* data_name_fault(std::string_view name) noexcept;

// Files the store holds (for tests that check that a failed read left none).
std::size_t stored_file_count();

}  // namespace utn_detail
