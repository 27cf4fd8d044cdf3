#pragma once
// The role a run of the program plays for anyone waiting on a lock it holds, read from its
// command line once, before anything else runs.
#include <string>
#include <vector>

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

// Sets this process's role, for a hook its short lock waits, and for a watcher its kept answers. Once per process, at
// its start.
void as_process(const std::vector<std::string>& words);

}  // namespace desktop
