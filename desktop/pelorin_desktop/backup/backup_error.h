#pragma once
// The error of a backup, a prune or a restore that did not happen: one plain sentence, caught
// by name where a backup's try is recorded.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::backup {

class BackupError : public Error {
 public:
  explicit BackupError(const std::string& sentence) : Error(ErrorKind::refused, sentence) {}
};

}  // namespace desktop::backup
