// pdev check on database files broken in each way a file can be: every one
// is an error finding in that file with the store's cause (never a missing
// file, never passed over as sound), found in bounded time. The check runs
// in this process, so that the store's size limit can be lowered.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <string>

#include "power/interfaces/utn_load.h"
#include "tests/tools/check/broken_copy.h"
#include "tools/pdev/check/check.h"

namespace {

namespace fs = std::filesystem;

// Every sample file is smaller than this.
constexpr std::size_t k_small_limit = std::size_t{1} << 20;

struct FAULT_CASE {
  const char* name;
  bool (*make)(const fs::path& path);  // false when it cannot be made here
  const char* cause;
};

const FAULT_CASE k_faults[] = {
    {"link_loop", [](const fs::path& path) { return ::symlink(path.c_str(), path.c_str()) == 0; },
     "Too many levels of symbolic links"},
    {"folder", [](const fs::path& path) { return ::mkdir(path.c_str(), 0700) == 0; }, "Is a directory"},
    {"fifo", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, "not a regular file"},
    // A link from the database to /dev/zero leads out of its root.
    {"dev_zero", [](const fs::path& path) { return ::symlink("/dev/zero", path.c_str()) == 0; },
     "outside the device database root"},
    {"too_large",
     [](const fs::path& path) {
       std::ofstream(path, std::ios::binary) << "{}" << std::string(k_small_limit, ' ');
       return true;
     },
     "more than the limit of"},
    {"no_permission",
     [](const fs::path& path) {
       std::ofstream(path) << "{}";
       ::chmod(path.c_str(), 0);
       return ::access(path.c_str(), R_OK) != 0;  // not when running as root
     },
     "Permission denied"},
};

const char* const k_files[] = {
    "hier_categories.json",
    "helix/ddb_helix_som_pwr.json",
    "helix/ddb_helix_vid_pwr.json",
    "helix/micro/model/helix_production.json",
    "helix/micro/Z1801/cat_r1.category.json",
    "helix/supply/hx4510_supply.json",
};

class CheckFileFault : public testing::TestWithParam<std::tuple<const char*, FAULT_CASE>> {
 protected:
  void TearDown() override { utn_set_max_file_bytes(UTN_DEFAULT_MAX_FILE_BYTES); }
};

TEST_P(CheckFileFault, IsAnErrorInThatFileWithTheCause) {
  const auto& [file, fault] = GetParam();
  const cli::BROKEN_COPY copy;
  const fs::path path = copy.file(file);
  fs::remove(path);
  if (!fault.make(path)) GTEST_SKIP() << "cannot make this fault here (permissions do not stop root)";
  if (std::string(fault.name) == "too_large") utn_set_max_file_bytes(k_small_limit);

  // A read that blocks must fail the test, not hang it.
  std::future<pdev_check::CHECK_RESULT> checked = std::async(std::launch::async, [&] {
    return pdev_check::run_check({copy.root(), "helix"});
  });
  if (checked.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::cerr << "pdev check blocked on " << path << "\n";
    std::_Exit(1);
  }
  const pdev_check::CHECK_RESULT result = checked.get();
  std::string all;
  bool found = false;
  for (const pdev_check::FINDING& finding : result.findings) {
    all += finding.file + ": " + finding.rule + ": " + finding.message + "\n";
    if (finding.file == file && finding.severity == pdev_check::SEVERITY::ERROR &&
        finding.rule != "file.missing" && finding.message.find(fault.cause) != std::string::npos)
      found = true;
  }
  EXPECT_TRUE(found) << all;
  EXPECT_GT(result.errors, 0u);
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, ec);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, CheckFileFault,
                         testing::Combine(testing::ValuesIn(k_files), testing::ValuesIn(k_faults)),
                         [](const testing::TestParamInfo<std::tuple<const char*, FAULT_CASE>>& info) {
                           std::string name =
                               std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A link to nothing is a missing file: the SOM data set is then missing.
TEST(CheckFileAbsence, ALinkToNothingIsAMissingFile) {
  const cli::BROKEN_COPY copy;
  const std::string file = "helix/ddb_helix_som_pwr.json";
  fs::remove(copy.file(file));
  fs::create_symlink("nothing-here.json", copy.file(file));
  const pdev_check::CHECK_RESULT result = pdev_check::run_check({copy.root(), "helix"});
  bool missing = false;
  for (const pdev_check::FINDING& finding : result.findings)
    missing = missing || (finding.rule == "file.missing" && finding.message.find(file) != std::string::npos);
  EXPECT_TRUE(missing);
}

// A folder of the family that cannot be listed is a finding, never an empty
// folder.
TEST(CheckFileAbsence, AFolderThatCannotBeListedIsAFinding) {
  const cli::BROKEN_COPY copy;
  const std::string folder = copy.file("helix/supply");
  fs::permissions(folder, fs::perms::none);
  std::vector<UTN_FOLDER_ENTRY> entries;
  UTN_LOAD_ERROR error;
  if (utn_list_folder(folder, entries, error)) {
    fs::permissions(folder, fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not stop listing here (running as root)";
  }
  const pdev_check::CHECK_RESULT result = pdev_check::run_check({copy.root(), "helix"});
  fs::permissions(folder, fs::perms::owner_all);
  bool found = false;
  for (const pdev_check::FINDING& finding : result.findings)
    found = found || (finding.rule == "folder.unlistable" && finding.file == "helix/supply");
  EXPECT_TRUE(found);
}

}  // namespace
