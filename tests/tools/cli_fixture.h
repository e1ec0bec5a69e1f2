// Running the pdev tool as its users do, capturing its output and exit code.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

// The build must define PDEV_SOURCE_DIR. This comes before the two paths below, which are built
// from it.
inline const std::string k_sample_db = std::string(PDEV_SOURCE_DIR) + "/data/devdb";
inline const std::string k_supply = k_sample_db + "/helix/supply/hx4510_supply.json";
inline const std::string k_power = k_sample_db + "/helix/examples/hx4510_power_0c.json";

struct RUN {
  int exit_code;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string and no error. The stream buffer iterators
// keep white space and line ends as they are.
inline std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Quotes a word for the shell. A single quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
inline std::string quoted(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// A folder removed with the object.
class TEMP_DIR {
 public:
  TEMP_DIR() {
    std::random_device device;
    m_path = fs::temp_directory_path() / ("pdev-cli-" + std::to_string(device()) + std::to_string(device()));
    fs::create_directories(m_path);
  }
  ~TEMP_DIR() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do.
    fs::remove_all(m_path, ec);
  }
  // Two objects with one path would both remove the folder, the first while the other still uses
  // it.
  TEMP_DIR(const TEMP_DIR&) = delete;
  TEMP_DIR& operator=(const TEMP_DIR&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// The exit code of a run that `pdev_within` stopped.
constexpr int k_timed_out = 124;

// Runs the tool with `args`, capturing both streams, standard input read
// from the file `input`; a run that outlasts `seconds` (0: no limit) is
// stopped, with exit code k_timed_out.
inline RUN pdev_within(int seconds, const std::vector<std::string>& args,
                       const std::string& input = "/dev/null") {
  TEMP_DIR output;
  std::string command = seconds > 0 ? "timeout -k 2 " + std::to_string(seconds) + " " : "";
  command += quoted(PDEV_TOOL);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " >" + quoted((output.path() / "out").string()) + " 2>" +
             quoted((output.path() / "err").string()) + " <" + quoted(input);
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output.path() / "out"),
          read_file(output.path() / "err")};
}

// Runs the tool with `args`, capturing both streams.
inline RUN pdev(const std::vector<std::string>& args) { return pdev_within(0, args); }

// `pdev --db <sample> args...`
inline RUN sample(std::vector<std::string> args) {
  args.insert(args.begin(), {"--db", k_sample_db});
  return pdev(args);
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A copy of the sample database to break.
class BROKEN_COPY {
 public:
  // m_root is built from m_dir, so m_dir has to stay declared before it.
  explicit BROKEN_COPY(const std::string& folder = "devdb") : m_root(m_dir.path() / folder) {
    fs::copy(k_sample_db, m_root, fs::copy_options::recursive);
  }
  // Replaces the whole content of the file, or creates it if its folder exists.
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(m_root / relative, std::ios::binary) << text;
  }
  RUN pdev(std::vector<std::string> args) const {
    // Goes in front, since --db is a global option that precedes the command.
    args.insert(args.begin(), {"--db", m_root.string()});
    return cli::pdev(args);
  }
  std::string file(const std::string& relative) const { return (m_root / relative).string(); }
  std::string root() const { return m_root.string(); }

 private:
  TEMP_DIR m_dir;
  fs::path m_root;
};

}  // namespace cli
