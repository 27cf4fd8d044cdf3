#pragma once
// The setup run (--setup): sets up the engine folder, prints the report's lines, then the
// folder's own judgement and the light, and exits 0 only when the folder is green.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/command_line.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"

namespace desktop {

// The folder's judgement after setup, as the engine status gives it.
struct SetupVerdict {
  // The folder's own judgement, and whether it is green.
  std::string folder_line;
  bool green = false;
  // The whole status line of the light.
  std::string status_line;
};

struct SetupRunSeams {
  // The home folder the program's entry found, which a backup folder given with "~" names.
  std::optional<std::filesystem::path> home{};
  // The judgement after setup; empty: none is printed, and a run whose pass was stopped
  // exits 1.
  std::function<SetupVerdict(Engine& engine)> verdict{};
  // Where the system's scheduler is built: puts the jobs on it and records them, giving their
  // names. Empty: no scheduler, nothing is scheduled.
  std::function<std::vector<std::string>(Engine& engine)> arm{};
};

// The person's own yes to starting a wiped record again, asked only of a person at the
// terminal: the refusal sentences when no one is there or the answer is not "yes".
inline constexpr std::string_view WIPE_NOBODY =
    "acknowledging a wipe is the person's word, and no one is at this terminal to give it, so nothing was written; "
    "run setup again in a terminal to answer";
inline constexpr std::string_view WIPE_QUESTION =
    "Start the sealed record again, with your reason sealed in its first row? Type yes to start it again: ";
inline constexpr std::string_view WIPE_DECLINED = "the record was not started again; nothing was written";

int setup_run(const Options& options, Engine& engine, const SetupRunSeams& seams = {});

// The program's own: the home folder as the program's entry found it and the folder's verdict as
// the light judges it; the light's controller is made from light, what the entry found for every
// controller of this run.
SetupRunSeams program_setup_seams(const std::filesystem::path& home, ControllerInputs light = {});

}  // namespace desktop
