/*
 * Gathers what needs a look, works out how long each item has stood, and turns the result into
 * printable lines. health collects items from the status, the heartbeat, the backup and the jobs,
 * then matches their keys against the first sightings kept in a JSON note; when recording, it
 * writes back the sightings of the items still standing. The keys must stay steady from run to
 * run, since a changed key starts a new age. resume_top is separate and gives a bounded extract of
 * RESUME.md.
 */
#include "desktop/pelorin_desktop/lifecycle/health.h"

#include <map>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/jobs/job_table.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/plain_file.h"

namespace fs = std::filesystem;

namespace desktop::lifecycle {
namespace {

constexpr std::size_t KEY_REASON_CHARS = 200;
constexpr std::size_t RESUME_LINES = 15;
constexpr std::size_t RESUME_CHARS = 1500;

double seconds_between(TimePoint earlier, TimePoint later) {
  return std::chrono::duration<double>(later - earlier).count();
}

// The reason with each run of digits one "#", cut to 200 characters: an amber whose words
// change only in their numbers stays one item.
std::string status_key(const std::string& reason) {
  std::string hashed;
  for (std::size_t i = 0; i < reason.size(); ++i) {
    const bool digit = reason[i] >= '0' && reason[i] <= '9';
    // Only the first digit of a run gets through, so "12 files, 3 late" and "7 files, 15 late"
    // both become "# files, # late" and keep the same first sighting.
    if (digit && i > 0 && reason[i - 1] >= '0' && reason[i - 1] <= '9') continue;
    hashed += digit ? '#' : reason[i];
  }
  // Cut by code points, so that no UTF-8 character is split; bytes that do not decode are cut at
  // 200 bytes instead. The "status:" prefix is not counted.
  if (const auto points = decode_utf8(hashed); points && points->size() > KEY_REASON_CHARS) {
    std::string cut;
    for (std::size_t i = 0; i < KEY_REASON_CHARS; ++i) append_utf8(cut, (*points)[i]);
    hashed = cut;
  } else if (!points && hashed.size() > KEY_REASON_CHARS) {
    hashed.resize(KEY_REASON_CHARS);
  }
  return "status:" + hashed;
}

// The note's first sightings; none when the note cannot be read (a missing note is empty).
std::optional<std::map<std::string, TimePoint>> read_note(Engine& engine) {
  const fs::path path = jobs::jobs_dir(engine) / HEALTH_NOTE;
  std::error_code ec;
  // A missing note and an unreadable one must stay apart: with an empty map the items start at
  // now, while with none health reports their age as unknown and asks for a choice.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::map<std::string, TimePoint>{};
  try {
    return parse_health_note(read_plain_file_within(path, STATE_FILE_MAX));
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::map<std::string, TimePoint>> parse_health_note(std::string_view bytes) {
  nlohmann::json note;
  try {
    note = strict_json(bytes);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
  if (!note.is_object()) return std::nullopt;
  const auto v = note.find("v");
  const auto since = note.find("since");
  if (v == note.end() || !v->is_number_integer() || *v != 1 || since == note.end() || !since->is_object()) {
    return std::nullopt;
  }
  std::map<std::string, TimePoint> seen;
  for (const auto& entry : since->items()) {
    // One value that is not a time rejects the whole note, so health does not mix known ages with
    // guessed ones.
    if (!entry.value().is_string()) return std::nullopt;
    const std::optional<TimePoint> at = parse_utc_seconds(entry.value().get<std::string>());
    if (!at) return std::nullopt;
    seen[entry.key()] = *at;
  }
  return seen;
}

std::string health_note_text(const std::map<std::string, std::string>& since) {
  // The ordered object keeps insertion order, so "v" comes before "since"; the keys inside come
  // sorted from the std::map.
  nlohmann::ordered_json seen = nlohmann::ordered_json::object();
  for (const auto& [key, at] : since) seen[key] = at;
  nlohmann::ordered_json note = nlohmann::ordered_json::object();
  note["v"] = 1;
  note["since"] = seen;
  return dump_json(note, ORDERED_LINE) + "\n";
}

std::string heartbeat_unreadable(const std::string& reason) { return "journal/HEARTBEAT.md cannot be read: " + reason; }

std::optional<std::string> heartbeat_problem(const HeartbeatEntry& entry, TimePoint now, bool scheduler_built) {
  // A journal that cannot be read is reported whether or not a scheduler exists, since it says
  // nothing about whether an entry was written.
  if (entry.failure) return heartbeat_unreadable(*entry.failure);
  // Where nothing on this computer starts the tick, no entry is no fault: the item stands once
  // a heartbeat entry has been written, as a job counts once its status file exists.
  if (!entry.at) {
    if (!scheduler_built) return std::nullopt;
    return std::string("no heartbeat entry has been written yet");
  }
  const jobs::Job* tick = jobs::find_job("tick");
  // Two whole intervals may pass before an entry is late; without a tick job in the table that is
  // 2 × 1800 = 3600 seconds.
  const double late_after = 2.0 * static_cast<double>(tick ? tick->interval_seconds() : 1800);
  const double age = seconds_between(*entry.at, now);
  const double margin = std::chrono::duration<double>(jobs::FUTURE_MARGIN).count();
  // A negative age means the entry is dated ahead of now. Up to FUTURE_MARGIN that is tolerated as
  // clock difference; beyond it the entry is reported like a late one.
  if (-age > margin || age > late_after) {
    return "the newest heartbeat entry is STALE: " + jobs::age_text(age);
  }
  return std::nullopt;
}

std::vector<HealthItem> health(Engine* engine, const Status& status, TimePoint now, bool record,
                               const HealthSources& sources) {
  // With no engine there is no note to read or write, so this single item has no age and asks for
  // no choice.
  if (!engine) {
    return {HealthItem{.key = "engine", .line = "could not find the engine folder, so nothing can be checked"}};
  }
  std::vector<HealthItem> items;
  if (status.state() == State::AMBER) items.push_back({.key = status_key(status.reason()), .line = status.line()});
  // An unset source is skipped, so a caller without a heartbeat or backup reader gets no item for
  // it.
  if (sources.heartbeat) {
    if (auto line = heartbeat_problem(sources.heartbeat(*engine), now, sources.scheduler_built)) {
      items.push_back({.key = "heartbeat", .line = *line});
    }
  }
  if (sources.backup) {
    const BackupLine backup = sources.backup(*engine, now);
    // A backup of kind "never" adds no item; only a failed or stale one does.
    if (backup.kind == "failed" || backup.kind == "stale") items.push_back({.key = "backup", .line = backup.line});
  }
  for (const jobs::Job& job : jobs::JOBS()) {
    if (!jobs::counts(*engine, job, sources.scheduler_built)) continue;
    const jobs::JobHealth job_state = jobs::job_health(*engine, job, now);
    if (job_state.needs_a_look()) items.push_back({.key = "job:" + job.name, .line = job_state.line});
  }

  const std::optional<std::map<std::string, TimePoint>> note = read_note(*engine);
  const double choice_after = AMBER_DAYS * 86400.0;
  std::map<std::string, std::string> kept;
  for (HealthItem& item : items) {
    if (!note) {
      // The real age is lost, so the item asks for a choice at once. A sighting 8 days back is
      // kept, one day past the 7-day limit, so that once it is recorded the next call still asks
      // instead of starting again from zero.
      item.age = UNKNOWN_AGE;
      item.choice = true;
      kept[item.key] = utc_seconds_text(now - std::chrono::hours(24 * (AMBER_DAYS + 1)));
      continue;
    }
    TimePoint first = now;
    // A sighting that is not before now, as after the clock was set back, is replaced by now, so
    // an age cannot be negative.
    if (const auto it = note->find(item.key); it != note->end() && it->second < now) first = it->second;
    item.since = utc_seconds_text(first);
    const double stood = seconds_between(first, now);
    item.age = jobs::age_text(stood);
    // Strictly more than 7 × 86400 = 604800 seconds; an item that has stood exactly seven days
    // does not ask yet.
    item.choice = stood > choice_after;
    kept[item.key] = item.since;
  }
  // The note is written when what it holds is not the sightings of the items standing now: an
  // item gone is dropped, one that comes back starts again, an unreadable note is replaced.
  if (record) {
    // The old sightings go through the same text form as the new ones, so the maps compare equal
    // when nothing changed and the file is not rewritten on each call.
    std::map<std::string, std::string> held;
    if (note) {
      for (const auto& [key, at] : *note) held[key] = utc_seconds_text(at);
    }
    if (!note || held != kept) {
      try {
        jobs::write_jobs_file(*engine, HEALTH_NOTE, health_note_text(kept));
      } catch (...) {
        caught_expected();
        // A note that cannot be written changes nothing shown.
      }
    }
  }
  return items;
}

std::vector<std::string> health_lines(const std::vector<HealthItem>& items) {
  if (items.empty()) return {"Health: nothing needs a look."};
  std::size_t choices = 0;
  // Items of unknown age have choice set too, so they are counted in the "older than 7 days" part
  // of the first line.
  for (const HealthItem& item : items) choices += item.choice ? 1 : 0;
  std::string first = items.size() == 1 ? "Health: 1 thing needs a look"
                                        : "Health: " + std::to_string(items.size()) + " things need a look";
  if (choices > 0) {
    first += ", " + std::to_string(choices) + " of them older than 7 days and waiting for the person's choice.";
  } else {
    first += ".";
  }
  std::vector<std::string> lines{first};
  for (const HealthItem& item : items) {
    if (item.choice) {
      lines.push_back("  - Tell the person, this " + std::string(CHOICE) + " (" + item.age + "): " + item.line);
    } else {
      std::string line = "  - " + item.line;
      // The "engine" item comes without an age, so the bracket is left out for it.
      if (!item.age.empty()) line += " (since " + item.age + ")";
      lines.push_back(line);
    }
  }
  return lines;
}

namespace {

// The bytes as UTF-8 text, each byte that does not start a whole character replaced by U+FFFD.
std::u32string replaced_text(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    bool decoded = false;
    // The shortest run of 1 to 4 bytes that decodes to exactly one code point is taken. If none
    // does, one byte is replaced and reading resumes at the next, so a bad byte does not swallow
    // the valid text after it.
    for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
      if (const auto points = decode_utf8(bytes.substr(i, length)); points && points->size() == 1) {
        out += (*points)[0];
        i += length;
        decoded = true;
        break;
      }
    }
    if (!decoded) {
      out += U'\uFFFD';
      ++i;
    }
  }
  return out;
}

// The line breaks python's splitlines knows.
bool breaks_line(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\x1c' || c == U'\x1d' || c == U'\x1e' ||
         c == U'\x85' || c == U'\u2028' || c == U'\u2029';
}

}  // namespace

std::string resume_top(Engine& engine) {
  std::string bytes;
  try {
    bytes = read_plain_file_within(engine.root() / "RESUME.md", TEXT_FILE_MAX);
  } catch (const seal::FileReadError& e) {
    system_failure(e.what());
  }
  // Damaged bytes are replaced instead of refused, so a partly broken RESUME.md can still be
  // shown; only a failed read is raised.
  const std::u32string text = replaced_text(bytes);
  std::vector<std::u32string> lines;
  std::u32string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!breaks_line(text[i])) {
      line += text[i];
      continue;
    }
    // CR LF is one break; without this skip each such line would be followed by an empty one and
    // use up two of the 15.
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  // Keeps a last line that has no break after it; a text ending in a break adds no empty line.
  if (!line.empty()) lines.push_back(line);
  std::u32string top;
  for (std::size_t i = 0; i < lines.size() && i < RESUME_LINES; ++i) {
    if (i > 0) top += U'\n';
    top += lines[i];
  }
  // The line feeds put between lines count too: 15 lines of 120 characters make 1800 + 14 = 1814,
  // which is cut to 1500. Cutting code points before encoding keeps each character whole.
  const bool cut = top.size() > RESUME_CHARS;
  if (cut) top.resize(RESUME_CHARS);
  std::string out;
  for (const char32_t c : top) append_utf8(out, c);
  // Added when either limit left something out, and on top of the 1500 characters, so the result
  // can be slightly longer than that.
  if (lines.size() > RESUME_LINES || cut) out += "\n...";
  return out;
}

}  // namespace desktop::lifecycle
