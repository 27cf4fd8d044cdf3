/*
 * Decides whether a once-a-day note is given, and keeps the choice and the last day in one small
 * JSON file. A look reads that file, weighs the light, the hour and the day, asks the caller
 * again, and writes the day before it returns the toast. Reading turns whatever it cannot accept
 * into the defaults, while saving throws.
 */
#include "desktop/pelorin_desktop/jobs/all_clear.h"

#include <chrono>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::allclear {
namespace {

constexpr std::string_view STILL_HERE = "Still here";
constexpr std::string_view STILL_HERE_UNLISTED = "Still here, pinned to a witness you set up";

int local_hour(TimePoint now, const ZoneOffset& zone) {
  const std::int64_t unix_seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::int64_t local = unix_seconds + zone(unix_seconds);
  // The remainder of a negative number is negative in C++, so a day is added before the second
  // remainder: -3600 becomes 82800, which is hour 23.
  const std::int64_t of_day = ((local % 86400) + 86400) % 86400;
  return static_cast<int>(of_day / 3600);
}

}  // namespace

Kept read(Engine* engine) {
  if (!engine) return {};
  std::string bytes;
  std::string why;
  if (read_plain(*engine, jobs::jobs_dir(*engine) / std::string(FILE_NAME), STATE_FILE_MAX, bytes, why) !=
      PlainRead::read)
    return {};
  return parse(bytes);
}

Kept parse(std::string_view bytes) {
  nlohmann::json value;
  try {
    value = strict_json(bytes);
  } catch (const Error&) {
    return {};
  }
  if (!value.is_object()) return {};
  // A missing key reads as null and fails the type check, as does 1.0, which is a number but not
  // an integer.
  const nlohmann::json form = value.value("v", nlohmann::json());
  if (!form.is_number_integer() || form.get<std::int64_t>() != FILE_FORM) return {};
  const nlohmann::json on = value.value("on", nlohmann::json());
  if (!on.is_boolean()) return {};
  Kept kept{.on = on.get<bool>()};
  if (const nlohmann::json told = value.value("told", nlohmann::json()); told.is_string())
    kept.told = told.get<std::string>();
  return kept;
}

std::string file_bytes(const Kept& kept) {
  // No day told is written as null, which parse reads back as no day.
  const nlohmann::json object{
      {"on", kept.on}, {"told", kept.told ? nlohmann::json(*kept.told) : nlohmann::json()}, {"v", FILE_FORM}};
  return dump_json(object, SORTED_LINE) + "\n";
}

Kept save(Engine* engine, std::optional<bool> on, std::optional<std::optional<std::string>> told) {
  if (!engine) system_failure("the engine folder was not found, so the choice cannot be kept");
  // A file that read refuses counts as off with no day, so the new values are laid over those
  // defaults.
  Kept kept = read(engine);
  if (on) kept.on = *on;
  // The outer optional says whether to change the day and the inner one is its new value, so an
  // inner none clears it.
  if (told) kept.told = *told;
  // The shared write refuses a link or a non-file in the file's place in words of its own;
  // this choice says it in the choice's words first.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = jobs::jobs_dir(*engine);
  if (fs::symlink_status(folder, ec).type() == fs::file_type::directory) {
    // symlink_status does not follow a link, so a link to a plain file is refused too.
    const fs::file_type there = fs::symlink_status(folder / std::string(FILE_NAME), ec).type();
    if (there != fs::file_type::not_found && there != fs::file_type::regular)
      system_failure(std::string(FILE_NAME) +
                     " in the engine folder is not a plain file, so the choice cannot be kept");
  }
  jobs::write_jobs_file(*engine, FILE_NAME, file_bytes(kept), jobs::JobsFileKind::choice);
  return kept;
}

bool due(const Status& status, bool on, const std::optional<std::string>& told, TimePoint now, const ZoneOffset& zone) {
  if (!on || status.state() != State::GREEN) return false;
  if (local_hour(now, zone) < FROM_HOUR) return false;
  // An empty told differs from every date, so the first note is due as soon as the hour allows.
  return told != local_date_text(now, zone);
}

std::string_view body(std::string_view here) {
  return here == STILL_HERE || here == STILL_HERE_UNLISTED ? BODY : BODY_LOCAL;
}

std::optional<Toast> look(Engine* engine, const Status& status, TimePoint now, const std::function<bool()>& still_green,
                          std::string_view here, const ZoneOffset& zone) {
  const Kept kept = read(engine);
  if (!due(status, kept.on, kept.told, now, zone)) return std::nullopt;
  // Stopping here leaves the day unwritten, so a later look on the same day can still give the
  // note.
  if (still_green && !still_green()) return std::nullopt;
  try {
    save(engine, std::nullopt, std::optional<std::string>(local_date_text(now, zone)));
  } catch (...) {
    // A day that cannot be kept says nothing this minute.
    caught_expected();
    return std::nullopt;
  }
  return Toast{std::string(TITLE), std::string(body(here))};
}

}  // namespace desktop::allclear
