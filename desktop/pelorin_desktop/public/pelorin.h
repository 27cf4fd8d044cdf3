#pragma once
// The desktop library's public interface: what the program's entry calls. It reaches no other
// header of the library, all of which are internal.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// What the program's entry read of its environment, handed down: nothing below reads it.
struct ProgramSettings {
  // HOME when it is set and not empty; none otherwise (the user database's home is used).
  std::optional<std::string> home;
  // PATH as the environment gave it: the search path the guard finds the hooks' programs on.
  std::optional<std::string> search_path;
  // The folder for temporary files (TMPDIR, or the system's own); empty when none was found.
  std::filesystem::path temp;
  // The update check's statement address and release keys (64 hex characters each, joined by
  // commas), as the program was built with them; empty text for none.
  std::string update_address;
  std::string release_keys;
  // LD_LIBRARY_PATH as the environment gave it: folders the system's loader looks in first, so
  // the look for the window's libraries looks there too.
  std::optional<std::string> library_path;
};

// The launcher's one operation: names the process's role for the locks from the words (the
// command line after the program's name), then runs the dispatch and gives its exit code.
int entry(const std::vector<std::string>& words, const ProgramSettings& settings);

}  // namespace desktop
