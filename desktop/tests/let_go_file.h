#pragma once
// The file whose appearance tells a helper process holding a lock to let go. It is made at the
// latest when this goes out of scope, so an assertion that fails part way never leaves the
// helper holding on for the rest of its time; declare it after the future that waits for the
// helper, so it lets go before that future waits.
#include <filesystem>
#include <fstream>
#include <utility>

namespace desktop::testing {

class LetGoFile {
 public:
  explicit LetGoFile(std::filesystem::path path) : path_(std::move(path)) {}
  LetGoFile(const LetGoFile&) = delete;
  LetGoFile& operator=(const LetGoFile&) = delete;
  ~LetGoFile() { let_go(); }
  void let_go() const { std::ofstream(path_) << "\n"; }

 private:
  std::filesystem::path path_;
};

}  // namespace desktop::testing
