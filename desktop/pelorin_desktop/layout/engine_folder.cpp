/*
 * Joins the engine folder's root with the names in engine_names.h to give full paths, without
 * touching the disk. The constructor builds the paths kept as members, and the remaining accessors
 * join theirs anew on each call. Both go through one helper, so the joining rule lives in one
 * place.
 */
#include "desktop/pelorin_desktop/layout/engine_folder.h"

#include <string>

#include "desktop/pelorin_desktop/layout/engine_names.h"

namespace desktop {
namespace {

std::filesystem::path under(const std::filesystem::path& folder, std::string_view rel) {
  // The relative part must not be absolute: joining with / would then drop the folder altogether.
  return folder / std::filesystem::path(std::string(rel));
}

}  // namespace

// Members are initialised in declaration order, so root_ must stay declared first, and sealed_
// before notes_, which is joined onto it.
EngineFolder::EngineFolder(std::filesystem::path root)
    : root_(std::move(root)),
      sealed_(under(root_, SEALED)),
      ledger_(under(root_, LEDGER)),
      notes_(under(sealed_, NOTES)),
      saved_head_(under(root_, HEAD_FILE)),
      pending_marker_(under(root_, PENDING_FILE)),
      seal_log_(under(root_, LOG_FILE)) {}

std::filesystem::path EngineFolder::file(std::string_view rel) const { return under(root_, rel); }
// For example, "rules/rules.json" gives sealed/notes/rules/rules.json under the root.
std::filesystem::path EngineFolder::sealed_copy(std::string_view rel) const { return under(notes_, rel); }
std::filesystem::path EngineFolder::saved_head_tmp() const { return under(root_, HEAD_TMP); }
std::filesystem::path EngineFolder::pending_marker_tmp() const { return under(root_, PENDING_TMP); }
std::filesystem::path EngineFolder::setup_mark() const { return under(root_, SETUP_MARK); }
std::filesystem::path EngineFolder::config() const { return under(root_, CONFIG); }
std::filesystem::path EngineFolder::jobs() const { return under(root_, JOBS); }
std::filesystem::path EngineFolder::job_file(std::string_view name) const { return under(jobs(), name); }
std::filesystem::path EngineFolder::memory_lock() const { return under(root_, MEMORY_LOCK); }
std::filesystem::path EngineFolder::outside_read() const { return under(root_, OUTSIDE_READ); }
std::filesystem::path EngineFolder::outside_read_tmp() const { return under(root_, OUTSIDE_READ_TMP); }
std::filesystem::path EngineFolder::app_lock() const { return under(root_, APP_LOCK); }
std::filesystem::path EngineFolder::show_request() const { return under(root_, SHOW_REQUEST); }
std::filesystem::path EngineFolder::show_request_tmp() const { return under(root_, SHOW_REQUEST_TMP); }

}  // namespace desktop
