#include "tools/pdev/check/database_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pdev_check {
namespace fs = std::filesystem;

namespace {

// The text with every `true` and `false` outside strings replaced by a
// number of the same length, so that the store's loader (which refuses
// booleans) keeps every offset; the original text says which it was.
std::string numbers_for_booleans(const std::string& text) {
  // For example `{"a": true}` becomes `{"a": 1   }`. The padding is white space to JSON, so the
  // offsets after it do not move.
  std::string out = text;
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and text inside it is
        // not replaced.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (out.compare(i, 4, "true") == 0) {
      out.replace(i, 4, "1   ");
      // Three here and one from the loop pass the four characters just written.
      i += 3;
    } else if (out.compare(i, 5, "false") == 0) {
      out.replace(i, 5, "0    ");
      i += 4;
    }
  }
  return out;
}

}  // namespace

std::string name_of(UTN_DAG_NODE node) { return utn_get_debug_string(node.key()); }

std::string join_key_path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

PLACE LOADED_FILE::place(UTN_DAG_NODE node, const std::string& key_path, bool at_value) const {
  std::size_t offset = at_value ? origins.value_offset(node) : origins.name_offset(node);
  // Where no name offset is known, the finding goes to the value instead.
  if (offset == UTN_ORIGINS::npos) offset = origins.value_offset(node);
  const UTN_ORIGINS::POSITION where = origins.position(offset);
  return PLACE{relative, where.line, where.column, key_path};
}

PLACE LOADED_FILE::place_of_file() const { return PLACE{relative, 0, 0, ""}; }

// A line past the end gives an empty view. The view refers to `text`, so it must not outlive the
// file or a change of its text.
std::string_view LOADED_FILE::line_text(int line) const {
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return std::string_view(text).substr(start, end - start);
}

std::string LOADED_FILE::written_type(UTN_DAG_NODE node) const {
  if (!node.is_leaf()) return "object";
  const UTN_VARIANT value = node.get_stored_value();
  if (value.holds_string()) return "text";
  const std::size_t offset = origins.value_offset(node);
  // In the tree a boolean is already 1 or 0; only the first letter in the original text still
  // tells it from a number.
  if (kind != nullptr && kind->booleans && offset < text.size() &&
      (text[offset] == 't' || text[offset] == 'f'))
    return "boolean";
  return "number";
}

// Takes an optional minus and digits, then looks at the next character: "-12" is an integer,
// "12.0" and "1e3" are not. A value that does not start this way, such as a string, gives false.
bool LOADED_FILE::written_as_integer(UTN_DAG_NODE node) const {
  const std::size_t offset = origins.value_offset(node);
  if (offset >= text.size()) return false;
  std::size_t end = offset;
  if (text[end] == '-') ++end;
  const std::size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return false;
  return end == text.size() || std::strchr(".eE", text[end]) == nullptr;
}

// A string comes back with its quotes and its escapes untouched; another leaf ends before the next
// comma, closing brace or white space. A branch or an unknown offset gives "".
std::string LOADED_FILE::written_value(UTN_DAG_NODE node) const {
  const std::size_t offset = origins.value_offset(node);
  if (!node.is_leaf() || offset >= text.size()) return "";
  std::size_t end = offset;
  if (text[offset] == '"') {
    for (++end; end < text.size() && text[end] != '"'; ++end)
      if (text[end] == '\\') ++end;
    return text.substr(offset, std::min(end + 1, text.size()) - offset);
  }
  while (end < text.size() && std::strchr(",} \t\r\n", text[end]) == nullptr) ++end;
  return text.substr(offset, end - offset);
}

DATABASE_FILES::DATABASE_FILES(const std::string& root, const std::string& shown_root,
                               const std::string& family)
    : m_root(root), m_shown_root(shown_root), m_family(family) {
  std::vector<std::string> relatives;
  for (const char* name : {"hier_categories.json", "keys.json"})
    if (exists(name)) relatives.push_back(name);
  std::vector<std::string> family_files;
  list_json_files(family, family_files);
  // The folders the library lists must be folders: a file in place of one
  // stops the library's questions, so it is a finding too.
  for (const char* folder : {"/supply", "/micro/model"}) {
    const std::string relative = family + folder;
    std::vector<UTN_FOLDER_ENTRY> entries;
    UTN_LOAD_ERROR error;
    const bool listed = utn_list_folder((fs::path(root) / relative).string(), entries, error);
    const bool recorded = std::any_of(m_unlistable.begin(), m_unlistable.end(),
                                      [&](const UNLISTABLE& known) { return known.relative == relative; });
    if (!listed && error.fault != UTN_LOAD_FAULT::NOT_FOUND && !recorded)
      m_unlistable.push_back({relative, error.cause});
  }
  std::sort(family_files.begin(), family_files.end());
  relatives.insert(relatives.end(), family_files.begin(), family_files.end());
  for (const std::string& relative : relatives) {
    auto file = std::make_unique<LOADED_FILE>();
    file->relative = relative;
    file->path = (fs::path(shown_root) / relative).string();
    file->kind = file_kind_of(relative, family);
    m_files.push_back(std::move(file));
  }
}

void DATABASE_FILES::list_json_files(const std::string& folder, std::vector<std::string>& found) {
  // Every .json entry that is there is a file of the database, whatever it
  // is: a folder, a FIFO or a link loop in a file's place is then read and
  // refused with its cause, never passed over as if absent. Folders are
  // walked without following links, as the store reads them; a folder that
  // cannot be listed is a finding, never an empty one.
  std::vector<UTN_FOLDER_ENTRY> entries;
  UTN_LOAD_ERROR error;
  if (!utn_list_folder((fs::path(m_root) / folder).string(), entries, error)) {
    if (error.fault != UTN_LOAD_FAULT::NOT_FOUND) m_unlistable.push_back({folder, error.cause});
    return;
  }
  for (const UTN_FOLDER_ENTRY& entry : entries) {
    const std::string relative = folder + "/" + entry.name;
    if (entry.is_folder && !entry.is_link) list_json_files(relative, found);
    if (fs::path(entry.name).extension() == ".json" && exists(relative)) found.push_back(relative);
  }
}

void DATABASE_FILES::load(FINDINGS& findings) {
  for (const UNLISTABLE& folder : m_unlistable)
    findings.add("folder.unlistable", PLACE{folder.relative, 0, 0, ""}, {{"cause", folder.cause}},
                 "a folder that can be listed", folder.cause);
  for (const auto& file : m_files) {
    if (file->kind == nullptr) continue;
    const std::string path = (fs::path(m_root) / file->relative).string();
    // The store's rules: a link out of the root is refused, and the size
    // limit and the regular-file check come before any byte is read.
    UTN_LOAD_ERROR error;
    if (!utn_path_stays_in_root(m_root, path, error) || !utn_read_text_file(path, file->text, error)) {
      findings.add("file.unreadable", file->place_of_file(), {{"cause", error.cause}},
                   "a file that can be read", error.cause);
      continue;
    }
    file->tree = utn_dag_from_json_with_origins(
        file->kind->booleans ? numbers_for_booleans(file->text) : file->text, file->origins, error);
    if (!file->tree) {
      findings.add("syntax", PLACE{file->relative, error.line, error.column, ""}, {{"cause", error.cause}},
                   "one JSON object of the database's mapping", error.cause);
    }
  }
}

// The pointers belong to this object and are valid as long as it lives.
std::vector<const LOADED_FILE*> DATABASE_FILES::of_kind(const std::string& kind_id) const {
  std::vector<const LOADED_FILE*> out;
  for (const auto& file : m_files)
    if (file->kind != nullptr && file->kind->id == kind_id) out.push_back(file.get());
  return out;
}

const LOADED_FILE* DATABASE_FILES::find(const std::string& relative) const {
  for (const auto& file : m_files)
    if (file->relative == relative) return file.get();
  return nullptr;
}

bool DATABASE_FILES::exists(const std::string& relative) const {
  std::error_code ec;
  const fs::file_status status = fs::status(fs::path(m_root) / relative, ec);
  // A name longer than the system allows names no file (the library cannot
  // read it either); other faults of the status are reported where the file
  // is read.
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::filename_too_long;
  return fs::exists(status);
}

std::vector<std::string> DATABASE_FILES::order() const {
  std::vector<std::string> out;
  for (const auto& file : m_files) out.push_back(file->relative);
  return out;
}

}  // namespace pdev_check
