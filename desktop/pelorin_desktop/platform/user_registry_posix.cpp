/*
 * Tells callers there is no registry here and makes the read, the write and the delete each fail
 * through system_failure, so a portable caller asks user_registry_here() first.
 */
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/user_registry.h"

namespace desktop {

namespace {
[[noreturn]] void no_registry() { system_failure("this system has no registry"); }
}  // namespace

bool user_registry_here() { return false; }
std::optional<std::string> read_user_value(std::string_view, std::string_view) { no_registry(); }
void write_user_value(std::string_view, std::string_view, const std::string&) { no_registry(); }
void delete_user_value(std::string_view, std::string_view) { no_registry(); }

}  // namespace desktop
