/*
 * Restores the newest backup point into an empty folder and checks the result. restore_to() first
 * refuses unfit destinations and manifests by raising, then rebuilds all the bytes in memory, and
 * only then has lay_out() write them. verify_restored() afterwards compares the folder with the
 * manifest and, where a configured live engine is at hand, with that engine's chain. From the
 * rebuild on, a copy that does not check out is reported in the result's problems and line.
 */
#include "desktop/pelorin_desktop/restore/restore_to.h"

#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/platform/new_file.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop::restore {
namespace fs = std::filesystem;

namespace {

// A manifest path that stays inside the folder it is written into: no empty, "." or ".." part,
// and no part a system could read as a separator or a drive.
bool inside_path(const std::string& path) {
  // Each part between slashes is judged by itself: "a/b" passes, while "/a" and "a//b" fail on an
  // empty part, "a/../b" on "..", and "C:/a" on the colon. A trailing slash also leaves an empty
  // last part and fails.
  if (path.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find(':') != std::string::npos)
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Made new, never through a link, and written once.
void write_new(const fs::path& path, const std::string& bytes) {
  // The paths come from a manifest, so their parent folders may not exist yet.
  fs::create_directories(path.parent_path());
  std::error_code ec;
  const seal::UniqueFd fd = open_new_file(path, ec, 0644);
  if (ec) throw std::system_error(ec, path.string());
  const seal::IoResult wrote = seal::write_every_byte(fd.get(), bytes.data(), bytes.size());
  if (wrote.error != 0) throw std::system_error(wrote.error, std::generic_category(), path.string());
}

// Compares the names alone, without looking at the disk. For the folder /e/tmp, the path /e/tmp/d
// gives "d" and is under it, while /e/x gives "../x" and is not; the folder itself gives "." and
// counts as under. An empty result means no relative path exists between the two.
bool under(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// Whether the restored record counts receipts it kept while its receipts folder holds none: it
// reads red until the person saves the Witness card again. A count that cannot be read counts
// as none.
bool pinned_without_receipts(Engine& restored) {
  // No sealed name, or a count of zero or less, means there are no receipts to miss.
  try {
    const std::optional<std::string> name = pins::sealed_namespace(restored);
    if (!name || pins::sealed_high(restored, *name) <= 0) return false;
  } catch (...) {
    caught_expected();
    return false;
  }
  // A receipts folder that is not there sets ec, which skips the loop and so counts as holding
  // none.
  std::error_code ec;
  for (fs::directory_iterator it(restored.root() / "receipts", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().ends_with(".json")) return false;
  return true;
}

// A folder named by the caller wins and needs no live engine. Otherwise the live engine's settings
// decide, so without one there is nowhere to look.
fs::path backup_folder(const RestoreTo& args) {
  if (args.from) return fs::absolute(*args.from);
  if (!args.live) throw RestoreError("could not find the engine folder; name the backup folder with --from");
  backup::Settings settings;
  try {
    settings = backup::read_settings(*args.live);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw RestoreError("the backup settings cannot be read: " + backup::message_of(e));
  }
  std::error_code ec;
  // A folder the person never picked is still used when it exists; only when it is missing too is
  // the restore refused.
  if (!settings.chosen && !fs::is_directory(settings.folder, ec)) throw RestoreError(std::string(backup::NOT_PICKED));
  return settings.folder;
}

}  // namespace

// Expects paths already judged by outside_path(), since it joins them to dest as they are. The
// sealed store goes under SEALED and the plain files beside it, each made new, so a name already
// there fails and is not overwritten.
void lay_out(const fs::path& dest, const Files& sealed, const Files& files) {
  make_private_dir(dest);
  for (const auto& [path, bytes] : sealed) write_new(dest / SEALED / path, bytes);
  for (const auto& [path, bytes] : files) write_new(dest / path, bytes);
  // When the plain files brought no backup log, it is taken from the copy among the sealed notes,
  // if there is one.
  const fs::path log_copy = dest / SEALED / NOTES / BACKUP_LOG;
  std::error_code ec;
  if (!fs::exists(dest / BACKUP_LOG, ec) && fs::is_regular_file(log_copy, ec))
    write_new(dest / BACKUP_LOG, backup::read_backup_file(log_copy, backup::COPY_MOST));
  // A backup lists files, not folders, so one with no facts or no sealed entries would otherwise
  // leave these folders out.
  fs::create_directories(dest / "memory" / "facts");
  fs::create_directories(dest / SEALED);
  // The head is taken from the store just written and saved last, once all the store's files are
  // in place; verify_restored() reads it back to compare with the manifest.
  Engine restored(dest);
  WriteScope scope(restored);
  save_head(restored, scope.store().head(scope.hold()));
}

// Both lists are judged because lay_out() writes from both. The first bad path is named and ends
// the search.
std::optional<std::string> outside_path(const nlohmann::json& manifest) {
  for (const char* part : {"store", "files"})
    for (const backup::Entry& entry : backup::entries_of(manifest, part))
      if (!inside_path(entry.path)) return "'" + entry.path + "' in the backup is not a path inside the folder";
  return std::nullopt;
}

// Raises for what it refuses before writing. Once the manifest is accepted, a copy that cannot be
// rebuilt or does not verify comes back with ok false and its problems filled in.
RestoreToResult restore_to(const RestoreTo& args, TimePoint) {
  RestoreToResult result;
  const fs::path dest = fs::absolute(args.dest).lexically_normal();
  result.dest = dest;
  const std::string shown = dest.string();
  // A destination that does not exist yet passes, as lay_out() makes it.
  if (const std::optional<seal::FileStatus> there = seal::look(dest)) {
    if (seal::is_link_status(*there)) throw RestoreError(shown + " is a link, and a restore never follows one");
    if (there->type != seal::EntryType::directory) throw RestoreError(shown + " is a file, not a folder");
    std::error_code ec;
    // A folder that cannot be listed is refused like a full one, since it is not known to be
    // empty.
    if (!fs::is_empty(dest, ec) || ec)
      throw RestoreError(shown + " is not empty; a restore goes only into an empty folder, so nothing was written");
  }
  if (args.live) {
    // A drill may restore inside the live engine, but only under its drill folder: there
    // DRILL_DIR/drill-1/engine is let through, while any other place in the engine is refused even
    // for a drill.
    const bool drill_folder = args.drill && under(dest, args.live->root() / DRILL_DIR);
    if (!drill_folder && backup::inside_engine(*args.live, dest))
      throw RestoreError("a restore never goes inside the live engine folder");
  }
  // Both paths are compared in the forms this system gives them, so that the restore does not
  // write into the backup it is reading.
  const fs::path folder = backup_folder(args);
  const System system = this_system();
  if (backup::forms_inside(backup::path_forms(dest, system), backup::path_forms(folder, system), system))
    throw RestoreError("a restore never goes inside the backup folder it reads from");
  const backup::Store store(folder);
  const std::vector<std::string> names = store.manifest_names();
  if (names.empty()) throw RestoreError("the backup folder " + folder.string() + " holds no backup yet");
  // Takes the last name as the newest, so it relies on manifest_names() giving them oldest first.
  const std::string& newest = names.back();
  backup::Manifest manifest;
  try {
    manifest = store.read_manifest(newest);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw RestoreError("the newest backup point cannot be read: " + backup::message_of(e));
  }
  const auto point = manifest.data["point"].get<std::uint64_t>();
  const std::string points = std::to_string(point);
  // Set before the rebuild, so a result that reports a failed copy still names its point and
  // manifest.
  result.point = point;
  result.manifest = newest;
  if (!backup::restorable(manifest.data))
    throw RestoreError("backup point " + points +
                       " was made before backups kept the sealed record, so it cannot be restored on its own; make a "
                       "new backup first");
  // Every path is judged before the destination is made, so this refusal too writes nothing.
  if (const std::optional<std::string> outside = outside_path(manifest.data)) throw RestoreError(*outside);

  // Both halves are rebuilt in memory before anything is written, so a damaged copy leaves the
  // destination untouched. This return comes before vouched is set.
  Files sealed, files;
  try {
    sealed = backup::rebuild(store, newest, "store");
    files = backup::rebuild(store, newest, "files");
  } catch (...) {
    const std::exception& e = caught_expected();
    const std::string why = "the copy does not check out: " + backup::message_of(e);
    result.problems = {why};
    result.line = "restore of point " + points + " failed: " + why;
    return result;
  }

  lay_out(dest, sealed, files);
  result.problems = verify_restored(dest, manifest.data, manifest.digest, args.live);
  Engine restored(dest);
  result.ok = result.problems.empty();
  std::error_code ec;
  // The same test verify_restored() uses before it asks the live chain, so the line below admits
  // it when that check was not made.
  result.vouched = args.live && fs::exists(args.live->root() / CONFIG, ec);
  if (result.ok) {
    result.line = "restored point " + points + " into " + shown + " and it verified";
    if (!*result.vouched)
      result.line +=
          "; it checks out on its own, but nothing outside the backup vouched for it: the live engine folder that "
          "would confirm this point is not there";
    if (pinned_without_receipts(restored))
      result.line +=
          ". This record was pinned: in the restored folder the light reads red until you save the Witness card "
          "again in Settings, since the count of receipts kept comes with the backup and the receipts do not";
  } else {
    result.line =
        "restored point " + points + " into " + shown + ", but it does not verify: " + result.problems.front();
    // With three problems the line quotes the first and adds "(and 2 more)"; the full list stays
    // in problems.
    if (result.problems.size() > 1) result.line += " (and " + std::to_string(result.problems.size() - 1) + " more)";
  }
  return result;
}

// Gathers problems and does not stop at the first, so an empty list means that every check that
// ran passed. The folder must already be laid out with its head saved.
std::vector<std::string> verify_restored(const fs::path& folder, const nlohmann::json& manifest,
                                         const std::string& digest, Engine* live) {
  std::vector<std::string> problems;
  Engine restored(folder);
  try {
    if (const std::optional<std::string> problem = store_problem(restored)) problems.push_back(*problem);
  } catch (...) {
    const std::exception& e = caught_expected();
    problems.push_back("the restored sealed store cannot be read: " + backup::message_of(e));
  }
  try {
    const std::optional<seal::Head> head = read_head(restored);
    // A root or size the manifest lacks is read as null, which equals no real head, so it counts
    // as a mismatch.
    const nlohmann::json& recorded = manifest["head"];
    if (!head || nlohmann::json(head->root()) != recorded.value("root", nlohmann::json()) ||
        nlohmann::json(head->size()) != recorded.value("size", nlohmann::json()))
      problems.push_back("the restored sealed store does not have the head the backup recorded");
    // Three ways to differ from the sealed copies are listed: changed files, entries refused with
    // a reason, and files sealed but gone.
    const Changes changes = changed_files(restored);
    for (const ChangedFile& file : changes.changed) problems.push_back(file.path + " does not match its sealed copy");
    for (const RefusedEntry& entry : changes.refused) problems.push_back(entry.path + " " + entry.reason);
    for (const std::string& gone : removed_files(restored)) problems.push_back(gone + " is sealed but missing");
  } catch (...) {
    const std::exception& e = caught_expected();
    problems.push_back("the restored folder cannot be checked: " + backup::message_of(e));
    // Without a readable folder neither the status nor the live chain is asked.
    return problems;
  }
  // The overall status is asked only when nothing more exact was found, so it does not repeat
  // those problems in vaguer words.
  if (problems.empty()) {
    std::string line;
    try {
      const Status status = engine_status(restored);
      if (status.state() != State::GREEN) line = status.line();
    } catch (...) {
      const std::exception& e = caught_expected();
      // A status that cannot be worked out is worded as amber and so counts as a problem, not as a
      // pass.
      line = Status::amber(could_not_check(backup::message_of(e))).line();
    }
    if (!line.empty()) problems.push_back("the restored folder is not in order: " + line);
  }
  std::error_code ec;
  // The checks above use only what came with the backup. The live chain is the outside witness,
  // asked only when the live engine has its config; otherwise this is passed over without a
  // problem.
  if (live && fs::exists(live->root() / CONFIG, ec)) {
    const std::string points = manifest.contains("point") ? manifest["point"].dump() : "?";
    try {
      if (!backup::chained(*live).contains(digest))
        problems.push_back("backup point " + points + " is not in the live chain, so it is not trusted");
    } catch (...) {
      // A chain that cannot be read counts against the point, just as a digest missing from it
      // does.
      const std::exception& e = caught_expected();
      problems.push_back("the live chain cannot be read to vouch for the point: " + backup::message_of(e));
    }
  }
  return problems;
}

}  // namespace desktop::restore
