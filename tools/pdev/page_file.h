// Writing a page the tool makes (pdev report, pdev diff --html) to a file.
#pragma once

#include <string>

// Writes `text` to `file` through a temporary file beside it, renamed over it
// once complete: a reader sees the old file or the whole new one, never a
// part, and a failed write leaves the old file as it was. USAGE_ERROR
// ("<command>: cannot write '<file>': <cause>") when it cannot be written.
void write_page_file(const std::string& command, const std::string& file, const std::string& text);
