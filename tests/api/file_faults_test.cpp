// Every file the question-level library reads, broken in each way a file can
// be: each is refused with an error that names the file and the cause, in
// bounded time. Only a missing file is absence (a family without VID data, a
// device without a supply tree); anything else in a file's place is a
// DataError for the database's files and an InputError for files the caller
// names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>

#include "power/interfaces/utn_load.h"
#include "tests/api/api_fixture.h"

namespace {

namespace fs = std::filesystem;

enum class FAULT { LINK_LOOP, FOLDER, FIFO, DEV_ZERO, TOO_LARGE, NO_PERMISSION, OUT_OF_ROOT };

// Every sample file is smaller than this; a file past it is over the limit.
constexpr std::size_t k_small_limit = std::size_t{1} << 20;

// Puts `fault` in place of the file at `path` (a copy of the good file goes
// to `outside` for OUT_OF_ROOT). False, with `why`, when it cannot be made.
bool break_file(const fs::path& path, FAULT fault, const fs::path& outside, std::string& why) {
  switch (fault) {
    case FAULT::LINK_LOOP:
      fs::remove(path);
      fs::create_symlink(path.filename(), path);
      return true;
    case FAULT::FOLDER:
      fs::remove(path);
      fs::create_directory(path);
      return true;
    case FAULT::FIFO:
      fs::remove(path);
      return ::mkfifo(path.c_str(), 0600) == 0;
    case FAULT::DEV_ZERO:
      fs::remove(path);
      fs::create_symlink("/dev/zero", path);
      return true;
    case FAULT::TOO_LARGE:
      std::ofstream(path, std::ios::binary) << "{}" << std::string(k_small_limit, ' ');
      return true;
    case FAULT::NO_PERMISSION:
      fs::permissions(path, fs::perms::none);
      why = "permissions do not stop reads here (running as root)";
      return ::access(path.c_str(), R_OK) != 0;
    case FAULT::OUT_OF_ROOT:
      fs::copy_file(path, outside / path.filename());
      fs::remove(path);
      fs::create_symlink(outside / path.filename(), path);
      return true;
  }
  return false;
}

// The part of the store's cause each fault gives. A link from the database
// to /dev/zero leads out of its root, which is refused first.
const char* cause_of(FAULT fault, bool caller_named) {
  if (fault == FAULT::DEV_ZERO && !caller_named) fault = FAULT::OUT_OF_ROOT;
  switch (fault) {
    case FAULT::LINK_LOOP:
      return "Too many levels of symbolic links";
    case FAULT::FOLDER:
      return "Is a directory";
    case FAULT::FIFO:
    case FAULT::DEV_ZERO:
      return "not a regular file";
    case FAULT::TOO_LARGE:
      return "bytes, more than the limit of ";
    case FAULT::NO_PERMISSION:
      return "Permission denied";
    case FAULT::OUT_OF_ROOT:
      return "outside the device database root";
  }
  return "?";
}

// A file and the question that reads it. `caller_named` files are handed in
// by path (InputError); the others are the database's own (DataError).
struct DOOR {
  const char* name;
  std::string file;  // relative to the database copy
  bool caller_named;
  std::function<void(const std::string& root, const std::string& path)> ask;
};

const DOOR k_doors[] = {
    {"som_data_set", "helix/ddb_helix_som_pwr.json", false,
     [](const std::string& root, const std::string&) { pdev::Database(root).family("helix"); }},
    {"vid_data_set", "helix/ddb_helix_vid_pwr.json", false,
     [](const std::string& root, const std::string&) { pdev::Database(root).family("helix").devices(); }},
    {"model_configuration", "helix/micro/model/helix_production.json", false,
     [](const std::string& root, const std::string&) { pdev::Database(root).family("helix").dies(); }},
    {"default_configuration", "helix/micro/default_configuration.json", false,
     [](const std::string& root, const std::string&) { pdev::Database(root).family("helix").dies(); }},
    {"supply_tree", "helix/supply/hx4510_supply.json", false,
     [](const std::string& root, const std::string&) {
       pdev::Database(root).family("helix").supply_rails("hx4510");
     }},
    {"power_figures", "helix/examples/hx4510_power_0c.json", true,
     [](const std::string&, const std::string& path) { pdev::read_power_figures(path); }},
    {"tree_file", "helix/supply/hx2205_supply.json", true,
     [](const std::string&, const std::string& path) { pdev::Tree::from_file(path); }},
};

const FAULT k_faults[] = {FAULT::LINK_LOOP, FAULT::FOLDER,        FAULT::FIFO,       FAULT::DEV_ZERO,
                          FAULT::TOO_LARGE, FAULT::NO_PERMISSION, FAULT::OUT_OF_ROOT};

const char* fault_name(FAULT fault) {
  switch (fault) {
    case FAULT::LINK_LOOP:
      return "link_loop";
    case FAULT::FOLDER:
      return "folder";
    case FAULT::FIFO:
      return "fifo";
    case FAULT::DEV_ZERO:
      return "dev_zero";
    case FAULT::TOO_LARGE:
      return "too_large";
    case FAULT::NO_PERMISSION:
      return "no_permission";
    case FAULT::OUT_OF_ROOT:
      return "out_of_root";
  }
  return "?";
}

class FileFault : public testing::TestWithParam<std::tuple<DOOR, FAULT>> {
 protected:
  void TearDown() override {
    utn_set_max_file_bytes(UTN_DEFAULT_MAX_FILE_BYTES);
    std::error_code ec;
    fs::permissions(copy.file(door().file), fs::perms::owner_all, ec);
  }
  const DOOR& door() const { return std::get<0>(GetParam()); }
  FAULT fault() const { return std::get<1>(GetParam()); }

  SAMPLE_COPY copy;
  TEST_DATABASE outside;
};

TEST_P(FileFault, IsAnErrorNamingTheFileAndTheCause) {
  // A link out of the root matters only for the database's own files.
  if (door().caller_named && fault() == FAULT::OUT_OF_ROOT) GTEST_SKIP() << "a file the caller names";
  const std::string path = copy.file(door().file);
  std::string why;
  if (!break_file(path, fault(), outside.root(), why)) GTEST_SKIP() << why;
  if (fault() == FAULT::TOO_LARGE) utn_set_max_file_bytes(k_small_limit);

  // A read that blocks must fail the test, not hang it.
  std::future<std::string> asked = std::async(std::launch::async, [&]() -> std::string {
    try {
      door().ask(copy.root(), path);
      return "no error";
    } catch (const pdev::DataError& error) {
      return (door().caller_named ? "DataError: " : "") + std::string(error.what());
    } catch (const pdev::InputError& error) {
      return (door().caller_named ? "" : "InputError: ") + std::string(error.what());
    } catch (const std::exception& error) {
      return std::string("other exception: ") + error.what();
    }
  });
  if (asked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::cerr << "the read of " << path << " blocked\n";
    std::_Exit(1);
  }
  const std::string message = asked.get();
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find(cause_of(fault(), door().caller_named)), std::string::npos) << message;
  EXPECT_EQ(message.find("Error: "), std::string::npos) << "the wrong kind of error: " << message;
}

INSTANTIATE_TEST_SUITE_P(EveryDoor, FileFault,
                         testing::Combine(testing::ValuesIn(k_doors), testing::ValuesIn(k_faults)),
                         [](const testing::TestParamInfo<std::tuple<DOOR, FAULT>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  fault_name(std::get<1>(info.param));
                         });

// Absence is "no such file" only: a link to nothing is a missing file.
TEST(FileAbsence, ALinkToNothingIsAMissingFile) {
  SAMPLE_COPY copy;
  for (const char* file : {"helix/ddb_helix_vid_pwr.json", "helix/supply/hx4510_supply.json"}) {
    fs::remove(copy.file(file));
    fs::create_symlink("nothing-here.json", copy.file(file));
  }
  const pdev::Family family = pdev::Database(copy.root()).family("helix");
  EXPECT_THROW(family.vid_table("hx4510", "SG_2", "PM_PRODUCTION"), pdev::InputError);
  try {
    family.supply_rails("hx4510");
    ADD_FAILURE() << "a supply tree that is a link to nothing";
  } catch (const pdev::InputError& error) {
    EXPECT_NE(std::string(error.what()).find("has no supply tree for device 'hx4510'"), std::string::npos)
        << error.what();
  }
}

// A folder the library lists that cannot be listed is an error, not an
// empty folder.
TEST(FileAbsence, AFolderThatCannotBeListedIsAnError) {
  SAMPLE_COPY copy;
  const std::string supply = copy.file("helix/supply");
  fs::permissions(supply, fs::perms::none);
  std::vector<UTN_FOLDER_ENTRY> entries;
  UTN_LOAD_ERROR error;
  if (utn_list_folder(supply, entries, error)) {
    fs::permissions(supply, fs::perms::owner_all);
    GTEST_SKIP() << "permissions do not stop listing here (running as root)";
  }
  const pdev::Family family = pdev::Database(copy.root()).family("helix");
  try {
    family.supply_rails("hx4510");
    ADD_FAILURE() << "a supply folder that cannot be listed";
  } catch (const pdev::DataError& error) {
    EXPECT_NE(std::string(error.what()).find(supply), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("Permission denied"), std::string::npos) << error.what();
  }
  fs::permissions(supply, fs::perms::owner_all);
}

// A file in place of the supply folder cannot be listed either.
TEST(FileAbsence, AFileInPlaceOfAFolderIsAnError) {
  SAMPLE_COPY copy;
  fs::remove_all(copy.file("helix/supply"));
  copy.write("helix/supply", "{}");
  const pdev::Family family = pdev::Database(copy.root()).family("helix");
  EXPECT_THROW(family.supply_rails("hx4510"), pdev::DataError);
}

}  // namespace
