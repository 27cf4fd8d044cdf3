#pragma once
// The engine folder's named entries and the program's own names that the seal never covers.
// A relative path inside the engine folder is written with forward slashes; every plain file
// that is not one of the program's own names is an engine file, sealed as sealed/notes/<path>.
#include <array>
#include <string_view>

namespace desktop {

// The seal store and the names that lie at the engine folder's top.
inline constexpr std::string_view SEALED = "sealed";
inline constexpr std::string_view NOTES = "notes";
inline constexpr std::string_view LEDGER = "sealed/ledger.jsonl";
inline constexpr std::string_view HEAD_FILE = "seal_head.json";
inline constexpr std::string_view HEAD_TMP = "seal_head.json.tmp";
inline constexpr std::string_view LOG_FILE = "seal_log.txt";
inline constexpr std::string_view PENDING_FILE = "seal_pending.json";
inline constexpr std::string_view PENDING_TMP = "seal_pending.json.tmp";
inline constexpr std::string_view SETUP_MARK = "seal_setup.pending";
inline constexpr std::string_view ROLLBACK_MARK = "rollback.pending";
inline constexpr std::string_view CONFIG = "engine.json";
inline constexpr std::string_view JOBS = "jobs";
inline constexpr std::string_view SELF_TEST_REPORT = "self-test.txt";
inline constexpr std::string_view BACKUP_DIR = "backup";
inline constexpr std::string_view BACKUP_STATE = "backup_state.json";
// Sealed, unlike the backup note.
inline constexpr std::string_view BACKUP_LOG = "backups.jsonl";
inline constexpr std::string_view OUTSIDE_READ = "outside_read.json";
inline constexpr std::string_view OUTSIDE_READ_TMP = "outside_read.json.tmp";
inline constexpr std::string_view MEMORY_LOCK = "memory.lock";
// The single-instance lock and the show request.
inline constexpr std::string_view APP_LOCK = "app.lock";
inline constexpr std::string_view SHOW_REQUEST = "show.request";
inline constexpr std::string_view SHOW_REQUEST_TMP = "show.request.tmp";
inline constexpr std::array<std::string_view, 3> INSTANCE_FILES = {"app.lock", "show.request", "show.request.tmp"};

// Folders and files with rules of their own.
inline constexpr std::string_view MEMORY_DIR = "memory/";
inline constexpr std::string_view QUARANTINE_DIR = "quarantine/";
// The instruction files, in order: no pass but setup's seals a change to them.
inline constexpr std::array<std::string_view, 3> SPINE = {"INSTRUCTIONS.md", "AGENTS.md", "CLAUDE.md"};
inline constexpr std::string_view RULES = "rules/rules.json";
inline constexpr std::string_view FIRINGS = "rules/firings.jsonl";
inline constexpr std::string_view DRILL_LOG = "restore_drills.txt";
inline constexpr std::string_view DRILL_DIR = "restore_drill_tmp";
// The row field that carries the person's reason for an instruction-file edit.
inline constexpr std::string_view SPINE_REASON = "reason";
// The seal's own temporary files, at any depth: never sealed.
inline constexpr std::string_view SEAL_TMP = ".sealtmp";

// The names left out at the top of the engine folder, compared exactly, letter case included.
inline constexpr std::string_view SKIP[] = {
    "sealed",
    "seal_head.json",
    "seal_head.json.tmp",
    "seal_log.txt",
    "seal_pending.json",
    "seal_pending.json.tmp",
    "seal_setup.pending",
    "jobs",
    "rollback.pending",
    "self-test.txt",
    "self-test.txt.tmp",
    "backup",
    "backup_state.json",
    "backup_state.json.pelorin-writing",
    "restore_drill_tmp",
    "pins",
    "receipts",
    "pins.newest.json",
    "pins.newest.json.tmp",
    "pinning_state.json",
    "pinning_state.json.tmp",
    "outside_read.json",
    "outside_read.json.tmp",
    "memory.lock",
    "mcp_pin_request.json",
    "mcp_pin_request.json.tmp",
    "mcp_pin_request.taken.json",
    "mcp_pin_answer.json",
    "mcp_pin_answer.json.tmp",
    "app.lock",
    "show.request",
    "show.request.tmp",
};

// The theme choice file and its temporary name: left out only while the file is exactly the
// program's own theme form (is_own), refused otherwise.
inline constexpr std::array<std::string_view, 2> APP_THEME = {"pelorin-app-theme.json", "pelorin-app-theme.json.tmp"};

// Whether a top-level name is in SKIP (exactly, letter case included).
bool in_skip(std::string_view top_level_name);
// The backup note's temporary file under its random name: exactly "backup_state.json.",
// sixteen lower-case hexadecimal digits, ".pelorin-writing".
bool is_app_temp(std::string_view top_level_name);
// Whether a top-level name is one of the theme file's two names.
bool is_app_theme_name(std::string_view top_level_name);
// Whether a name (at any depth) ends in ".sealtmp".
bool is_seal_tmp(std::string_view name);
// Whether a relative path (forward slashes) is one of the program's own at the top: in SKIP,
// under a SKIP folder, or the backup note's temporary file. The theme file is judged apart,
// by its bytes.
bool is_program_own(std::string_view relative_path);

}  // namespace desktop
