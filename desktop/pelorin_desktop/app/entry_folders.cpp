/*
 * Finds the folders a run works in and shapes them into a controller's inputs. The constructor
 * does the lookups up front and keeps an expected failure as text, to be handed on beside the
 * missing folder. The engine lives inside the object and is given out by pointer, so the object
 * has to outlive whoever holds that pointer.
 */
#include "desktop/pelorin_desktop/app/entry_folders.h"

#include "desktop/pelorin_desktop/app/page_parts.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/own_program.h"
#include "desktop/pelorin_desktop/tour/tour_rows.h"

namespace desktop {

EntryFolders::EntryFolders(const FolderSource& source, EngineSettings settings,
                           std::vector<std::filesystem::path> loader_path)
    : program_(own_files::installed_dir(own_program_path())), loader_path_(std::move(loader_path)) {
  // Each lookup has its own try, so a missing home does not stop the Documents lookup. Only Error
  // is kept as text; other exceptions leave the constructor.
  try {
    engine_.emplace(engine_dir(source), settings);
    tour::load(*engine_);
  } catch (const Error& e) {
    engine_error_ = e.what();
  }
  try {
    home_ = home_dir(source);
  } catch (const Error& e) {
    home_error_ = e.what();
  }
  try {
    documents_ = documents_dir(source);
  } catch (const Error& e) {
    documents_error_ = e.what();
  }
}

FoundEngine EntryFolders::engine() { return {engine_ ? &*engine_ : nullptr, engine_error_}; }

bool EntryFolders::window_library() {
  // The answer is kept even when it is false, so a library that appears later in the run goes
  // unnoticed.
  if (!window_library_) window_library_ = !window_library_missing_here(program_.folder, loader_path_);
  return *window_library_;
}

ControllerInputs controller_inputs(EntryFolders& folders, const guard::GuardSetting& guard) {
  ControllerInputs inputs{.engine = folders.engine(),
                          .home = folders.home(),
                          .home_error = folders.home_error(),
                          .guard = guard,
                          .install = folders.program_folder(),
                          .window_library = folders.window_library()};
  // Only a system whose scheduler backend is built starts the jobs; elsewhere nothing is listed
  // and no job is ever late.
  if (this_platform() == Platform::windows) inputs.scheduler = for_platform();
  inputs.documents = folders.documents();
  if (!folders.documents()) inputs.documents_error = folders.documents_error();
  inputs.assets = folders.program_folder().folder / "assets";
  inputs.parts = page_parts();
  return inputs;
}

}  // namespace desktop
