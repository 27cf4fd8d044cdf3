/*
 * Decides whether a folder may take backups by comparing it with the engine folder as folded text.
 * check_target trims and expands the pick, requires a full path, runs the inside and holds tests
 * over the path_forms of both sides, and last looks on disk for a file in the way.
 * suggested_folder sends its own path through the same check.
 */
#include "desktop/pelorin_desktop/backup/target_check.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::backup {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into text, so it must not outlive the caller's bytes; text that is all
// blank gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

char separator(System system) { return system == System::windows ? '\\' : '/'; }

// Whether outer is inner or one of its ancestors, both folded.
bool at_or_under(std::string_view inner, std::string_view outer, char sep) {
  if (!inner.starts_with(outer)) return false;
  if (inner.size() == outer.size()) return true;
  // A shared prefix counts only up to a separator: "/data/mem" holds "/data/mem/a" but not
  // "/data/memory". A root such as "/" already ends in one.
  return (!outer.empty() && outer.back() == sep) || inner[outer.size()] == sep;
}

std::filesystem::path tidy(const std::filesystem::path& path) {
  std::filesystem::path made = path.lexically_normal();
  // "/a/b/../c/" normalizes to "/a/c/", whose file name is empty, so its parent "/a/c" is taken; a
  // root has no relative path and stays whole.
  if (made.has_relative_path() && made.filename().empty()) made = made.parent_path();
  return made;
}

}  // namespace

std::string fold(std::string_view path, System system) {
  std::string made(path);
  const char sep = separator(system);
  if (system == System::windows) std::replace(made.begin(), made.end(), '/', '\\');
  if (system != System::other) made = casefold(made);
  // A trailing separator names the same folder; a root keeps its own ("/", "c:\").
  while (made.size() > 1 && made.back() == sep && !(made.size() == 3 && made[1] == ':')) made.pop_back();
  return made;
}

std::vector<std::string> path_forms(const std::filesystem::path& path, System system) {
  std::error_code ec;
  std::filesystem::path written = path;
  if (!written.is_absolute()) {
    written = std::filesystem::absolute(path, ec);
    if (ec) written = path;
  }
  written = tidy(written);
  std::vector<std::string> forms{fold(written.string(), system)};
  // Resolves the part of the path that exists and keeps the rest, so links above a folder not made
  // yet are still followed.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(written, ec);
  if (!ec) {
    std::string second = fold(tidy(resolved).string(), system);
    if (second != forms.front()) forms.push_back(std::move(second));
  }
  return forms;
}

// One matching pair is enough: a folder written "/tmp/link" that resolves to "/engine/sub" is
// inside by its second form.
bool forms_inside(const std::vector<std::string>& folder, const std::vector<std::string>& engine, System system) {
  for (const std::string& f : folder)
    for (const std::string& e : engine)
      if (at_or_under(f, e, separator(system))) return true;
  return false;
}

bool forms_hold(const std::vector<std::string>& folder, const std::vector<std::string>& engine, System system) {
  // Equal paths are left to forms_inside, so holding means strictly above.
  for (const std::string& f : folder)
    for (const std::string& e : engine)
      if (f != e && at_or_under(e, f, separator(system))) return true;
  return false;
}

bool inside_engine(Engine& engine, const std::filesystem::path& folder, System system) {
  return forms_inside(path_forms(folder, system), path_forms(engine.root(), system), system);
}

bool holds_engine(Engine& engine, const std::filesystem::path& folder, System system) {
  return forms_hold(path_forms(folder, system), path_forms(engine.root(), system), system);
}

std::filesystem::path check_target(Engine& engine, std::string_view given,
                                   const std::optional<std::filesystem::path>& home, System system) {
  const std::string_view folder = trimmed(given);
  if (folder.empty()) refuse(std::string(PICK_A_FOLDER));
  std::filesystem::path path{std::string(folder)};
  const bool tilde =
      folder == "~" || folder.starts_with("~/") || (system == System::windows && folder.starts_with("~\\"));
  // Both "~" and its slash are dropped, since joining "/x" to home would replace home altogether.
  // "~name" is not expanded and fails the full path check below.
  if (tilde && home) path = *home / std::string(folder.substr(folder == "~" ? 1 : 2));
  if (!path.is_absolute()) refuse(std::string(NOT_FULL_PATH));
  if (inside_engine(engine, path, system)) refuse(std::string(INSIDE_ENGINE));
  if (holds_engine(engine, path, system)) refuse(std::string(HOLDS_ENGINE));
  const std::filesystem::path checked = tidy(path);
  std::error_code ec;
  const std::filesystem::file_status there = std::filesystem::status(checked, ec);
  if (!ec && std::filesystem::exists(there) && !std::filesystem::is_directory(there))
    refuse(checked.string() + " is a file, not a folder");
  return checked;
}

std::filesystem::path suggested_folder(Engine& engine, const std::optional<std::filesystem::path>& documents,
                                       System system) {
  if (!documents || trimmed(documents->string()).empty()) refuse(std::string(NO_DOCUMENTS));
  // No home is passed, so a "~" in the Documents path is not expanded.
  return check_target(engine, (*documents / BACKUP_FOLDER_NAME).string(), std::nullopt, system);
}

}  // namespace desktop::backup
