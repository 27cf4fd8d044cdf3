#pragma once
// The guard's records could not be read while the connections were read. Callers catch it by
// its type before any other desktop::Error, so the light never takes it for the connection
// record's own trouble: an unreadable guard is red, never the record's amber.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::connecting {

class GuardUnreadable : public Error {
 public:
  // The cause's message, or the cause's kind when the message is empty.
  explicit GuardUnreadable(const std::string& cause);
};

}  // namespace desktop::connecting
