// One structural edit of the sample database, chosen by a few bytes: the
// input of the check's no-false-ok fuzz target and of the replay of its
// committed corpus in the tests.
//
// Input bytes: [file] [member, two bytes] [edit] [argument...]. The file is
// one of the sample database's JSON files; the member one of its members in
// document order (every depth); the edit one of
//   0 delete the member;
//   1 rename it (to a name of the database, or the name less its last
//     character, with one more, in lower case, or with two neighbours swapped);
//   2 retype it (a number becomes its text, a text a number, a leaf an
//     object, an object a leaf or an empty object);
//   3 renumber it (a number becomes 0, 1, -1, twice itself, ...; a text
//     another name of the database, or empty).
// An edit that does not apply (no such member, a rename onto a sibling)
// leaves the file as it is.
//
// An input that starts with the byte 0xF5 asks for a growth instead:
// [0xF5] [file] [member, two bytes] [growth] [count, two bytes], one of
//   0 widen the member (an object): count copies of its first member, each
//     named after it with "_W<n>" added (at most MAX_WIDEN);
//   1 lengthen its name by count characters;
//   2 lengthen its text (a text member) by count characters.
//
// The tree-node store keeps what it read of a path for the process, so each
// edited database goes to a folder of its own.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CHECK_EDITS {
 public:
  using JSON = nlohmann::ordered_json;

  // The sample database at `sample` (its JSON files, in path order).
  explicit CHECK_EDITS(const std::filesystem::path& sample) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sample))
      if (entry.is_regular_file() && entry.path().extension() == ".json") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::set<std::string> names;
    for (const std::filesystem::path& path : paths) {
      std::ifstream in(path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      m_files.push_back({path.lexically_relative(sample).generic_string(), text, JSON::parse(text)});
      collect_names(m_files.back().json, names);
    }
    m_names.assign(names.begin(), names.end());
    for (const char* extra :
         {"DEFAULT", "INVALID", "LEAF_CATEGORY", "ROOT_CATEGORY", "$schema", "0850MV", "850", "850MV", "1MV",
          "99999999999MV", "RAIL_MICRO_TREE", "INSTANCE_MICRO_TREES"}) {
      m_names.push_back(extra);
    }
  }

  struct EDIT {
    std::string file;  // relative to the database root
    std::string text;  // its new text
    bool changed = false;
  };

  // The edit `data` asks for (a growth after 0xF5).
  EDIT edit(const uint8_t* data, std::size_t size) const {
    if (size > 0 && data[0] == 0xF5) return grow(data, size);
    BYTES bytes{data, size};
    const FILE& file = m_files[bytes.next() % m_files.size()];
    EDIT out{file.relative, file.text, false};
    JSON json = file.json;
    std::vector<std::pair<JSON*, std::string>> members;
    collect_members(json, members);
    if (members.empty()) return out;
    const std::size_t member =
        ((static_cast<std::size_t>(bytes.next()) << 8) | bytes.next()) % members.size();
    auto [parent, name] = members[member];
    const int kind = bytes.next() % 4;
    bool changed = false;
    if (kind == 0) {
      parent->erase(name);
      changed = true;
    } else if (kind == 1) {
      changed = rename(*parent, name, new_name(name, bytes));
    } else if (kind == 2) {
      changed = retype((*parent)[name], bytes);
    } else {
      changed = renumber((*parent)[name], bytes);
    }
    if (changed) {
      out.text = json.dump(2) + "\n";
      out.changed = true;
    }
    return out;
  }

  static constexpr std::size_t MAX_WIDEN = 2048;

  // The growth `data` asks for (see above); unchanged when it does not apply.
  EDIT grow(const uint8_t* data, std::size_t size) const {
    BYTES bytes{data, size};
    bytes.next();  // the mark
    const FILE& file = m_files[bytes.next() % m_files.size()];
    EDIT out{file.relative, file.text, false};
    JSON json = file.json;
    std::vector<std::pair<JSON*, std::string>> members;
    collect_members(json, members);
    if (members.empty()) return out;
    const std::size_t member =
        ((static_cast<std::size_t>(bytes.next()) << 8) | bytes.next()) % members.size();
    auto [parent, name] = members[member];
    const int how = bytes.next() % 3;
    const std::size_t count = (static_cast<std::size_t>(bytes.next()) << 8) | bytes.next();
    if (count == 0) return out;
    JSON& value = (*parent)[name];
    bool changed = false;
    if (how == 0) {
      if (!value.is_object() || value.empty()) return out;
      const std::string first = value.begin().key();
      const JSON copy = value.begin().value();
      for (std::size_t i = 0; i < std::min(count, MAX_WIDEN); ++i) {
        const std::string wide = first + "_W" + std::to_string(i);
        if (!value.contains(wide)) value[wide] = copy;
      }
      changed = true;
    } else if (how == 1) {
      changed = rename(*parent, name, name + std::string(count, 'X'));
    } else if (value.is_string()) {
      value = value.get<std::string>() + std::string(count, 'Y');
      changed = true;
    }
    if (changed) {
      out.text = json.dump(2) + "\n";
      out.changed = true;
    }
    return out;
  }

  // The original text of a file.
  const std::string& original(const std::string& relative) const {
    for (const FILE& file : m_files)
      if (file.relative == relative) return file.text;
    return m_files.front().text;
  }

  // Writes the sample database under `root` with `edit` applied.
  void write(const std::filesystem::path& root, const EDIT& edit) const {
    for (const FILE& file : m_files) {
      const std::filesystem::path path = root / file.relative;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << (file.relative == edit.file ? edit.text : file.text);
    }
  }

  // Every file (relative to the database root) with its original text.
  std::vector<std::pair<std::string, std::string>> files() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const FILE& file : m_files) out.emplace_back(file.relative, file.text);
    return out;
  }

 private:
  struct FILE {
    std::string relative;
    std::string text;
    JSON json;
  };
  struct BYTES {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
  };

  static void collect_names(const JSON& json, std::set<std::string>& names) {
    if (!json.is_object()) {
      if (json.is_string() && !json.get<std::string>().empty()) names.insert(json.get<std::string>());
      return;
    }
    for (const auto& [name, value] : json.items()) {
      names.insert(name);
      collect_names(value, names);
    }
  }

  static void collect_members(JSON& json, std::vector<std::pair<JSON*, std::string>>& out) {
    if (!json.is_object()) return;
    for (auto& [name, value] : json.items()) {
      out.emplace_back(&json, name);
      collect_members(value, out);
    }
  }

  std::string new_name(const std::string& name, BYTES& bytes) const {
    const int how = bytes.next() % 5;
    std::string out = name;
    switch (how) {
      case 0:
        return m_names[bytes.next() % m_names.size()];
      case 1:
        if (!out.empty()) out.pop_back();
        return out;
      case 2:
        return out + "XV0"[bytes.next() % 3];
      case 3:
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
      default:
        if (out.size() >= 2) {
          const std::size_t at = bytes.next() % (out.size() - 1);
          std::swap(out[at], out[at + 1]);
        }
        return out;
    }
  }

  // Renames a member in place, keeping the order of the members.
  static bool rename(JSON& parent, const std::string& from, const std::string& to) {
    if (to == from || to.empty() || parent.contains(to)) return false;
    JSON renamed = JSON::object();
    for (auto& [name, value] : parent.items()) renamed[name == from ? to : name] = std::move(value);
    parent = std::move(renamed);
    return true;
  }

  bool retype(JSON& value, BYTES& bytes) const {
    const int how = bytes.next() % 3;
    if (value.is_number()) {
      value = how == 0 ? JSON(value.dump()) : how == 1 ? JSON::object() : JSON("");
    } else if (value.is_string()) {
      value = how == 0 ? JSON(1) : how == 1 ? JSON::object() : JSON(0);
    } else if (value.is_object()) {
      value = how == 0 ? JSON("") : how == 1 ? JSON(1) : JSON::object();
    } else {
      value = JSON("");
    }
    return true;
  }

  bool renumber(JSON& value, BYTES& bytes) const {
    const int how = bytes.next();
    if (value.is_number()) {
      const double x = value.get<double>();
      const double choices[] = {0.0,   1.0,      -1.0, 2.0,   0.5,  1e-3,     1e30,  x * 2,        x + 1,
                                x - 1, x * 1000, 1e6,  850.0, 25.0, 999999.0, -40.0, 2147483648.0, x / 1000};
      value = choices[how % (sizeof choices / sizeof choices[0])];
      return true;
    }
    if (value.is_string()) {
      value = how % 4 == 0 ? std::string() : m_names[static_cast<std::size_t>(how) % m_names.size()];
      return true;
    }
    return false;
  }

  std::vector<FILE> m_files;
  std::vector<std::string> m_names;
};
