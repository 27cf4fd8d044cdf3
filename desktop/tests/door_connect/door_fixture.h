#pragma once
// A folder of the test's own holding a stand-in install (a running program with the door
// program beside it), a store folder and a home folder, with small helpers to read, write and
// ask python3 about files there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/door_connect/door_command.h"
#include "desktop/pelorin_desktop/platform/child_process.h"

namespace desktop::door_connect::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// python3 run on the script with the arguments; its standard output, or a failure.
inline std::string python(const std::string& script, const std::vector<std::string>& args = {}) {
  ChildRun run;
  run.program = {"/usr/bin/python3", "-c", script};
  run.program.insert(run.program.end(), args.begin(), args.end());
  const ChildResult result = run_child(run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

class DoorFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("door-connect-test-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "store");
    write_text(root_ / "bin" / "pelorin", "#!/bin/sh\n");
    write_text(door(), "#!/bin/sh\n");
    fs::permissions(door(), fs::perms::owner_all);
    running_.started = root_ / "bin" / "pelorin";
    running_.current_folder = root_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  std::string store() const { return (root_ / "store").string(); }
  fs::path door() const { return root_ / "bin" / "pelorin-seal-mcp"; }
  const RunningProgram& running() const { return running_; }
  // The files in a folder whose names begin with prefix, sorted by name.
  std::vector<std::string> names_in(const fs::path& folder, const std::string& prefix = "") const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
      const std::string name = item.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path root_;
  RunningProgram running_;
};

}  // namespace desktop::door_connect::testing
