/*
 * Reads and keeps the theme choice in a small JSON file at the top of the engine folder. Reading
 * turns each failure into the default theme, while saving reports it: an unfit choice or folder is
 * refused, and a failed system call goes to system_failure. Saving checks the names it will use,
 * writes and syncs a temporary file in jobs, and only then renames it over the theme file, so a
 * failed write leaves the kept choice as it was.
 */
#include "desktop/pelorin_desktop/theme/theme_choice.h"

#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/theme/theme_tokens.h"
#include "seal/platform/file_io.h"
#include "seal/platform/plain_file.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t READ_AT_MOST = 4096;

// An empty answer means nothing is at the path; an error while looking is raised, so that it is
// not taken for an absent file.
std::optional<EntryLook> look_or_fail(const fs::path& path) {
  std::error_code ec;
  auto found = look_at(path, ec);
  if (ec) system_failure("could not look at " + path.filename().string() + ": " + ec.message());
  return found;
}

// Here an error while looking counts as no folder.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  const auto found = look_at(path, ec);
  return !ec && found && found->kind == EntryLook::Kind::folder;
}

void keep_failed(const std::string& step, int error) {
  system_failure("the theme choice could not be kept: " + step + ": " +
                 std::error_code(error, std::generic_category()).message());
}

}  // namespace

std::string read_choice(Engine* engine) {
  if (!engine) return std::string(DEFAULT_THEME);
  const fs::path file = engine->root() / THEME_FILE;
  try {
    if (!is_own(file)) return std::string(DEFAULT_THEME);
    const nlohmann::json value = strict_json(seal::read_plain_file(file, READ_AT_MOST));
    // A missing key or a value that is not a string throws, and ends in the default below.
    const std::string& theme = value.at("theme").get_ref<const std::string&>();
    return is_theme_choice(theme) ? theme : std::string(DEFAULT_THEME);
  } catch (...) {
    caught_expected();
    return std::string(DEFAULT_THEME);
  }
}

std::string save_choice(Engine* engine, const std::string& choice) {
  if (!is_theme_choice(choice)) refuse("the theme is one of light, dark, auto, not '" + choice + "'");
  if (!engine || !is_folder(engine->root())) refuse("the engine folder was not found, so the choice cannot be kept");
  const fs::path file = engine->root() / THEME_FILE;
  const std::string name(THEME_FILE);
  // Nothing at this name is fine, since the rename at the end creates it.
  if (const auto there = look_or_fail(file)) {
    if (there->kind != EntryLook::Kind::plain) {
      refuse(name + " in the engine folder is not a plain file, so the choice cannot be kept");
    }
    if (!is_own(file)) {
      refuse("a file named " + name +
             " is in the engine folder that is not the app's own, so it is not written over and the choice "
             "cannot be kept");
    }
  }
  const fs::path jobs = engine->root() / JOBS;
  if (const auto there = look_or_fail(jobs)) {
    if (there->kind != EntryLook::Kind::folder) {
      refuse("jobs in the engine folder is not a plain folder, so the choice cannot be kept");
    }
  } else {
    const int made = seal::make_folder(jobs, 0755);
    // EEXIST means something took the name after the look above; the check on the next line
    // decides whether it is a folder.
    if (made != 0 && made != EEXIST) keep_failed("could not make jobs", made);
    if (!is_folder(jobs)) refuse("jobs in the engine folder is not a plain folder, so the choice cannot be kept");
  }
  // The temporary file lives in jobs/, never at the top of the folder, where the seal's walk
  // would see it.
  const fs::path temporary = jobs / (name + ".tmp");
  if (const auto there = look_or_fail(temporary)) {
    if (there->kind != EntryLook::Kind::plain) {
      refuse(name + ".tmp in the engine folder is not a plain file, so the choice cannot be kept");
    }
    const int removed = seal::remove_file_entry(temporary);
    // ENOENT is no failure: the leftover is gone, which is all this step needs.
    if (removed != 0 && removed != ENOENT) keep_failed("could not remove the leftover temporary file", removed);
  }
  std::error_code ec;
  seal::UniqueFd fd = open_new_file(temporary, ec, 0644);
  if (!fd) keep_failed("could not make " + name + ".tmp", ec.value());
  const std::string bytes = theme_file_text(choice);
  const seal::IoResult wrote = seal::write_every_byte(fd.get(), bytes.data(), bytes.size());
  int failed = wrote.error;
  // Synced before the rename, so the theme file's name does not come to stand for bytes that are
  // not yet on disk.
  if (failed == 0) failed = seal::sync_file(fd.get());
  // Closed before the rename or removal, as some systems refuse either on an open file.
  fd.reset();
  if (failed == 0) {
    seal::rename_entry(temporary, file, ec);
    failed = ec.value();
  }
  if (failed != 0) {
    // The result is not looked at, so the error reported is the one that stopped the save.
    seal::remove_file_entry(temporary);
    keep_failed("could not write " + name, failed);
  }
  // The rename changed the folder's entries, which syncing the file alone does not cover.
  seal::sync_folder_entries(engine->root());
  return choice;
}

}  // namespace desktop
