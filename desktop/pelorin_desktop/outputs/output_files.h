#pragma once
// Small file steps the outputs share.
#include <filesystem>

#include "desktop/pelorin_desktop/core/error.h"
#include "seal/public/values/errors.h"

namespace desktop::outputs {

// Whether anything stands at the path, a dangling link included; a path that cannot be looked
// at counts as taken.
bool taken(const std::filesystem::path& path);

// Removes a file the output made, when it goes out of scope unless kept; a failure to remove it
// is ignored, so it never hides the failure that left it.
// f run with the seal library's errors turned into the desktop's family, their sentences kept.
template <class F>
auto in_desktop_terms(F&& f) {
  try {
    return f();
  } catch (const seal::Error& e) {
    const ErrorKind kind = e.kind() == seal::ErrorKind::lock_timeout ? ErrorKind::timed_out
                           : e.kind() == seal::ErrorKind::os_error   ? ErrorKind::system
                                                                     : ErrorKind::refused;
    throw Error(kind, e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    throw Error(ErrorKind::system, e.what());
  }
}

class MadeFile {
 public:
  explicit MadeFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~MadeFile();
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void remove_now();
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace desktop::outputs
