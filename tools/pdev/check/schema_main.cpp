// pdev_schema: writes the JSON Schema files (data/schema) and the generated
// reference part of docs/data-format.md from the check's tables.
//
//   pdev_schema <schema folder> <data-format.md>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/pdev/check/schema_writer.h"

// Returns 2 for wrong arguments and 1 when the document cannot be read or lacks its markers. The
// schema files are already written by then.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pdev_schema <schema folder> <data-format.md>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // Must come before the loop below, because iterating over a folder that does not exist throws.
  std::filesystem::create_directories(folder);
  // A kind that is gone takes its schema with it.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // 12 is the length of .schema.json; other files in the folder stay.
    if (name.size() > 12 && name.compare(name.size() - 12, 12, ".schema.json") == 0)
      std::filesystem::remove(entry.path());
  }
  for (const auto& [name, text] : pdev_check::generate_schema_files()) {
    std::ofstream(folder / name, std::ios::binary) << text;
  }
  std::string docs;
  {
    // The inner block closes the input before the same file is opened for writing at the end.
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::cerr << "pdev_schema: cannot read " << argv[2] << "\n";
      return 1;
    }
    docs.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::size_t begin = docs.find(pdev_check::k_reference_begin);
  const std::size_t end = docs.find(pdev_check::k_reference_end);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::cerr << "pdev_schema: " << argv[2] << " lacks the markers " << pdev_check::k_reference_begin
              << " and " << pdev_check::k_reference_end << "\n";
    return 1;
  }
  // The generated text ends with the end marker and a newline, so the replaced part has to include
  // that newline; otherwise each run would add an empty line.
  const std::size_t after = docs.find('\n', end);
  docs.replace(begin, (after == std::string::npos ? docs.size() : after + 1) - begin,
               pdev_check::generate_format_reference());
  std::ofstream(argv[2], std::ios::binary) << docs;
  return 0;
}
