// Every data set a manager reads, broken on disk in every way a file can be:
// removed, truncated, emptied, unreadable, replaced by a directory, a FIFO, a
// link to nothing, a link out of the database root (or its folder linked
// out). Each is one clear message line, a null tree, and the internal error
// that the library names for that data set; never a crash, a hang or a read
// outside the root. A link that stays inside the root is followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/pdev/pdev_manager.h"
#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

namespace {

namespace fs = std::filesystem;

class FAULT_TEST_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::load_vid_dag;
  using PDEV_MANAGER::PDEV_MANAGER;
};

const char* const k_category_model = R"({
  "CATEGORY_DEFAULTS": {"ROOT": ""},
  "CATEGORY_HIERARCHY": {"ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}}
})";

// One data set of family "fam" and what the manager does with it.
struct DATA_SET {
  const char* name;
  const char* file;  // relative to the root
  const char* text;  // its valid contents
  bool micro;        // read by the micro-tnode loader (else by the store)
  const char* stop;  // the internal error when it cannot be read
  // Makes the manager read it (construction reads SOM and MOS).
  std::function<void(FAULT_TEST_MANAGER&)> read;
  // The platform's answer for it: whether a tree with a root came back.
  std::function<bool()> platform_read;
};

const DATA_SET k_data_sets[] = {
    {"som", "fam/ddb_fam_som_pwr.json", R"({"SOM": {"Z1": {"SOM_CORRELATED_MAX_ES": 1.1}}})", false,
     "som_dag != nullptr", [](FAULT_TEST_MANAGER&) {},
     [] { return read_dag_from_pdb("ddb_fam_som_pwr", "fam") != nullptr; }},
    {"mos", "fam/ddb_fam_mos_pwr.json", R"({"MOS": {"MOS_SUPPORTED": 1}})", false, "mos_dag != nullptr",
     [](FAULT_TEST_MANAGER&) {}, [] { return read_dag_from_pdb("ddb_fam_mos_pwr", "fam") != nullptr; }},
    {"vid", "fam/ddb_fam_vid_pwr.json", R"({"VID_SCALERS": {"dev1": {}}})", false, "vid_dag != nullptr",
     [](FAULT_TEST_MANAGER& manager) { manager.load_vid_dag("fam"); },
     [] { return read_dag_from_pdb("ddb_fam_vid_pwr", "fam") != nullptr; }},
    {"model_configuration", "fam/micro/model/cfg.json", R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m1"}}})",
     true, "m_model_name_lookup != nullptr",
     [](FAULT_TEST_MANAGER& manager) {
       manager.get_model_id_for_die(utn_intern_utn_micro_tnodes_enum("Z1"),
                                    UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, "cfg");
     },
     [] { return PE_MICRO_TNODES("fam").fetch_micro_tnodes_dag("model", "cfg", "").get_root() != nullptr; }},
    {"category_data", "fam/micro/Z1/m1.category.json", k_category_model, true,
     "znum_category_root != nullptr",
     [](FAULT_TEST_MANAGER& manager) {
       manager.get_full_category_info(utn_intern_utn_micro_tnodes_enum("TOP"),
                                      utn_intern_utn_micro_tnodes_enum("LUT"),
                                      utn_intern_utn_micro_tnodes_enum("Z1"), "cfg");
     },
     [] {
       return PE_MICRO_TNODES("fam").fetch_micro_tnodes_dag("Z1", "m1", "category").get_root() != nullptr;
     }},
};

enum class FAULT {
  REMOVED,
  TRUNCATED,
  EMPTIED,
  UNREADABLE,
  DIRECTORY,
  FIFO,
  LINK_TO_NOTHING,
  LINK_OUT_OF_ROOT,
  FOLDER_LINK_OUT_OF_ROOT,
  LINK_INSIDE_ROOT,
};

const char* fault_name(FAULT fault) {
  switch (fault) {
    case FAULT::REMOVED:
      return "removed";
    case FAULT::TRUNCATED:
      return "truncated";
    case FAULT::EMPTIED:
      return "emptied";
    case FAULT::UNREADABLE:
      return "unreadable";
    case FAULT::DIRECTORY:
      return "directory";
    case FAULT::FIFO:
      return "fifo";
    case FAULT::LINK_TO_NOTHING:
      return "link_to_nothing";
    case FAULT::LINK_OUT_OF_ROOT:
      return "link_out_of_root";
    case FAULT::FOLDER_LINK_OUT_OF_ROOT:
      return "folder_link_out_of_root";
    case FAULT::LINK_INSIDE_ROOT:
      return "link_inside_root";
  }
  return "?";
}

void PrintTo(FAULT fault, std::ostream* out) { *out << fault_name(fault); }

class FileFaultTest : public testing::TestWithParam<std::tuple<std::size_t, FAULT>> {
 protected:
  const DATA_SET& data_set() const { return k_data_sets[std::get<0>(GetParam())]; }
  FAULT fault() const { return std::get<1>(GetParam()); }

  // Writes the whole family, valid, into `db`.
  static void write_family(TEST_DATABASE& db) {
    for (const DATA_SET& each : k_data_sets) db.write(each.file, each.text);
    db.write("hier_categories.json", R"({"ROOT": "Root", "LUT": "LUT"})");
  }

  // Breaks the data set's file as the row says. Answers false when the
  // fault cannot be made here (with the reason in `why`).
  bool break_file(std::string* why) {
    const fs::path path = fs::path(database.root()) / data_set().file;
    const fs::path outside_copy = fs::path(outside.root()) / data_set().file;
    switch (fault()) {
      case FAULT::REMOVED:
        fs::remove(path);
        return true;
      case FAULT::TRUNCATED: {
        // The closing brace lost, as when a copy stops short.
        const std::string text = data_set().text;
        database.write(data_set().file, text.substr(0, text.rfind('}')));
        return true;
      }
      case FAULT::EMPTIED:
        database.write(data_set().file, "");
        return true;
      case FAULT::UNREADABLE: {
        fs::permissions(path, fs::perms::none);
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
          ::close(fd);
          *why =
              "the file is still readable without permissions: the tests run as root or with "
              "CAP_DAC_OVERRIDE";
          return false;
        }
        return true;
      }
      case FAULT::DIRECTORY:
        fs::remove(path);
        fs::create_directories(path);
        return true;
      case FAULT::FIFO:
        fs::remove(path);
        if (::mkfifo(path.c_str(), 0600) != 0) {
          *why = "cannot make a FIFO here";
          return false;
        }
        return true;
      case FAULT::LINK_TO_NOTHING:
        fs::remove(path);
        fs::create_symlink(fs::path(outside.root()) / "nothing.json", path);
        return true;
      case FAULT::LINK_OUT_OF_ROOT:
        // The target is a valid copy: reading it would go unnoticed but for the answer.
        fs::remove(path);
        fs::create_symlink(outside_copy, path);
        return true;
      case FAULT::FOLDER_LINK_OUT_OF_ROOT: {
        const fs::path folder = fs::path(data_set().file).parent_path();
        fs::remove_all(fs::path(database.root()) / folder);
        fs::create_directory_symlink(fs::path(outside.root()) / folder, fs::path(database.root()) / folder);
        return true;
      }
      case FAULT::LINK_INSIDE_ROOT: {
        const fs::path real = fs::path(database.root()) / "shared" / fs::path(data_set().file).filename();
        database.write("shared/" + fs::path(data_set().file).filename().string(), data_set().text);
        fs::remove(path);
        fs::create_symlink(real, path);
        return true;
      }
    }
    return false;
  }

  // The data set whose failure stops the manager: with the family folder
  // linked out, the first one read (SOM) fails before the row's own.
  const DATA_SET& first_broken() const {
    return fault() == FAULT::FOLDER_LINK_OUT_OF_ROOT && !data_set().micro ? k_data_sets[0] : data_set();
  }

  // The message line the fault must give ("" for none) for the first broken
  // data set, whose file the library opens at `path`.
  std::string expected_line(const std::string& path) const {
    const std::string root = utn_get_device_database_root();
    const std::string outside_root = fs::canonical(outside.root()).string();
    switch (fault()) {
      case FAULT::REMOVED:
      case FAULT::LINK_TO_NOTHING:
        // Absent micro data is an ordinary answer of the loader (level 1).
        return data_set().micro ? "no micro data " + path
                                : "cannot open " + path + ": No such file or directory";
      case FAULT::TRUNCATED:
        return path + ":";  // a prefix: the position depends on the text
      case FAULT::EMPTIED:
        return path + ":1:1: empty input (a JSON object is expected)";
      case FAULT::UNREADABLE:
        return "cannot open " + path + ": Permission denied";
      case FAULT::DIRECTORY:
        return "cannot open " + path + ": Is a directory";
      case FAULT::FIFO:
        return "cannot open " + path + ": not a regular file";
      case FAULT::LINK_OUT_OF_ROOT:
      case FAULT::FOLDER_LINK_OUT_OF_ROOT:
        return "cannot open " + path + ": it resolves to " + outside_root + "/" + first_broken().file +
               ", outside the device database root " + root;
      case FAULT::LINK_INSIDE_ROOT:
        return "";
    }
    return "?";
  }

  void TearDown() override {
    // Let the folder be removed whatever was done to it.
    std::error_code ec;
    fs::permissions(fs::path(database.root()) / data_set().file, fs::perms::owner_all, ec);
  }

  TEST_DATABASE database;
  TEST_DATABASE outside;
  THROWING_INTERNAL_ERRORS errors;
};

TEST_P(FileFaultTest, OneMessageNullAndTheNamedStop) {
  write_family(database);
  write_family(outside);
  std::string why;
  if (!break_file(&why)) GTEST_SKIP() << fault_name(fault()) << ": " << why;
  database.open();
  const std::string path = utn_get_device_database_root() + "/" + first_broken().file;

  std::string stop = "(no internal error)";
  CAPTURED_DEBUG_LINES captured;
  try {
    FAULT_TEST_MANAGER manager("fam");
    data_set().read(manager);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    stop = error.text();
  }
  std::vector<TEST_DEBUG_LINE> level0;
  for (const TEST_DEBUG_LINE& line : captured.lines) {
    if (line.level == 0) level0.push_back(line);
  }

  const std::string expected = expected_line(path);
  const bool quiet_miss =
      data_set().micro && (fault() == FAULT::REMOVED || fault() == FAULT::LINK_TO_NOTHING);
  if (fault() == FAULT::LINK_INSIDE_ROOT) {
    EXPECT_EQ(stop, "(no internal error)");
    EXPECT_TRUE(level0.empty()) << level0[0].text;
    EXPECT_TRUE(data_set().platform_read());
    return;
  }
  EXPECT_EQ(stop, first_broken().stop);
  if (quiet_miss) {
    EXPECT_TRUE(level0.empty()) << level0[0].text;
    bool said = false;
    for (const TEST_DEBUG_LINE& line : captured.lines) said |= line.module == "PE" && line.text == expected;
    EXPECT_TRUE(said) << expected;
  } else {
    ASSERT_EQ(level0.size(), 1u);
    EXPECT_EQ(level0[0].module, data_set().micro ? "PE" : "UTN");
    if (fault() == FAULT::TRUNCATED) {
      EXPECT_EQ(level0[0].text.rfind(expected, 0), 0u) << level0[0].text;
      EXPECT_NE(level0[0].text.find("unexpected end of input"), std::string::npos) << level0[0].text;
    } else {
      EXPECT_EQ(level0[0].text, expected);
    }
  }
  EXPECT_FALSE(data_set().platform_read());
}

INSTANTIATE_TEST_SUITE_P(DataSetsAndFaults, FileFaultTest,
                         testing::Combine(testing::Range<std::size_t>(0, std::size(k_data_sets)),
                                          testing::Values(FAULT::REMOVED, FAULT::TRUNCATED, FAULT::EMPTIED,
                                                          FAULT::UNREADABLE, FAULT::DIRECTORY, FAULT::FIFO,
                                                          FAULT::LINK_TO_NOTHING, FAULT::LINK_OUT_OF_ROOT,
                                                          FAULT::FOLDER_LINK_OUT_OF_ROOT,
                                                          FAULT::LINK_INSIDE_ROOT)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, FAULT>>& info) {
                           return std::string(k_data_sets[std::get<0>(info.param)].name) + "_" +
                                  fault_name(std::get<1>(info.param));
                         });

}  // namespace
