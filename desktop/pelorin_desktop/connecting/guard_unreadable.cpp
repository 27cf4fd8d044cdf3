#include "desktop/pelorin_desktop/connecting/guard_unreadable.h"

namespace desktop::connecting {

GuardUnreadable::GuardUnreadable(const std::string& cause) : Error(ErrorKind::refused, cause) {}

}  // namespace desktop::connecting
