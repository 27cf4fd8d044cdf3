#pragma once
// Whether a hook command is one this program writes: one of the running program's own five
// lines, or the program's form from any install folder (another install, an older one), so
// the uninstall clean-up takes out what an earlier Pelorin left.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::connecting {

// The five tails of the program's hook commands.
inline constexpr std::string_view HOOK_TAILS[] = {"lifecycle start --hook", "lifecycle compact --hook",
                                                  "lifecycle end --hook", "check-text --hook", "outside-read --hook"};

// Not text: no. One of own, exactly: yes. Otherwise the command must be, exactly, the
// program's quoted path, one blank and one of the five tails: in double quotes (a path holding
// no double quote), or in single quotes as a POSIX shell reads them (each quote inside written
// '\''); the path's last part (split at "/" and "\"), lower-cased, must be the built program's
// name, "pelorin.exe" on Windows and "pelorin" elsewhere.
bool is_pelorin_command(const nlohmann::json& command, const std::vector<std::string>& own,
                        System system = this_system());

}  // namespace desktop::connecting
