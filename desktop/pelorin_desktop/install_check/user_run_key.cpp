/*
 * Reads, writes and deletes the value VALUE_NAME under RUN_KEY through the user registry calls,
 * turning an Error from them into a RegistryError with the same text, because the sign-in rules
 * catch only that type.
 */
#include "desktop/pelorin_desktop/install_check/user_run_key.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/user_registry.h"

namespace desktop::autostart {

std::optional<std::string> UserRunKey::read() {
  try {
    return read_user_value(RUN_KEY, VALUE_NAME);
  } catch (const Error& e) {
    throw RegistryError(e.what());
  }
}

void UserRunKey::write(const std::string& data) {
  try {
    write_user_value(RUN_KEY, VALUE_NAME, data);
  } catch (const Error& e) {
    throw RegistryError(e.what());
  }
}

void UserRunKey::remove() {
  try {
    delete_user_value(RUN_KEY, VALUE_NAME);
  } catch (const Error& e) {
    throw RegistryError(e.what());
  }
}

}  // namespace desktop::autostart
