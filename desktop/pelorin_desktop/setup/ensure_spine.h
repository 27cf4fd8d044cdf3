#pragma once
// Gives a folder set up before the agent's shared instructions file existed its AGENTS.md and
// CLAUDE.md, each sealed at once as setup's. It adds nothing rather than guess: not with a
// ledger it cannot read whole, not beside a mark, not when the file appeared meanwhile or was
// ever sealed (a spine file sealed and then deleted is never put back).
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr std::string_view SPINE_ADDED_NOTE = "the shared instructions file added";

// The spine files added and sealed. notes, when given, receives TEMPLATE_NOTE when AGENTS.md
// started from the template although carrying was allowed and the note applies. Refused when
// the store does not check out; the store's busy error when its lock is held too long.
std::vector<std::string> ensure_spine(Engine& engine, std::vector<std::string>* notes = nullptr);

}  // namespace desktop
