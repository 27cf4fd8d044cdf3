#pragma once
// The guard's trace, connect/guards/changes.jsonl: every new difference the compare finds is
// written into it once, sealed with one row per line, so a red stays until the person's I
// Approve even when the files are put back. Also what the trace is as the person was shown
// it, and the guard's own files, which the desktop program always holds.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/finding.h"
#include "desktop/pelorin_desktop/guard/guard_compare.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"

namespace desktop::guard {

// A change line: its keys sorted, ", " and ": " between them, non-ASCII escaped, a line feed.
std::string change_line(const Finding& finding, const std::string& guard_sha256);
// A walk line: a program folder's file read only on the second try.
std::string walk_line(const std::string& folder, const std::string& file, TimePoint at);

struct NoteArgs {
  // "watcher", "heartbeat" or "lifecycle".
  std::string writer = "watcher";
  Programs programs = Programs::full;
  double wait = TRACE_LOCK_WAIT;
};

// Seals one trace row for each difference not yet traced since its guard's last version and
// one for each untraced walk of the folders this engine folder guards; answers the rows
// written. Raises TraceLocked when the lock is held past the wait, and the writing's own error
// (walks not yet written are put back) when it fails. Writes only the guard's trace.
std::vector<nlohmann::json> note_changes(Engine& engine, const GuardSetting& setting, const NoteArgs& args = {});

// Seals the new trace as one line's write, under the trace lock: as one seal-now when the live
// trace holds its sealed copy's bytes (touched false); otherwise, the store checked first, only
// the sealed copy and the row, leaving the live file as it stands.
nlohmann::json seal_trace(Engine& engine, const std::string& bytes, bool touched, const std::string& by,
                          const nlohmann::json& fields);

// The trace as it stands for I Approve to match: its sealed copy's number of lines and the
// SHA-256 of those bytes (of no bytes when there is no copy).
struct TraceSeen {
  long long lines = 0;
  std::string sha256;
};
TraceSeen trace_seen(Engine& engine);

// The guard's held files: the trace, every file in the live connect/guards folder and in its
// sealed-copy folder (each when a folder and no link), and every sealed row's path under
// "connect/guards/". Empty with no engine folder.
std::set<std::string> held(Engine& engine);

}  // namespace desktop::guard
