// The library's conditions in the reader's words.
#pragma once

#include <string>

namespace pdev::detail {

// What data fault stops the library with the internal-error condition
// `condition` (its exact text, as the library reports it), in the words of
// someone who writes the data; empty for a condition that data cannot cause
// or that has no words here.
const std::string& condition_in_words(const std::string& condition);

}  // namespace pdev::detail
