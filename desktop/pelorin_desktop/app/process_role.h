#pragma once
// The role a run of the program plays for anyone waiting on a lock it holds, read from its
// command line once, before anything else runs, and what the engine of such a run is made with.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

struct ProcessRole {
  // "hook", "setup", "door", "watcher" or "command".
  std::string word;
  // Whether the process takes the short lock waits of a hook.
  bool quick = false;
  // Whether the process runs on and keeps the store's verify answers (the watcher's runs).
  bool keeps_answers = false;
};

// The role for these words (the command line after the program's name).
ProcessRole role_for(const std::vector<std::string>& words);

// The engine's settings for a process in the role: a hook's short lock waits, a watcher's kept
// verify answers.
EngineSettings engine_settings(const ProcessRole& role);

// Names this process's role in the holder records of the locks it takes, once at its start,
// before any other thread runs; gives the role.
ProcessRole as_process(const std::vector<std::string>& words);

}  // namespace desktop
