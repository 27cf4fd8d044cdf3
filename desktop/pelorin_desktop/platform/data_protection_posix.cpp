/*
 * Stands in where the system has no per-user protection: the query answers false, and sealing or
 * opening raises the error with code 0.
 */
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/data_protection.h"

namespace desktop {

bool user_protection_exists() { return false; }

std::string protect_for_user(std::string_view, std::string_view) {
  system_failure("the protected store refused (code 0): this system has none");
}

std::string unprotect_for_user(std::string_view) {
  system_failure("the protected store refused (code 0): this system has none");
}

}  // namespace desktop
