#pragma once
// Carrying the agent's instructions over into AGENTS.md for a folder set up before AGENTS.md
// existed, when they were in INSTRUCTIONS.md. The sealed copy and the pending marker are files
// the agent can write, so the copy is taken only when the ledger itself vouches for it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr std::string_view TEMPLATE_NOTE =
    "AGENTS.md started from the template, not from your INSTRUCTIONS.md: your edit to INSTRUCTIONS.md was approved "
    "before an approval needed a reason, so it was not carried over. INSTRUCTIONS.md is still there; approve it "
    "with I Approve and a reason to keep it.";

// The bytes to carry into AGENTS.md, or none: only for AGENTS.md, never on a first setup, only
// while the store checks out (not asked again when the caller says it holds the store's lock,
// which it may say only while holding this process's write lock), and only when the newest row
// naming INSTRUCTIONS.md is covered by the saved head, is no removal, names the copy's bytes,
// was read whole, was not finished from the pending marker and came through the trusted path.
std::optional<std::string> spine_bytes(Engine& engine, std::string_view rel, bool first, bool locked);

// TEMPLATE_NOTE when the newest row naming INSTRUCTIONS.md is the person's whole write that
// fails the trust rule (an approval from before approvals needed a reason); else none.
std::optional<std::string> template_note(Engine& engine);

}  // namespace desktop
