#pragma once
// The AI apps the connect step knows: where each keeps its MCP configuration on Windows and on
// Linux, the door's entry as each app's configuration holds it, the text to paste by hand for
// the apps the step never writes, and each app's own command that adds the same server. Pure
// functions of what they are handed: the folders come from the caller, and the only look at
// the disk is the optional lister of Claude Desktop's Store package folders.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop::door_connect {

inline constexpr const char* SERVER_NAME = "pelorin-seal-mcp";
inline constexpr const char* TOP_KEY = "mcpServers";
inline constexpr const char* TOML_TABLE = "mcp_servers";
// Keys never written, at any depth.
inline constexpr std::string_view FORBIDDEN_KEYS[] = {"hooks", "permissions"};

// The systems by their short identifiers; only these two have known configuration places.
inline constexpr const char* WINDOWS = "win32";
inline constexpr const char* LINUX = "linux";

struct App {
  std::string id;
  std::string name;
  // "json", "toml" or "snippet".
  std::string how;
  std::string top_key = TOP_KEY;
  // Fields put first in the entry, in order.
  std::vector<std::pair<std::string, std::string>> extra;
  bool needs_project = false;
  bool must_exist = false;
  std::string restart;
  std::string paste;
  std::string before;
};

// The fourteen apps in their fixed order, and their ids in the same order.
const std::vector<App>& apps();
std::vector<std::string> app_ids();

// The app with that id; any other id is refused, naming every id.
const App& app(std::string_view id);

// Whether a system identifier is Windows, Linux (any name that begins "linux") or neither.
bool is_windows(std::string_view platform);
bool is_linux(std::string_view platform);

// The full paths of the folders under a Packages folder whose names begin "Claude_", in the
// order of their paths as text. The default looks at the disk.
using PackageLister = std::function<std::vector<std::string>(const std::string& packages_folder)>;
std::vector<std::string> claude_packages_on_disk(const std::string& packages_folder);

// The app's configuration paths on that system, in the system's own form. Folders left
// unset are none.
std::vector<std::string> config_paths(std::string_view app_id, std::string_view platform,
                                      const std::optional<std::string>& home, const std::optional<std::string>& appdata,
                                      const std::optional<std::string>& localappdata,
                                      const std::optional<std::string>& project, const PackageLister& packages = {});

// The store folder to suggest: the local app data folder's PelorinDoor\store on Windows,
// nothing on Linux (or without that folder); refused on any other system.
std::optional<std::string> default_store(std::string_view platform, const std::optional<std::string>& localappdata);

// A text as a JSON string: quoted, only the quote, the backslash and control characters
// escaped, everything else as it is.
std::string json_string(std::string_view text);

// The TOML entry's three lines, each ended by a line feed.
std::string toml_table(std::string_view server_name, std::string_view command, const std::vector<std::string>& args);

// The text to paste by hand into the app's configuration.
std::string snippet(std::string_view app_id, std::string_view command, const std::vector<std::string>& args);

// The app's own command that adds the server, as one line for that system's shell; none when
// the app has none, or when a word would be acted on by Command Prompt.
std::optional<std::string> cli_line(std::string_view app_id, std::string_view command,
                                    const std::vector<std::string>& args, std::string_view platform);

// Words as one line for the system's shell; given are the words to vet on Windows (by default
// all of them). None when a vetted word holds a character Command Prompt would act on.
std::optional<std::string> shell_line(const std::vector<std::string>& words, std::string_view platform,
                                      const std::optional<std::vector<std::string>>& given = std::nullopt);

// A path joined under a folder in the system's form: the rest's forward slashes become
// backslashes on Windows.
std::string joined_place(const std::string& folder, std::string_view rest, std::string_view platform);

// The folder part of a path written in the system's form.
std::string folder_of_place(const std::string& place, std::string_view platform);

}  // namespace desktop::door_connect
