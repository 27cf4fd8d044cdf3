/*
 * Gives test fixtures a private directory and helpers that write, read and inspect files in it.
 * SetUp chooses dir_ and the path helper joins names onto it, so a derived SetUp has to call this
 * one before building paths. TearDown then deletes the whole tree.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards, and small file helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace witness::client::testing {

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number plus the process id keeps test processes running side by side out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("witness-client-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::chmod(dir_.c_str(), 0700);
  }
  void TearDown() override {
    std::error_code ec;
    // Owner access is restored first, since a test may have taken it away and removal would then
    // fail. Errors go into ec instead of throwing.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

  static void write(const std::filesystem::path& p, const std::string& bytes, mode_t mode = 0600) {
    {
      // The inner block closes the stream, flushing the bytes, before the mode is set.
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    ::chmod(p.c_str(), mode);
  }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
  }

  static mode_t mode_of(const std::filesystem::path& p) {
    // Because lstat is used, a symbolic link reports its own mode, not its target's. The mask
    // drops the file type bits.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  std::filesystem::path dir_;
};

}  // namespace witness::client::testing
