#pragma once
// The desktop program's dispatch: reads the command line and runs one thing.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// What the program's entry read of its environment, handed down: nothing below reads it.
struct EntrySettings {
  // HOME as the environment gave it (none when not set).
  std::optional<std::string> home;
  // PATH as the environment gave it (none when not set).
  std::optional<std::string> search_path;
  // The folder for temporary files as the entry found it; empty for none.
  std::filesystem::path temp;
  // What the engine is made with: the lock waits and whether verify answers are kept, from the
  // process's role.
  EngineSettings engine{};
  // The update check's statement address and release keys as the program was built with them.
  std::string update_address;
  std::string release_keys;
  // LD_LIBRARY_PATH as the environment gave it, for the look for the window's libraries.
  std::optional<std::string> library_path;
};

// Runs the command line (the words after the program's name) and gives the exit code.
int pelorin_main(const std::vector<std::string>& words, const EntrySettings& settings);

}  // namespace desktop
