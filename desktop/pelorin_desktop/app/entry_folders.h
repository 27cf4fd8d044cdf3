#pragma once
// What the program's entry finds once, from what it read of the environment, and hands down:
// the engine folder with the one engine made on it, and the home folder, each with why it
// could not be found. Nothing below asks the system for either again.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"

namespace desktop {

class EntryFolders {
 public:
  EntryFolders(const FolderSource& source, EngineSettings settings);
  EntryFolders(const EntryFolders&) = delete;
  EntryFolders& operator=(const EntryFolders&) = delete;

  // The engine, or none with why its folder could not be found.
  FoundEngine engine();
  // The home folder, or none with why it could not be found.
  const std::optional<std::filesystem::path>& home() const { return home_; }
  const std::string& home_error() const { return home_error_; }

 private:
  std::optional<Engine> engine_;
  std::string engine_error_;
  std::optional<std::filesystem::path> home_;
  std::string home_error_;
};

// A controller's inputs over what the entry found, with what the guard reads with.
ControllerInputs controller_inputs(EntryFolders& folders, const guard::GuardSetting& guard = {});

}  // namespace desktop
