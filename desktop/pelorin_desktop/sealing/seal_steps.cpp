/*
 * Holds the steps that sealing a file and finishing an interrupted seal both need: cleaning the
 * path, and looking at or removing the marker, the sealed copy and the first row. Looks lean to
 * the careful side, while removals accept an entry that is already gone and raise on other errors.
 * The marker goes last when a first row is taken back, so a stop on the way still leaves a trace
 * to work from.
 */
#include "desktop/pelorin_desktop/sealing/seal_steps.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/first_row_aside.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop {

std::string engine_note_path(std::string_view rel) {
  const std::string shown(rel);
  // The second character being ":" catches a drive such as "C:notes" even without a slash.
  if (rel.starts_with('/') || rel.starts_with('\\') || (rel.size() >= 2 && rel[1] == ':')) {
    refuse("nothing was sealed: " + shown + " is not a path inside the engine folder");
  }
  std::string clean;
  std::size_t start = 0;
  // With <= an empty path still runs once and ends in the refusal below. "./notes//a.md" splits
  // into ".", "notes", "" and "a.md", and gives "notes/a.md".
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(start, end - start);
    // Refused, not folded: "a/../b" would stay inside the folder and is refused all the same.
    if (part == "..") refuse("nothing was sealed: " + shown + " goes up out of the engine folder");
    if (!part.empty() && part != ".") {
      if (!clean.empty()) clean += '/';
      clean += part;
    }
    start = end + 1;
  }
  if (clean.empty()) refuse("nothing was sealed: the path of the file to seal is empty");
  // Tested on the cleaned path, so a trailing slash, as in "a.sealtmp/", does not hide the ending.
  if (is_seal_tmp(clean)) {
    refuse("nothing was sealed: " + shown + " ends in .sealtmp, the name the seal gives its own temporary files");
  }
  return clean;
}

bool marker_there(Engine& engine) {
  try {
    return seal::look(engine.root() / PENDING_FILE).has_value();
  } catch (const std::system_error&) {
    // A look that fails counts as a marker, so an unreadable folder is not taken for one with
    // nothing pending.
    return true;
  }
}

void let_go_of_marker(Engine& engine) {
  const int e = seal::remove_file_entry(engine.root() / PENDING_FILE);
  if (e != 0 && e != ENOENT) {
    system_failure("seal_pending.json could not be removed: " +
                   seal::error_text(std::error_code(e, std::generic_category())));
  }
}

void remove_marker(Engine& engine) {
  let_go_of_marker(engine);
  seal::sync_folder(engine.root());
}

// None stands for missing, a link, not plain, too large or unreadable alike; a caller cannot tell
// these apart.
std::optional<std::string> copy_bytes(Engine& engine, const std::string& path, std::size_t most) {
  const std::filesystem::path copy = engine.root() / SEALED / NOTES / path;
  try {
    const std::optional<seal::FileStatus> status = seal::look(copy);
    if (!status || seal::is_link_status(*status) || status->type != seal::EntryType::regular) return std::nullopt;
    seal::UniqueFd fd = seal::open_to_read(copy);
    // Asked again of the open file, as the name may have changed since the look.
    if (seal::status_of(fd.get()).type != seal::EntryType::regular) return std::nullopt;
    std::string bytes;
    std::error_code ec;
    read_whole_bounded(fd.get(), most, bytes, ec);
    if (ec) return std::nullopt;
    return bytes;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void remove_copy(Engine& engine, const std::string& path) {
  const std::filesystem::path copy = engine.root() / SEALED / NOTES / path;
  try {
    const std::optional<seal::FileStatus> status = seal::look(copy);
    if (!status || seal::is_link_status(*status) || status->type != seal::EntryType::regular) return;
  } catch (const std::system_error&) {
    // A copy that cannot be looked at is left in place without an error; only a failed removal is
    // raised.
    return;
  }
  const int e = seal::remove_file_entry(copy);
  if (e != 0 && e != ENOENT) {
    system_failure("the sealed copy of " + path +
                   " could not be removed: " + seal::error_text(std::error_code(e, std::generic_category())));
  }
  // Syncs the folder that held the copy, not the engine's top, and does so even when the copy was
  // already gone.
  seal::sync_folder(copy.parent_path());
}

void take_back_first_row(Engine& engine, LedgerAccess& ledger, const std::string& path) {
  try {
    set_aside_first_row(engine, ledger, path);
    remove_marker(engine);
  } catch (...) {
    caught_expected();
    // The seal's own failure is what the caller reports; a stop here leaves a marker the
    // next pass finishes or clears.
  }
}

}  // namespace desktop
