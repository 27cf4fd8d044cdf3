#include "desktop/pelorin_desktop/app/entry_folders.h"

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop {

EntryFolders::EntryFolders(const FolderSource& source, EngineSettings settings) {
  try {
    engine_.emplace(engine_dir(source), settings);
  } catch (const Error& e) {
    engine_error_ = e.what();
  }
  try {
    home_ = home_dir(source);
  } catch (const Error& e) {
    home_error_ = e.what();
  }
}

FoundEngine EntryFolders::engine() { return {engine_ ? &*engine_ : nullptr, engine_error_}; }

ControllerInputs controller_inputs(EntryFolders& folders, const guard::GuardSetting& guard) {
  ControllerInputs inputs{
      .engine = folders.engine(), .home = folders.home(), .home_error = folders.home_error(), .guard = guard};
  // Only a system whose scheduler backend is built starts the jobs; elsewhere nothing is listed
  // and no job is ever late.
  if (this_platform() == Platform::windows) inputs.scheduler = for_platform();
  return inputs;
}

}  // namespace desktop
