#pragma once
// The writers of the outside-read gate: the hook run after every tool call, which notes a read
// of outside content in outside_read.json and seals one "read" per opening in the log, and the
// clears at a session's start and end, which take only that session's own entry away. Every
// read and write of the note and the log is made under the memory lock.
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

inline constexpr std::size_t HOOK_INPUT_MAX = 5242880;
inline constexpr std::size_t LOG_TOOL_MAX = 80;
inline constexpr std::size_t CLEAR_WORD_MAX = 40;
// How long a session end's clear waits for the memory lock: end hooks get little time.
inline constexpr double END_LOCK_SECONDS = 1.0;

inline constexpr std::string_view UNNAMED_TOOL = "(a tool the hook could not name)";
inline constexpr std::string_view AFTER_OWN_END = "(this session kept working after its own end cleared it)";
inline constexpr std::string_view AFTER_PERSON = "(this session kept working after the person cleared it as ended)";
inline constexpr std::string_view AFTER_START = "(this session kept working after a session start cleared it)";

// The after-tool hook's work on the raw hook input: true when it wrote the note. Raises
// (desktop::Error, or the seal's lock time-out) when it could not note what it had to.
bool note_outside_read(Engine& engine, std::string_view hook_input, const Clock& clock = system_clock());

// outside-read --hook: exit 0 (nothing printed), or 2 with one sentence on standard error.
int outside_read_main(const std::vector<std::string>& words, Engine* engine, std::istream& input);

// The session id of a session start's hook input, or none.
std::optional<std::string> session_start(std::string_view hook_input);

// At a session start: the starting session's own entry cleared, only when its source is
// "clear". True when a clear was sealed.
bool clear_outside_read(Engine& engine, const std::optional<std::string>& hook_input,
                        const Clock& clock = system_clock());

// At a session end: the ending session's own entry cleared. True when a clear was sealed.
bool end_outside_read(Engine& engine, const std::optional<std::string>& hook_input,
                      const Clock& clock = system_clock());

}  // namespace desktop::memory
