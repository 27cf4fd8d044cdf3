#pragma once
// The engine files whose hand edits no seal pass ever seals: each waits, red, for the person's
// approval, whatever else is held. Their writers are the program's own paths (setup, the Rules
// page, the pin and backup settings, the person's approval, Connect and the guard).
#include <array>
#include <filesystem>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"

namespace desktop {

// The first-run tour's practice file.
inline constexpr std::string_view PRACTICE = "practice/practice_note.txt";

// The fixed always-held files. engine.json is among them: what it holds decides which tools
// count as reading outside content and the namespace pins are made under, so a hand edit must
// not be sealed as if the program had made it.
inline constexpr std::array<std::string_view, 14> ALWAYS_HELD_FILES{"rules/rules.json",
                                                                    PRACTICE,
                                                                    "restore_drills.txt",
                                                                    "pinning.json",
                                                                    "pinning_high.json",
                                                                    "pinning_head.json",
                                                                    "witness_verified.json",
                                                                    "witness_key_copy.json",
                                                                    "witness_key.json",
                                                                    "INSTRUCTIONS.md",
                                                                    "AGENTS.md",
                                                                    "CLAUDE.md",
                                                                    "engine.json",
                                                                    "account_service.json"};

// The connection record and every file under the backups folder: Connect, Disconnect and the
// uninstall clean-up seal what they write there as the person's, and Disconnect writes back
// into the person's files what those name, so no pass may seal an agent's edit of them.
inline constexpr std::string_view CONNECTION_RECORD = "connect/connections.json";
inline constexpr std::string_view CONNECT_BACKUPS = "connect/backups";

// The always-held files of the engine folder root: the fixed ones, the connection record,
// every file under connect/backups in the live folder or among the sealed copies, and the
// guard's own files (its trace, every file in the live and the sealed connect/guards folder,
// every path a ledger row names under it).
PathSet always_held(Engine& engine);

}  // namespace desktop
