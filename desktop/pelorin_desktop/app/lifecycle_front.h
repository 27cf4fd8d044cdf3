#pragma once
// `pelorin lifecycle EVENT [--hook] [--model NAME] [--verdict-first] [--no-verdict-first]`, the
// command every connected agent tool runs at a session's start, compaction and end (and the
// scheduler every 30 minutes as `lifecycle tick`), and `pelorin --wake`, the older session-start
// form: the status line and the wake packet on standard output, the session's outside-read note
// cleared at a start and ended at an end.
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/lifecycle/lifecycle_run.h"

namespace desktop {

class Controller;

// What the fronts take from parts built apart from them, handed in so a test can stand in for
// them: the running program's presence, the changed files it has not named, the heartbeat entry
// and its journal's reader.
struct LifecycleSeams {
  std::function<bool(Engine&)> app_running{};
  std::function<std::vector<std::string>(Controller&)> unproven{};
  std::function<lifecycle::HeartbeatRun(Engine&, TimePoint, const Status&, bool trace)> heartbeat{};
  std::function<lifecycle::HeartbeatEntry(Engine&)> newest_heartbeat{};
  const Clock* clock = nullptr;
  lifecycle::Sleep sleep{};
  // What the controller's guard look reads with (the entry's search path).
  guard::GuardSetting guard{};
};

// The seams as the program runs.
LifecycleSeams program_lifecycle_seams();

// words: the words after "lifecycle". Gives the process's exit code.
int lifecycle_main(const std::vector<std::string>& words, EntryFolders& folders, std::istream& input,
                   const LifecycleSeams& seams = program_lifecycle_seams());

// --wake: the packet of a start for the folder as judged by a run that watches nothing; exit 0.
// input: the hook input, or none (standard input is a terminal or cannot be read).
int wake_main(EntryFolders& folders, const std::optional<std::string>& input,
              const LifecycleSeams& seams = program_lifecycle_seams());

// Standard input for the wake run: at most 5,242,880 bytes when it is not a terminal; none when it
// is one or cannot be read.
std::optional<std::string> wake_hook_input(std::istream& input);

}  // namespace desktop
