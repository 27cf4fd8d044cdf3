/*
 * Each helper fixes the kind and throws, so neither returns to its caller.
 */
#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {

void refuse(const std::string& sentence) { throw Error(ErrorKind::refused, sentence); }

void system_failure(const std::string& sentence) { throw Error(ErrorKind::system, sentence); }

}  // namespace desktop
