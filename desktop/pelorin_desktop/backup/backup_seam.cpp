#include "desktop/pelorin_desktop/backup/backup_seam.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "seal/platform/link_safety.h"

namespace desktop::backup {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether inner lies at or under outer, both full and lexically normal.
bool at_or_under(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (out->empty() && std::next(out) == outer.end()) return true;  // a trailing separator
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

std::filesystem::path normal(const std::filesystem::path& path) {
  std::filesystem::path made = path.lexically_normal();
  if (made.has_relative_path() && made.filename().empty()) made = made.parent_path();
  return made;
}

}  // namespace

std::filesystem::path check_target(Engine& engine, std::string_view given, const std::filesystem::path& home) {
  const std::string_view folder = trimmed(given);
  if (folder.empty()) refuse("pick a backup folder outside the memory folder");
  std::filesystem::path path{std::string(folder)};
  if (folder == "~" || folder.starts_with("~/")) path = home / std::string(folder.substr(folder == "~" ? 1 : 2));
  if (!path.is_absolute()) refuse("the backup folder must be a full path, such as D:\\Pelorin backup");
  path = normal(path);
  const std::filesystem::path root = normal(engine.root());
  if (at_or_under(path, root)) refuse("the backup folder cannot be inside the memory folder; pick a folder outside it");
  if (at_or_under(root, path)) refuse("the backup folder cannot hold the memory folder; pick a folder beside it");
  const std::optional<seal::FileStatus> at = seal::look(path);
  if (at && at->type != seal::EntryType::directory) refuse(path.string() + " is a file, not a folder");
  return path;
}

BackupResult back_up(Engine&, TimePoint) { return {false, std::string(NOT_PICKED)}; }

ScheduledBackup run_scheduled(Engine&, TimePoint) {
  return {false, false, "the backup did not happen: " + std::string(NOT_PICKED)};
}

nlohmann::json standing(Engine&) { return nlohmann::json::object(); }

std::pair<std::string, std::string> line(const nlohmann::json&, TimePoint) { return {"never", "Not backed up yet"}; }

DrillResult drill(Engine&, TimePoint) {
  return {false, "FAILED", {std::string(NOT_PICKED)}, false, "FAILED: " + std::string(NOT_PICKED)};
}

StatusProblems status_problems(Engine& engine, TimePoint) {
  bool legacy = false;
  try {
    const std::optional<seal::FileStatus> old = seal::look(engine.root() / BACKUP_DIR);
    legacy = old && old->type == seal::EntryType::directory && !seal::is_link_status(*old);
  } catch (const std::exception&) {
  }
  return {{}, {std::string(legacy ? LEGACY : NOT_PICKED)}};
}

WeeklyPin run_weekly(Engine&, TimePoint) { return {0, "ok", std::string(PIN_OFF)}; }

}  // namespace desktop::backup
