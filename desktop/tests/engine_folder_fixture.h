#pragma once
// A fresh engine folder per test, with helpers that put files, sealed copies, links, pipes,
// sockets and hard links in it for real.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "tests/support/store_locks.h"

namespace desktop::testing {

namespace fs = std::filesystem;

class EngineFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pelorin-engine-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    root = made;
  }
  void TearDown() override {
    for (int fd : sockets) ::close(fd);
    pelorin_testing::remove_locks_of(root);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Writes text at rel, making the folders on the way.
  void put(const std::string& rel, const std::string& text) { put_at(root / rel, text); }
  // The same as the file's sealed copy.
  void seal_copy(const std::string& rel, const std::string& text) { put_at(root / "sealed" / "notes" / rel, text); }
  // Both, equal.
  void sealed_file(const std::string& rel, const std::string& text) {
    put(rel, text);
    seal_copy(rel, text);
  }
  void pipe_at(const std::string& rel) { ASSERT_EQ(::mkfifo((root / rel).c_str(), 0644), 0); }
  void socket_at(const std::string& rel) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (root / rel).string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockets.push_back(fd);
  }
  // Moves a file's times back by seconds, so its look is trusted (its status-change time is
  // the system's; tests that need it old give the walk a clock ahead instead).
  static std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  static void put_at(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string read_at(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
  }

  // The engine on the folder, made on first use with the settings then standing.
  Engine& engine() {
    if (!engine_) engine_.emplace(root, settings);
    return *engine_;
  }

  fs::path root;
  EngineSettings settings;
  std::optional<Engine> engine_;
  std::vector<int> sockets;
};

}  // namespace desktop::testing
