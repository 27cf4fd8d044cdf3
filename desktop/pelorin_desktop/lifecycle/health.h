#pragma once
// The health section: the one place that says what needs a look (an amber status, a late or
// missing heartbeat entry, a failed or late backup, a scheduled job late or not passing), with
// how long each has stood, kept in jobs/health.json, and the person's choice asked for anything
// standing more than seven days.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::lifecycle {

inline constexpr int AMBER_DAYS = 7;
inline constexpr std::string_view HEALTH_NOTE = "health.json";
inline constexpr std::string_view CHOICE = "needs your choice: resolve it, or retire it";
inline constexpr std::string_view UNKNOWN_AGE = "how long it has stood cannot be read";

struct HealthItem {
  std::string key{};
  std::string line{};
  std::string since{};  // UTC whole seconds; empty when unknown and for the "engine" item
  std::string age{};
  bool choice = false;
  bool operator==(const HealthItem&) const = default;
};

// The newest heartbeat entry as the journal gives it: its text and time, none when no entry was
// written, or the reason the journal cannot be read (the system's words).
struct HeartbeatEntry {
  std::optional<std::string> failure{};
  std::optional<std::string> text{};
  std::optional<TimePoint> at{};
};

// The backup's line: its kind ("ok", "failed", "stale" or "never"), its words, and the last good
// backup's time; before it is known, never and "Not backed up yet".
struct BackupLine {
  std::string kind = "never";
  std::string line = "Not backed up yet";
  std::string last_ok{};
};

// What the section reads besides the engine folder's own files, handed in by the caller: the
// newest heartbeat entry (the heartbeat journal's reader), the backup's standing and line, and
// whether this computer's scheduler can start the jobs at all.
struct HealthSources {
  std::function<HeartbeatEntry(Engine&)> heartbeat{};
  std::function<BackupLine(Engine&, TimePoint)> backup{};
  bool scheduler_built = false;
};

// jobs/health.json's first sightings by key; none when the bytes are not a note this version
// reads (not JSON, not an object, v other than 1, since not an object, a time that does not
// parse).
std::optional<std::map<std::string, TimePoint>> parse_health_note(std::string_view bytes);
// The note's bytes for the first sightings (UTC whole-second texts): {"v": 1, "since": {...}},
// the keys sorted, non-ASCII escaped, a line feed at the end.
std::string health_note_text(const std::map<std::string, std::string>& since);

// "journal/HEARTBEAT.md cannot be read: {reason}", on the page and in the section.
std::string heartbeat_unreadable(const std::string& reason);
// The heartbeat's health line when the entry needs a look, or none.
std::optional<std::string> heartbeat_problem(const HeartbeatEntry& entry, TimePoint now, bool scheduler_built);

// The items in order; root none: the one "engine" item. With record, the first sightings of
// the items standing now are kept in jobs/health.json (a note that cannot be written is passed
// over).
std::vector<HealthItem> health(Engine* engine, const Status& status, TimePoint now, bool record,
                               const HealthSources& sources);

// The section as the wake packet prints it.
std::vector<std::string> health_lines(const std::vector<HealthItem>& items);

// The first 15 lines of RESUME.md, cut to 1,500 characters, "..." after when more was left
// out; the read failure raised (desktop::Error, system).
std::string resume_top(Engine& engine);

}  // namespace desktop::lifecycle
