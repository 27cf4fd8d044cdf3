/*
 * Reads environment variables and copies their text, so a later change to the environment cannot
 * alter a value already returned.
 */
#include "seal/platform/settings.h"

#include <cstdlib>

namespace seal {

std::optional<std::string> setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> setting_not_empty(const char* name) {
  auto value = setting(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace seal
