#pragma once
// The settings beside the hooks that change what they run: a settings file's env block, the
// search path it sets, what an earlier guard layout kept of it, the user environment every new
// program starts with on Windows, and the sentences for what differs in each.
#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::guard {

// Read and compared in this order: the shell's start-up file, the agent tool's own two, the
// search path, then the source interpreter's home folder, module search path, start-up file
// and per-user base folder.
inline constexpr std::array<std::string_view, 8> USER_ENV_NAMES{"BASH_ENV",          "CLAUDE_CODE_GIT_BASH_PATH",
                                                                "CLAUDE_CONFIG_DIR", "PATH",
                                                                "PYTHONHOME",        "PYTHONPATH",
                                                                "PYTHONSTARTUP",     "PYTHONUSERBASE"};
inline constexpr std::string_view USER_ENV = "HKCU\\Environment";

// The key under which an earlier layout kept the interpreter's module search path, home folder
// and start-up file, beside the search path under "env_path".
inline constexpr std::string_view OLD_INTERPRETER_ENV = "interpreter_env";

// A settings object's env value as it stands; none when it has no "env" key.
std::optional<nlohmann::json> env_block(const nlohmann::json& settings);
// Its env block's "PATH" when that is text.
std::optional<std::string> env_path(const nlohmann::json& settings);
// The env block a recorded item holds ("env", null being none), or for an earlier layout the
// interpreter variables it kept and "PATH" from "env_path"; none when that is empty.
std::optional<nlohmann::json> env_recorded(const nlohmann::json& item);
// The sentences for what differs between two env blocks of the settings file at path.
std::vector<std::string> env_changes(const std::string& path, const std::optional<nlohmann::json>& before,
                                     const std::optional<nlohmann::json>& now);

// The registry read behind the user environment: the values set among the names, in their
// fixed text form. A test hands in a fake.
using RegistryRead = std::function<std::map<std::string, std::string>(const std::vector<std::string>&)>;
// The system's own read of HKCU\Environment.
RegistryRead system_registry();

// On Windows, an object from each name of USER_ENV_NAMES that is set to its value; none on
// any other system. A failing read raises its error.
std::optional<nlohmann::json> user_env(System system, const RegistryRead& read);
// "the user environment every new program starts with, in HKCU\Environment, was changed:
// {name} was {added|taken out|changed}" for each name whose value differs, in order.
std::vector<std::string> user_env_changes(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace desktop::guard
