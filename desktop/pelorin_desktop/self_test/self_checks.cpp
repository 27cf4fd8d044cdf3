/*
 * Builds the ordered list of named checks, binding the settings into each one that takes them.
 */
#include "desktop/pelorin_desktop/self_test/self_checks_inside.h"

namespace desktop::self_testing {

std::vector<SelfCheck> self_checks(const SelfTestSettings& settings) {
  // The settings are captured by reference, so they must outlive the returned checks; the function
  // pointer is copied.
  const auto with = [&settings](std::string (*check)(const SelfTestSettings&)) {
    return [&settings, check] { return check(settings); };
  };
  return {
      {"status", check_status},         {"tray", with(check_tray)},           {"window", with(check_window)},
      {"setup", with(check_setup)},     {"sealing", with(check_sealing)},     {"pages", with(check_pages)},
      {"connect", with(check_connect)}, {"own_files", with(check_own_files)}, {"engine_path", with(check_engine_path)}};
}

}  // namespace desktop::self_testing
