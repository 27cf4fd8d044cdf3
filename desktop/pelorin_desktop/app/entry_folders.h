#pragma once
// What the program's entry finds once, from what it read of the environment, and hands down:
// the engine folder with the one engine made on it, and the home folder, each with why it
// could not be found; the program's own folder (installed, or a build from source) and whether
// its window can open here. Nothing below asks the system for these again.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"

namespace desktop {

class EntryFolders {
 public:
  // loader_path: the folders the system's loader looks in first (LD_LIBRARY_PATH).
  EntryFolders(const FolderSource& source, EngineSettings settings,
               std::vector<std::filesystem::path> loader_path = {});
  EntryFolders(const EntryFolders&) = delete;
  EntryFolders& operator=(const EntryFolders&) = delete;

  // The engine, or none with why its folder could not be found.
  FoundEngine engine();
  // The home folder, or none with why it could not be found.
  const std::optional<std::filesystem::path>& home() const { return home_; }
  const std::string& home_error() const { return home_error_; }
  // The Documents folder the backup folder is suggested in, or none with why.
  const std::optional<std::filesystem::path>& documents() const { return documents_; }
  const std::string& documents_error() const { return documents_error_; }
  // The running program's folder, or the mark of a run from source.
  const own_files::ProgramFolder& program_folder() const { return program_; }
  // The window library is here: the window can open (looked at on first ask, loading nothing).
  bool window_library();

 private:
  own_files::ProgramFolder program_;
  std::vector<std::filesystem::path> loader_path_;
  std::optional<bool> window_library_;
  std::optional<Engine> engine_;
  std::string engine_error_;
  std::optional<std::filesystem::path> home_;
  std::string home_error_;
  std::optional<std::filesystem::path> documents_;
  std::string documents_error_;
};

// A controller's inputs over what the entry found, with what the guard reads with.
ControllerInputs controller_inputs(EntryFolders& folders, const guard::GuardSetting& guard = {});

}  // namespace desktop
