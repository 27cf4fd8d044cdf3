/*
 * Reads or sends one framed message on a local connection, with one deadline for header and body
 * together, and puts failures into short words for a log.
 */
#include "desktop/pelorin_desktop/key_service/message_io.h"

#include <array>

#include "desktop/pelorin_desktop/key_service/message_frame.h"

namespace desktop::keys {

std::string read_message(LocalConnection& connection, std::size_t limit, Deadline deadline) {
  std::array<unsigned char, HEADER_BYTES> header{};
  connection.read_exact(reinterpret_cast<char*>(header.data()), header.size(), deadline);
  const std::optional<std::size_t> size = frame_length(header, limit);
  // The length is checked before the buffer is made, so a header cannot cause an allocation above
  // the limit.
  if (!size) throw MessageTooLong(limit);
  std::string message(*size, '\0');
  connection.read_exact(message.data(), message.size(), deadline);
  return message;
}

void send_message(LocalConnection& connection, std::string_view message, Deadline deadline) {
  connection.write_all(framed(message), deadline);
}

std::string failure_kind(const std::exception& failure) {
  if (dynamic_cast<const MessageTooLong*>(&failure) != nullptr) return "too long";
  if (const auto* lost = dynamic_cast<const ConnectionError*>(&failure)) {
    switch (lost->cause()) {
      case ConnectionError::What::timed_out:
        return "time out";
      case ConnectionError::What::gone:
        return "gone";
      // This leaves the switch for the last return, which also covers exceptions of other types.
      case ConnectionError::What::failed:
        break;
    }
  }
  return "failed";
}

}  // namespace desktop::keys
