#pragma once
// The door program an entry names and the store folder it speaks for: the command found from
// what the person named, beside the running program, or on the search path; the store made
// absolute with its links resolved. Both are looked up, never made.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::door_connect {

// What the program's entry found of the running program: its file as it was started, the
// search path as the environment gave it, and the current folder for a relative name.
struct RunningProgram {
  std::optional<std::filesystem::path> started;
  std::optional<std::string> search_path;
  std::filesystem::path current_folder;
};

// The system's short identifier: "win32", "linux" or "darwin".
std::string platform_name(System system = this_system());

struct DoorCommand {
  std::string command;
  // Arguments the door needs before its own ("--root" and the store follow them).
  std::vector<std::string> leading;
};

// The door program's absolute command: the one named (an absolute file, or a name looked up
// on the search path), else the door beside the running program, else on the search path.
DoorCommand door_command(const std::optional<std::string>& named, const RunningProgram& running);

// The store folder absolute, with every link resolved; refused when missing or not a folder.
std::string store_folder(const std::string& root);

// The entry's command and arguments for the store: the command first, then the store.
struct EntryParts {
  std::string command;
  std::vector<std::string> args;
};
EntryParts entry_for(const std::string& root, const std::optional<std::string>& named, const RunningProgram& running);

// The running program's own folders, each once: its folder as started, that folder's Scripts,
// the same two with every link resolved.
std::vector<std::filesystem::path> own_folders(const RunningProgram& running);

// Whether a path lies in one of the running program's own folders (as written or resolved).
bool beside_running(const std::string& path, const RunningProgram& running);

// The running program's folder as said in a warning (links resolved); "" when unknown.
std::string running_folder_text(const RunningProgram& running);

}  // namespace desktop::door_connect
