#pragma once
// The heartbeat entry: a dated entry appended to journal/HEARTBEAT.md and sealed at once by
// "heartbeat", saying the engine folder's status, the newest sealed change and every file
// sealed since the heartbeat's own last entry. It never adds to a journal that differs from its
// sealed copy, so no hand edit is ever sealed under the heartbeat's word.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"
#include "desktop/pelorin_desktop/job_runs/job_answer.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::runs {

inline constexpr std::string_view HEARTBEAT_JOURNAL = "journal/HEARTBEAT.md";
inline constexpr std::string_view HEARTBEAT_BY = "heartbeat";
inline constexpr std::string_view HEARTBEAT_NOTE = "heartbeat entry";
inline constexpr std::string_view HEADING_START = "## Heartbeat ";
// Files named in one entry.
inline constexpr std::size_t CHANGES_SHOWN = 20;
// The newest entry's text is cut to this many characters.
inline constexpr std::size_t ENTRY_CHARS = 2000;
inline constexpr std::string_view FIRST_HEARTBEAT = "first heartbeat, nothing to compare with";

struct HeartbeatArgs {
  // The status to record; empty: the engine folder's own verdict.
  Check check{};
  // Note the guard's changes first, with this setting and trace-lock wait.
  bool trace = true;
  guard::GuardSetting guard{};
  std::optional<double> trace_wait{};
};

// Appends and seals one heartbeat entry dated now (shown in the computer's local time).
JobAnswer heartbeat(Engine& engine, TimePoint now, const HeartbeatArgs& args = {});

// The entry's two ledger lines: the newest sealed change that is not the heartbeat's own, and
// the files sealed since the heartbeat's own last row.
struct LedgerLines {
  std::string last_change;
  std::string changes;
};
// From the ledger's rows; local shows the last change's time (the computer's local time in the
// heading's form when empty).
LedgerLines ledger_lines(const std::vector<LedgerRow>& rows,
                         const std::function<std::string(TimePoint)>& local = nullptr);

// The whole entry appended: a line feed, the heading, a blank line and three lines.
std::string entry_text(std::string_view local_time, const Status& status, const LedgerLines& lines);

// The newest entry of the journal: its time and its text (the heading and the lines up to the
// next heading, stripped and cut to 2,000 characters).
struct NewestHeartbeat {
  TimePoint at;
  std::string text;
};
// From the journal's bytes (undecodable bytes replaced); none when no heading qualifies.
std::optional<NewestHeartbeat> newest_in(std::string_view journal);
// From the engine folder's journal; raises the read failure when it cannot be read.
std::optional<NewestHeartbeat> newest_heartbeat(Engine& engine);

}  // namespace desktop::runs
