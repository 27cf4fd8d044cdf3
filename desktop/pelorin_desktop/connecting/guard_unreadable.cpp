/*
 * Builds the refused error that carries why the guard's records could not be read.
 */
#include "desktop/pelorin_desktop/connecting/guard_unreadable.h"

#include <typeinfo>

#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::connecting {

GuardUnreadable::GuardUnreadable(const std::string& cause) : Error(ErrorKind::refused, cause) {}

GuardUnreadable GuardUnreadable::from(const std::exception& cause) {
  const std::string message = cause.what();
  // typeid on the reference names the type actually thrown, not std::exception.
  return GuardUnreadable(message.empty() ? kind_name(typeid(cause)) : message);
}

}  // namespace desktop::connecting
