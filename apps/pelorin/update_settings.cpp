// The build's own update settings, from the CMake cache (checked there when it is configured).
#include "apps/pelorin/update_settings.h"

namespace update_settings {

std::string statement_address() { return PELORIN_UPDATE_ADDRESS; }

std::string release_keys() { return PELORIN_RELEASE_KEYS; }

}  // namespace update_settings
