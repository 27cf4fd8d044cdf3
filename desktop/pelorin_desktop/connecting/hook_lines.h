#pragma once
// The five hook command lines the program writes into an agent tool's settings, built together
// for the running program: Connect merges them, the guard holds them, and the uninstall
// clean-up knows them as the program's own.
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"

namespace desktop::connecting {

struct HookLines {
  std::string wake;     // lifecycle start --hook
  std::string check;    // check-text --hook
  std::string compact;  // lifecycle compact --hook
  std::string end;      // lifecycle end --hook
  std::string read;     // outside-read --hook

  // The five in the order they are handed over: start, check, compact, end, read.
  std::vector<std::string> list() const;
  // The (event, command) pairs Connect merges, in merge order.
  std::vector<connect::HookPair> wanted() const;
  // The hooks as the guard holds them: the two always wanted, then the other three.
  guard::GuardHooks guard_hooks() const;
};

// The five lines for this program; refuses as self_command does.
HookLines hook_lines(const connect::OwnProgram& program);

}  // namespace desktop::connecting
