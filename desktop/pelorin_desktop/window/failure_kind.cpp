/*
 * Turns an exception into a short fixed phrase by testing its dynamic type: first the program's
 * own Error, by its kind, then the library types, with "error" for the rest.
 */
#include "desktop/pelorin_desktop/window/failure_kind.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::window {

std::string failure_kind(const std::exception& failure) {
  if (const auto* own = dynamic_cast<const Error*>(&failure)) {
    switch (own->kind()) {
      case ErrorKind::refused:
        return "refused";
      case ErrorKind::timed_out:
        return "timed out";
      case ErrorKind::system:
        return "system error";
    }
  }
  // filesystem_error derives from system_error, so it has to be tested first.
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) return "file error";
  if (dynamic_cast<const nlohmann::json::exception*>(&failure)) return "JSON error";
  if (dynamic_cast<const std::system_error*>(&failure)) return "system error";
  return "error";
}

}  // namespace desktop::window
