/*
 * Finds the door program and the store folder that go into an entry, and tells whether a command
 * lies beside the running program. door_command takes a named command if there is one, otherwise
 * looks in the running program's own folders and then on the search path. store_folder checks the
 * root, and entry_for joins the two. What is known of the running program comes in as a
 * RunningProgram, but the file system is asked afresh on each call, so answers can change between
 * calls.
 */
#include "desktop/pelorin_desktop/door_connect/door_command.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/ai_apps.h"
#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/platform/program_search.h"

namespace desktop::door_connect {
namespace fs = std::filesystem;
namespace {

// Falls back to tidying the path as text when it cannot be resolved, so "/a/b/../c" becomes "/a/c"
// and callers still get a path to compare.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path real = real_path(path, ec);
  return ec ? path.lexically_normal() : real;
}

// Follows links, and an error counts as no file.
bool plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::vector<std::string> program_names(const std::string& name) {
  if (this_system() != System::windows) return {name};
  // The system's program extensions, in the order Command Prompt tries them.
  return {name, name + ".com", name + ".exe", name + ".bat", name + ".cmd"};
}

// The first runnable file of that name in the search path's folders, links resolved.
std::optional<fs::path> on_search_path(const std::string& name, const RunningProgram& running) {
  if (!running.search_path) return std::nullopt;
  const char separator = this_system() == System::windows ? ';' : ':';
  const std::string& path = *running.search_path;
  std::size_t start = 0;
  // "/usr/bin::/opt" gives "/usr/bin", an empty part and "/opt". Folder order decides first; the
  // name variants are tried within one folder before the next.
  while (start <= path.size()) {
    std::size_t end = path.find(separator, start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    start = end + 1;
    // An empty part means the current folder, which is never searched for a program to trust.
    if (folder.empty() || !fs::path(folder).is_absolute()) continue;
    for (const std::string& each : program_names(name)) {
      std::error_code ec;
      const fs::path candidate = fs::path(folder) / each;
      if (runnable_file(candidate, ec)) return resolved(candidate);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string platform_name(System system) {
  return system == System::windows ? WINDOWS : system == System::macos ? "darwin" : LINUX;
}

std::vector<fs::path> own_folders(const RunningProgram& running) {
  std::vector<fs::path> folders;
  if (!running.started) return folders;
  const fs::path as_started = running.started->parent_path();
  const fs::path real = resolved(*running.started).parent_path();
  // Both the path as started and the one behind links count, as each may hold the door. Started as
  // /opt/app/tool with no links, the list is /opt/app and /opt/app/Scripts, the repeats being
  // dropped.
  for (const fs::path& each : {as_started, as_started / "Scripts", real, real / "Scripts"}) {
    if (std::find(folders.begin(), folders.end(), each) == folders.end()) folders.push_back(each);
  }
  return folders;
}

// True if the command's folder, as written or with links resolved, equals one of the own folders
// in either form. Subfolders do not match, and a relative path is false because its folder is
// unknown.
bool beside_running(const std::string& path, const RunningProgram& running) {
  const fs::path given(path);
  if (!given.is_absolute()) return false;
  std::vector<fs::path> own;
  for (const fs::path& folder : own_folders(running)) {
    own.push_back(folder);
    own.push_back(resolved(folder));
  }
  for (const fs::path& folder : {given.parent_path(), resolved(given).parent_path()}) {
    if (std::find(own.begin(), own.end(), folder) != own.end()) return true;
  }
  return false;
}

std::string running_folder_text(const RunningProgram& running) {
  if (!running.started) return "";
  return resolved(*running.started).parent_path().string();
}

// A named command that is not found is refused and never replaced by the default search. The code
// relies on refuse not returning.
DoorCommand door_command(const std::optional<std::string>& named, const RunningProgram& running) {
  if (named) {
    const fs::path given(*named);
    if (given.is_absolute()) {
      if (!plain_file(given)) refuse("the command " + *named + " is not a file; refusing");
      // An absolute path goes into the entry as given, with links kept; the other routes return a
      // resolved path.
      return {given.string(), {}};
    }
    if (given.has_parent_path()) {
      // A relative path with a folder part is taken from the running program's current folder, not
      // looked up on the search path.
      const fs::path here = running.current_folder / given;
      std::error_code ec;
      if (runnable_file(here, ec)) return {resolved(here).string(), {}};
    } else if (const auto found = on_search_path(*named, running)) {
      return {found->string(), {}};
    }
    refuse("the command '" + *named + "' was not found on PATH; give its absolute path");
  }
  for (const fs::path& folder : own_folders(running)) {
    // Both names are tried in one folder before the next folder, on every system.
    for (const std::string& name : {std::string(SERVER_NAME) + ".exe", std::string(SERVER_NAME)}) {
      if (plain_file(folder / name)) return {resolved(folder / name).string(), {}};
    }
  }
  if (const auto found = on_search_path(SERVER_NAME, running)) return {found->string(), {}};
  const std::string program = running.started ? resolved(*running.started).string() : std::string("this program");
  refuse(std::string("no ") + SERVER_NAME + ".exe beside " + program +
         "; name the door with --command and its absolute path");
}

std::string store_folder(const std::string& root) {
  std::error_code ec;
  // An empty root stays empty so that it is refused, since making it absolute could turn it into
  // the current folder.
  const fs::path absolute = root.empty() ? fs::path() : fs::absolute(root, ec);
  // A default status counts as not existing, so an empty path and a failed lookup end in the same
  // refusal.
  const fs::file_status status = absolute.empty() ? fs::file_status() : fs::status(absolute, ec);
  if (absolute.empty() || !fs::exists(status)) {
    refuse("the store folder " + (absolute.empty() ? root : absolute.string()) +
           " does not exist; make it first (or name the right one)");
  }
  if (!fs::is_directory(status)) refuse("the store folder " + absolute.string() + " is not a folder; refusing");
  return resolved(absolute).string();
}

// Looks for the door first, so when both are missing the refusal speaks of the door.
EntryParts entry_for(const std::string& root, const std::optional<std::string>& named, const RunningProgram& running) {
  const DoorCommand found = door_command(named, running);
  const std::string store = store_folder(root);
  EntryParts parts{found.command, found.leading};
  parts.args.push_back("--root");
  parts.args.push_back(store);
  return parts;
}

}  // namespace desktop::door_connect
