/*
 * Keeps the record of restore drills and judges from it whether the backup has lately been shown
 * to restore. log_drill hands seal-now a function that builds the new file from the sealed copy,
 * with the outcome, time and point as fields of the sealed row. last_drill walks the rows back
 * from the newest to find those fields, and drill_health turns its answer into green or amber. The
 * field names and outcome words written by the one are read by the other, so they must change
 * together.
 */
#include "desktop/pelorin_desktop/backup/drill_log.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {
namespace {

// Something other than a plain file stands at the log's name.
struct NotPlain {};

// Nothing at the path gives no value, which log_drill treats apart from an empty file; a link or a
// folder throws NotPlain and is not read.
std::optional<std::string> plain_bytes(const std::filesystem::path& path) {
  const std::optional<seal::FileStatus> at = seal::look(path);
  if (!at) return std::nullopt;
  if (at->type != seal::EntryType::regular || seal::is_link_status(*at)) throw NotPlain{};
  return read_backup_file(path, TEXT_FILE_MAX);
}

}  // namespace

std::string drill_stamp(TimePoint at) { return ts_text(at) + " (" + local_text(at) + " local time)"; }

void log_drill(Engine& engine, std::string_view line, bool passed, TimePoint at, std::optional<std::uint64_t> point) {
  // A line break left inside would make one drill look like several.
  std::string text(line);
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  const std::filesystem::path live = engine.root() / DRILL_LOG;
  const std::filesystem::path sealed = engine.root() / SEALED / NOTES / DRILL_LOG;
  nlohmann::json extra{{"drill", passed ? "passed" : "failed"},
                       {"drilled_at", ts_text(at)},
                       {"note", passed ? "restore drill passed" : "restore drill failed"}};
  if (point) extra["drill_point"] = *point;
  seal_now_decided(
      engine, std::string(DRILL_LOG),
      [&]() -> std::optional<std::string> {
        std::optional<std::string> kept;
        // A sealed copy that is absent or not a plain file leaves kept without a value, which
        // counts as empty below: then only a missing or empty live log is appended to.
        const std::optional<seal::FileStatus> copy = seal::look(sealed);
        if (copy && copy->type == seal::EntryType::regular && !seal::is_link_status(*copy))
          kept = read_backup_file(sealed, TEXT_FILE_MAX);
        std::optional<std::string> now;
        try {
          now = plain_bytes(live);
        } catch (const NotPlain&) {
          refuse(std::string(DRILL_EDITED));
        }
        if (!now && kept && !kept->empty()) refuse(std::string(DRILL_MISSING));
        if (now && *now != kept.value_or("")) refuse(std::string(DRILL_EDITED));
        std::string bytes = kept.value_or("");
        // Sealed bytes "a" with no closing line feed become "a\n" first, so the new drill starts a
        // line of its own.
        if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
        return bytes + text + "\n";
      },
      std::string(BY_DRILL), extra);
}

std::optional<LastDrill> last_drill(Engine& engine) {
  const LedgerRows rows = sealed_rows(engine);
  if (!rows) return std::nullopt;
  for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
    // Rows sealed for this log by anyone else are passed over, so they neither count as a drill
    // nor hide an older one.
    if (!it->path_starts_with(DRILL_LOG) || it->path() != DRILL_LOG || it->by() != BY_DRILL) continue;
    const std::optional<std::string> outcome = it->text("drill");
    if (!outcome || (*outcome != "passed" && *outcome != "failed")) continue;
    LastDrill last{*outcome};
    // An unreadable time leaves when empty, and drill_health answers amber for it.
    if (const std::optional<std::string> at = it->text("drilled_at")) last.when = read_ts(*at);
    const nlohmann::json row = it->json();
    if (row.contains("drill_point") && row["drill_point"].is_number_unsigned())
      last.point = row["drill_point"].get<std::uint64_t>();
    return last;
  }
  return std::nullopt;
}

std::pair<std::string, std::string> drill_health(Engine& engine, TimePoint now) {
  const std::optional<LastDrill> last = last_drill(engine);
  if (!last) return {"amber", std::string(DRILL_NEVER)};
  if (!last->when || *last->when > now + AHEAD_ALLOWED)
    return {"amber", std::string(LAST_DRILL) + " has a time that cannot be believed; run pelorin restore-drill"};
  const std::string when = when_text(*last->when, now);
  // Failure is asked before age, so a failed drill 40 days old is told as failed, not as overdue.
  if (last->outcome == "failed")
    return {"amber", std::string(LAST_DRILL) + ", " + when +
                         ", failed: the backup did not restore and verify; run pelorin restore-drill after the next "
                         "backup"};
  // The test is strict: a passed drill exactly 30 days old is still green.
  if (*last->when < now - std::chrono::hours(24 * DRILL_EVERY_DAYS))
    return {"amber", std::string(LAST_DRILL) + " was " + when + ", more than 30 days ago; run pelorin restore-drill"};
  return {"green", ""};
}

}  // namespace desktop::backup
