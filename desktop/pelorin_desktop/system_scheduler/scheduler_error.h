#pragma once
// The scheduler's failures: a SchedulerError says in one sentence why the system's scheduler
// could not do what was asked; NotBuiltYet is one for a system whose backend is not built.
// Both are of the desktop library's one error family.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {

class SchedulerError : public Error {
 public:
  explicit SchedulerError(const std::string& sentence) : Error(ErrorKind::system, sentence) {}
};

class NotBuiltYet : public SchedulerError {
 public:
  explicit NotBuiltYet(const std::string& sentence) : SchedulerError(sentence) {}
};

}  // namespace desktop
