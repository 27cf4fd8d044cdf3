#pragma once
// The guard's vocabulary: its files in the engine folder, its row words, its waits, the name of
// a tool's guard file and the digests of the files it watches.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::guard {

inline constexpr std::string_view GUARDS = "connect/guards";
inline constexpr std::string_view CHANGES = "connect/guards/changes.jsonl";
inline constexpr std::string_view TRACE_LOCK = "jobs/guard_trace.lock";
inline constexpr double TRACE_LOCK_WAIT = 30.0;
inline constexpr double POLL_LOCK_WAIT = 2.0;
inline constexpr std::string_view QUICK = "quick";
// A quick pass older than this hashes in full.
inline constexpr double FULL_EVERY = 600.0;
// A file modified this close to a full pass cannot be judged by its times.
inline constexpr long long RACY_NS = 2'000'000'000LL;
inline constexpr std::string_view FIELD = "guard";
inline constexpr std::string_view CONNECTED = "connect";
inline constexpr std::string_view DISCONNECTED = "disconnect";
inline constexpr std::string_view UPDATE_ACCEPTED = "update_accepted";
inline constexpr std::string_view CHANGED = "connect_changed";
inline constexpr std::string_view WALK_FIELD = "walk_unreadable";
inline constexpr std::string_view TRACE_REPAIRED = "trace_repaired";
inline constexpr std::string_view TRACE_REBUILT = "trace_rebuilt";
// A guard version is trusted only when its newest row carries one of these, by the person.
inline constexpr std::array<std::string_view, 4> TRUSTED{"connect", "disconnect", "update_accepted", "trace_rebuilt"};
// The Windows attribute of a link, a junction or any other reparse point.
inline constexpr unsigned REPARSE_POINT = 0x400;

// "connect/guards/" and the first 16 hex digits of the SHA-256 of the tool id, ".json": ids
// hold folder paths, so the file is never named by the id itself.
std::string guard_rel(std::string_view tool_id);

// The SHA-256 of a settings file's bytes; none when the file is not there.
std::optional<std::string> file_sha(const std::optional<std::string>& data);

// The SHA-256 of a program file's bytes; none when the path is a link or not a plain file.
std::optional<std::string> program_sha(const std::filesystem::path& path);

}  // namespace desktop::guard
