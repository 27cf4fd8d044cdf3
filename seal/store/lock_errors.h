#pragma once
// What taking a lock can fail with.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "seal/public/values/errors.h"
#include "seal/store/lock_holder.h"

namespace seal {

// LockTimeout, a lock not had in time, is of the public error family (seal/public/values/errors.h).

// The caller stopped waiting; no lock was taken.
class Abandoned : public std::runtime_error {
 public:
  explicit Abandoned(const std::string& sentence) : std::runtime_error(sentence) {}
};

// The lock folder cannot be made or is not the user's own (a kind of permission error);
// no lock was taken and nothing was written.
class LockFolderUnusable : public std::runtime_error, public Error {
 public:
  explicit LockFolderUnusable(const std::string& sentence)
      : std::runtime_error(sentence), Error(ErrorKind::os_error, sentence) {}
  const char* what() const noexcept override { return std::runtime_error::what(); }
};

}  // namespace seal
