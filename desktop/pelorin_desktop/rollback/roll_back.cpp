/*
 * Puts the notes of a live engine folder back to one backed-up version and seals a row that says
 * so. roll_back refuses early when the confirmation, the reason, the live store or the version
 * does not hold. Then, under the memory lock, it copies what will be replaced into an evidence
 * folder, writes the mark, puts the notes back, seals the row and removes the mark. The order
 * matters: a mark still present tells the next run that an earlier one did not finish. A closing
 * verify fills the result, and rollback_rows reads the sealed rows back.
 */
#include "desktop/pelorin_desktop/rollback/roll_back.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/put_back.h"
#include "desktop/pelorin_desktop/backup/restore_preview.h"
#include "desktop/pelorin_desktop/backup/rollback_mark.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/backup/whole_write.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/job_runs/nightly_verify.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/store_files.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/whole_file.h"

namespace desktop::rollback {
namespace fs = std::filesystem;

namespace {

using backup::message_of;

// Trims the reason and turns each run of blanks into one space: "  lost \n notes " becomes "lost
// notes". A reason of blanks alone comes back empty, which roll_back refuses.
std::string collapsed(std::string_view reason) {
  std::string out;
  bool blank = false;
  for (char c : reason) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // A blank is only remembered here, and not even that before the first character. The space
      // is written when a next character comes, so trailing blanks vanish too.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// "20261217T170203Z".
std::string compact_utc(TimePoint at) {
  std::string text = utc_seconds_text(at);
  std::erase(text, '-');
  std::erase(text, ':');
  return text;
}

// The head before the rollback, for the mark and the sealed row. Without a saved head it still has
// the same two fields, with size 0 and a root of 64 zeros.
nlohmann::json live_head(Engine& engine) {
  const std::optional<seal::Head> head = read_head(engine);
  if (!head) return {{"root", std::string(64, '0')}, {"size", 0}};
  return {{"root", head->root()}, {"size", head->size()}};
}

// A link met while keeping aside what the rollback replaces: never followed.
struct LinkMet {
  std::string sentence;
};

// Copies one file into the evidence folder whole and reads the copy back.
void keep(const fs::path& from, const fs::path& to, const std::string& shown) {
  const std::optional<seal::FileStatus> at = seal::look(from);
  if (!at) return;
  if (seal::is_link_status(*at))
    throw LinkMet{shown + " is a link, and a rollback never follows one; nothing was rolled back"};
  const std::string bytes = backup::read_backup_file(from, backup::COPY_MOST);
  try {
    backup::write_whole(to, bytes);
  } catch (const seal::WholeFileRefused& e) {
    // The system's reason, and the copy it could not make.
    if (e.code()) throw fs::filesystem_error(e.what(), to, e.code());
    throw;
  }
  if (backup::read_backup_file(to, backup::COPY_MOST) != bytes)
    throw RollbackError("the evidence copy of " + shown + " did not read back the same; nothing was rolled back");
}

// The live store (its old versions too), the saved head and every file the rollback replaces.
void keep_aside(Engine& engine, const fs::path& evidence, const backup::Difference& diff) {
  const fs::path sealed = engine.root() / SEALED;
  std::error_code ec;
  fs::recursive_directory_iterator it(sealed, fs::directory_options::none, ec);
  if (ec) throw fs::filesystem_error("the sealed store cannot be listed", sealed, ec);
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("the sealed store cannot be listed", sealed, ec);
    const std::string rel = it->path().lexically_relative(sealed).generic_string();
    const std::string name = it->path().filename().string();
    std::error_code look;
    const bool link = it->is_symlink(look);
    // The walk does not go down through a linked folder, so what lies behind it would be missing
    // from the evidence; it is refused instead. A link to a file is left to keep, which refuses
    // it.
    if (link && fs::is_directory(it->path(), look))
      throw LinkMet{"sealed/" + rel + " is a link; nothing was rolled back"};
    if (!link && it->is_directory(look)) continue;
    // Depth 0 is an entry straight under the sealed folder. The store's working files are told by
    // their name and that position, and stay out of the evidence.
    if (store_working_file(name, it.depth() == 0)) continue;
    keep(it->path(), evidence / SEALED / rel, "sealed/" + rel);
  }
  keep(engine.root() / HEAD_FILE, evidence / HEAD_FILE, std::string(HEAD_FILE));
  for (const backup::ChangedPath& c : diff.changed) keep(engine.root() / c.path, evidence / "files" / c.path, c.path);
  for (const backup::SizedPath& r : diff.removed) keep(engine.root() / r.path, evidence / "files" / r.path, r.path);
}

// Words a failed evidence copy for the owner: the reason, the path when the error carries one, and
// how far things got. With an earlier mark some notes may already be back, so the text says
// "nothing more".
std::string kept_aside_failure(const fs::path& evidence, const std::exception& e, bool earlier_mark) {
  std::string reason = message_of(e);
  std::string file;
  // filesystem_error derives from system_error, so it must be tested first; the other way round
  // its path would be lost.
  if (const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&e)) {
    reason = fs_error->code().message();
    if (!fs_error->path1().empty()) file = " (" + fs_error->path1().string() + ")";
  } else if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    reason = system->code().message();
  }
  // With a limit of 260 and about 160 needed below, roughly 100 characters are left for the backup
  // folder's own path.
  return "what the rollback would replace could not be kept aside in " + evidence.string() + ": " + reason + file +
         "; " + (earlier_mark ? "nothing more was rolled back" : "nothing was rolled back") +
         ". The copy needs about 160 characters below the backup folder, so on a computer that stops a path at 260 "
         "characters a backup folder with a long path has no room for it";
}

}  // namespace

RollbackResult roll_back(Engine& engine, std::string_view name, const RollbackAsk& ask, TimePoint now) {
  if (!ask.owner_confirmed) refuse("a rollback needs the owner's confirmation; nothing was rolled back");
  const std::string reason = collapsed(ask.reason);
  if (reason.empty()) refuse("say in a few words why you are rolling back; nothing was rolled back");
  const fs::path folder = rollback_folder(engine);
  // The evidence is written under this folder before the mark is; inside the engine folder it
  // would add files to the very tree being rolled back.
  if (backup::inside_engine(engine, folder))
    throw RollbackError("the backup folder is inside the engine folder; nothing was rolled back");
  std::optional<std::string> store_wrong;
  try {
    store_wrong = store_problem(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    store_wrong = "it cannot be read: " + message_of(e);
  }
  if (store_wrong)
    throw RollbackError("the live sealed record does not verify (" + *store_wrong +
                        "). A rollback only adds rows to it and never rewrites one, so it cannot put this right; "
                        "nothing was rolled back");
  const std::optional<nlohmann::json> mark = backup::read_mark(engine);
  bool green = false;
  std::string record_line;
  // A mark means an earlier run did not finish. Its sentence stands in for a verify, and green
  // stays false, so this run can finish the work without even_if_green.
  if (mark) {
    record_line = backup::mark_sentence(*mark);
  } else {
    const runs::JobAnswer before = runs::verify(engine, now);
    green = before.result == "ok";
    record_line = before.line;
  }
  if (green && !ask.even_if_green)
    throw RollbackError(
        "the record reads green, so there is nothing to roll back; to roll back anyway, ask for it with your reason, "
        "which is sealed with the rollback; nothing was rolled back");
  const Verdict verdict = check(engine, name, ask.pin);
  const std::string shown(name);
  if (!verdict.good)
    throw RollbackError("version " + shown + " cannot be rolled back to: " + verdict.problem +
                        "; nothing was rolled back");
  // check sets the point once the manifest is read, and no verdict is good without that, so the
  // optional holds a value here.
  const std::uint64_t point = *verdict.point;
  const std::string points = std::to_string(point);
  const std::string note = "rolled back to point " + points + ": " + reason;

  RollbackResult result;
  result.id = shown;
  result.point = point;
  {
    const memory::MemoryLock lock(engine);
    const backup::Store store(folder);
    store.make();
    make_private_dir(folder / "evidence");
    // The name reads like 20261217T170203Z-version-12- with a random ending, which keeps two runs
    // within the same second apart.
    const fs::path evidence =
        make_private_dir(folder / "evidence" / (compact_utc(now) + "-version-" + points + "-" + random_hex(6)));
    result.evidence = evidence;
    std::vector<std::pair<std::string, std::string>> files;
    backup::Difference diff;
    try {
      // Only the "files" part is rebuilt, because the live sealed store stays where it is. The
      // difference is taken under the lock against the notes as they are now, so a run that
      // finishes an earlier one works from what is still different.
      files = backup::rebuild(store, name, "files");
      diff = backup::difference(engine, files);
    } catch (...) {
      const std::exception& e = caught_expected();
      throw RollbackError("version " + shown + " cannot be read back: " + message_of(e) + "; nothing was rolled back");
    }
    try {
      keep_aside(engine, evidence, diff);
    } catch (const LinkMet& link) {
      // LinkMet is no std::exception, so it has its own handler ahead of the catch-all. Its
      // sentence, like that of a RollbackError from keep, is already complete and goes out without
      // the text about path lengths.
      throw RollbackError(link.sentence);
    } catch (const RollbackError&) {
      throw;
    } catch (...) {
      const std::exception& e = caught_expected();
      throw RollbackError(kept_aside_failure(evidence, e, mark.has_value()));
    }
    // After a stop the live head may already include rows of the unfinished run, so the head kept
    // in the mark wins and is carried on into the new mark and the row.
    const nlohmann::json replaced =
        mark && mark->contains("replaced_head") ? (*mark)["replaced_head"] : live_head(engine);
    // Written once the evidence is complete and before the first note changes. From here on a
    // failure leaves the mark in place, and the next run takes it up.
    backup::write_whole(engine.root() / ROLLBACK_MARK, backup::canonical({{"evidence", evidence.string()},
                                                                          {"manifest", shown},
                                                                          {"point", point},
                                                                          {"replaced_head", replaced},
                                                                          {"sha256", verdict.sha256},
                                                                          {"started_at", backup::ts_text(now)},
                                                                          {"v", 1}}));
    const backup::PutBack done = backup::put_back(engine, diff, files, {note, "rollback-removed", point, now});
    if (done.stopped) {
      // Leaving by this throw skips both the row and the removal of the mark, so no row claims a
      // finished rollback.
      throw RollbackError("the rollback stopped partway: " + std::to_string(done.done) + " of " +
                          std::to_string(diff.total()) + " notes were put back, and " + done.stopped->path +
                          " stopped it: " + done.stopped->reason +
                          ". The light stays red until it finishes. Everything it replaced is kept in " +
                          evidence.string() + "; run it again to finish");
    }
    std::vector<std::string> put = done.written, taken = done.removed;
    std::sort(put.begin(), put.end());
    std::sort(taken.begin(), taken.end());
    const std::string ts = backup::ts_text(now);
    const std::string was = green ? "green" : "not green";
    // Sealed after the notes are back and before the mark goes: if this fails, the mark still
    // stands. rollback_rows depends on BY_PERSON and on rolled_back being text, so a change to
    // either hides the row from it.
    backup::add_line(engine,
                     {{"event", "rollback"},
                      {"by", "the owner"},
                      {"evidence", evidence.string()},
                      {"manifest", shown},
                      {"point", point},
                      {"reason", reason},
                      {"record_was", was},
                      {"replaced_head", replaced},
                      {"restored_head", verdict.head},
                      {"sha256", verdict.sha256},
                      {"ts", ts}},
                     std::string(BY_PERSON), "the owner rolled the notes back to point " + points + ": " + reason,
                     {{"rolled_back", verdict.sha256},
                      {"rolled_back_point", point},
                      {"replaced_head", replaced},
                      {"restored_head", verdict.head},
                      {"rollback_reason", reason},
                      {"rolled_back_at", ts},
                      {"evidence", evidence.string()},
                      {"record_was", was},
                      {"record_was_line", record_line},
                      {"put_back", put},
                      {"taken_away", taken}});
    const int removed = seal::remove_file_entry(engine.root() / ROLLBACK_MARK);
    // ENOENT means the mark is already gone, which is the wanted end. Another error is thrown,
    // with the notes and the row already in place.
    if (removed != 0 && removed != ENOENT)
      throw std::system_error(removed, std::generic_category(), "rollback.pending could not be removed");
  }
  // Runs after the mark is removed and the lock released. A result other than "ok" is not thrown:
  // the rollback stands, ok is false, and line and code carry the verify's answer.
  const runs::JobAnswer after = runs::verify(engine, now);
  result.ok = after.result == "ok";
  result.verify = after.result;
  result.line = after.line;
  result.code = after.code;
  return result;
}

std::vector<nlohmann::json> rollback_rows(Engine& engine) {
  std::vector<nlohmann::json> out;
  const LedgerRows rows = sealed_rows(engine);
  if (!rows) return out;
  for (const LedgerRow& row : *rows) {
    // The prefix test alone would let through a longer path that starts the same way, so the whole
    // path is compared too.
    if (!row.path_starts_with(BACKUP_LOG) || row.path() != BACKUP_LOG || row.by() != BY_PERSON) continue;
    if (row.text("rolled_back")) out.push_back(row.json());
  }
  return out;
}

}  // namespace desktop::rollback
