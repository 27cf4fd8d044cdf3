/*
 * Raises on every call, whatever the names, so no empty map passes for an answer.
 */
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/user_environment.h"

namespace desktop {

std::map<std::string, std::string> read_user_environment(const std::vector<std::string>&) {
  system_failure("this system keeps no user environment in a registry");
}

}  // namespace desktop
