#pragma once
// The guard's records could not be read while the connections were read. Callers catch it by
// its type before any other desktop::Error, so the light never takes it for the connection
// record's own trouble: an unreadable guard is red, never the record's amber.
#include <exception>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::connecting {

class GuardUnreadable : public Error {
 public:
  explicit GuardUnreadable(const std::string& cause);
  // From the failure that stopped the reading: its message, or its kind when the message is
  // empty.
  static GuardUnreadable from(const std::exception& cause);
};

}  // namespace desktop::connecting
