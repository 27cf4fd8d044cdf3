#pragma once
// One framed message read or written whole on a local connection, before a deadline.
#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/platform/local_socket.h"

namespace desktop::keys {

// A message whose length is negative or above the limit.
class MessageTooLong : public Error {
 public:
  explicit MessageTooLong(std::size_t limit)
      : Error(ErrorKind::refused, "the message is longer than " + std::to_string(limit) + " bytes") {}
};

// The message's bytes; ConnectionError or MessageTooLong.
std::string read_message(LocalConnection& connection, std::size_t limit, Deadline deadline);
void send_message(LocalConnection& connection, std::string_view message, Deadline deadline);

// The kind of a failure as the service's log names it: "time out", "too long", "gone" or
// "failed".
std::string failure_kind(const std::exception& failure);

}  // namespace desktop::keys
