#pragma once
// seal_log.txt at the top of the engine folder: one plain line per sealed row, only ever
// appended to and never synced, plus the restart line written when an unheaded first row is
// set aside. Anything can write the file, so its reading takes any bytes.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// The restart line after its time and a blank: RESTART_BEFORE, the quarantine folder as
// "quarantine/{name}/", then RESTART_AFTER.
inline constexpr std::string_view RESTART_BEFORE =
    "set aside the unheaded first row of sealed/ledger.jsonl and its copy to sealed/";
inline constexpr std::string_view RESTART_AFTER = ", and the record was started again";

inline constexpr std::string_view LOG_IN_THE_WAY =
    "seal_log.txt is in the way: it is not a plain file; move it aside by hand";
inline constexpr std::string_view LOG_UNREADABLE = "seal_log.txt cannot be read: ";

// The line (with its line feed) for a sealed row: a write or a removal, with the row's note
// and, on a first row that started the record again, what it started after. rel is the path
// the caller names.
std::string log_line(const nlohmann::json& row, std::string_view rel);

// The restart line (with its line feed) for a first row set aside into quarantine/{folder}/.
std::string restart_line(std::string_view ts, std::string_view folder);

// Whether one line of the log (without its line feed) is a restart line: UTF-8 that, trimmed
// and with its first word dropped, starts with RESTART_BEFORE and ends with RESTART_AFTER.
bool is_restart_line(std::string_view line);

// Whether the log's bytes hold a line that is neither blank nor a restart line: the evidence
// that seals finished here before.
bool log_holds_lines(std::string_view bytes);

// What the log at the engine folder's top says.
struct LogState {
  // The log-in-the-way or log-unreadable sentence, or none.
  std::optional<std::string> problem;
  // Whether it holds lines (false with a problem, and when it is missing).
  bool holds_lines = false;
};
LogState read_log_state(Engine& engine);

// Appends one line to the log, made when missing, never through a link at its name and never
// synced. A failure is a desktop::Error of the system kind whose sentence is the reason alone.
void append_log(Engine& engine, std::string_view line);

}  // namespace desktop
