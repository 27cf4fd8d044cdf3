#pragma once
// A private folder made new in the system's temporary place for one check, removed with
// everything in it when its owner goes out of scope, whatever the way out.
#include <filesystem>
#include <string_view>

namespace seal {

class TemporaryFolder {
 public:
  // A new folder, mode 0700, named prefix plus a unique tail; std::system_error when none
  // can be made.
  explicit TemporaryFolder(std::string_view prefix);
  // The same inside the folder parent.
  TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace seal
