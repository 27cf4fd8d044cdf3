/*
 * Turns times, JSON values, failures and byte counts into the one text form the backup uses for
 * each. Times and JSON go through the shared text helpers, with the layout fixed here.
 */
#include "desktop/pelorin_desktop/backup/backup_forms.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::backup {
namespace {

// Digests are taken over these bytes, so a change to any setting gives the same value another
// digest.
constexpr JsonLayout CANONICAL{.sort_keys = true, .ensure_ascii = false, .item_separator = ",", .key_separator = ":"};
constexpr std::uint64_t MB = 1048576;

// One decimal, correctly rounded, with a ".0" dropped.
std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string made(text);
  if (made.ends_with(".0")) made.resize(made.size() - 2);
  return made;
}

}  // namespace

std::string message_of(const std::exception& e) {
  const std::string said = e.what();
  if (!said.empty()) return said;
  // BackupError is itself an Error, so it must be tested first or its name would never be given.
  if (dynamic_cast<const BackupError*>(&e)) return "BackupError";
  if (dynamic_cast<const Error*>(&e)) return "Error";
  if (dynamic_cast<const std::system_error*>(&e)) return "system error";
  return "error";
}

std::string ts_text(TimePoint at) { return utc_micro_text(at); }

std::optional<TimePoint> read_ts(std::string_view text) { return parse_utc_micro(text); }

std::string canonical(const nlohmann::json& value) { return dump_json(value, CANONICAL) + "\n"; }

std::string size_text(std::uint64_t bytes) {
  // The unit is chosen before rounding: 1572864 bytes give "1.5 MB", and one byte under a GB gives
  // "1024 MB".
  if (bytes >= GB) return one_decimal(static_cast<double>(bytes) / static_cast<double>(GB)) + " GB";
  if (bytes >= MB) return one_decimal(static_cast<double>(bytes) / static_cast<double>(MB)) + " MB";
  // Halves go to the even number, as the rest of the program's byte counts round.
  if (bytes >= 1024) return std::to_string(static_cast<std::uint64_t>(std::nearbyint(bytes / 1024.0))) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace desktop::backup
