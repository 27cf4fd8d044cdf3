/*
 * Carries out a restore's difference file by file and halts at the first step that fails. put_back
 * sends writes through seal_as_person and removals through remove_step, and stop_of turns a caught
 * exception into the stop it returns. Writes all come before removals, so a failed write means no
 * file has been taken away. Finished steps are not undone; the returned lists say how far it got.
 */
#include "desktop/pelorin_desktop/backup/put_back.h"

#include <cerrno>
#include <map>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "seal/platform/file_io.h"

namespace desktop::backup {
namespace {

// A step's failure, with the reason people read: a file the system would not let us write or
// remove is most likely held open by another program.
PutBackStop stop_of(const std::string& path, const std::exception& e) {
  std::string message = e.what();
  // An exception without text still gets a word, so the stop never shows an empty reason.
  if (message.empty()) message = dynamic_cast<const Error*>(&e) ? "Error" : "error";
  bool permission = false;
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    // The default condition translates a system's own code to the portable one where it can, so a
    // single comparison serves both Windows codes and errno values.
    const std::error_condition code = system->code().default_error_condition();
    permission = code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
                 code == std::errc::device_or_resource_busy;
  }
  // The second field is for people and may be the friendlier wording; the third keeps the error's
  // own text for the log.
  return {path, permission ? "it could not be written, most likely because another program has it open" : message,
          message};
}

// The delete's error as its own exception, so the stop reads it as any other system error.
[[noreturn]] void removal_failed(const std::string& rel, int error) {
  // The number is an errno value, as the ENOENT test in remove_step shows, hence the generic
  // category. EACCES thus reaches stop_of as permission_denied.
  throw std::system_error(error, std::generic_category(), rel + " could not be removed");
}

void remove_step(Engine& engine, const std::string& rel, const PutBackWords& words) {
  const std::filesystem::path live = live_path(engine, rel);
  // If this row cannot be written, the exception leaves before the delete, so no file goes without
  // a record.
  add_line(engine, {{"event", words.removed_event}, {"path", rel}, {"point", words.point}, {"ts", ts_text(words.now)}},
           std::string(BY_PERSON), words.note + ": removed " + rel, {{"removes", rel}});
  const int error = seal::remove_file_entry(live);
  // A file that is already gone counts as removed, since the wanted state is reached.
  if (error == 0 || error == ENOENT) return;
  const std::string why = std::generic_category().message(error);
  // The removal row stands; a row after it says the file stayed, so the record matches the disk.
  try {
    // Passing no data seals the bytes on disk as they are instead of writing new ones.
    seal_as_person(engine, rel, std::nullopt,
                   words.note + ": " + rel + " could not be removed, so it stays as it is (" + why + ")");
  } catch (...) {
    const std::exception& e = caught_expected();
    // Second fallback: when the sealing fails too, the log line keeps both reasons, the delete's
    // and the seal's.
    try {
      add_line(engine,
               {{"event", "restore-stay-unsealed"},
                {"path", rel},
                {"removal_error", why},
                {"seal_error", std::string(dynamic_cast<const Error*>(&e) ? "Error" : "error") + ": " + e.what()}},
               std::string(BY_PERSON),
               words.note + ": " + rel +
                   " could not be removed and could not be sealed as it stays; the next check seals it",
               nlohmann::json::object());
    } catch (...) {
      caught_expected();
      // The next seal pass seals the file: one the person removed that is back counts as changed.
    }
  }
  // Reached whether or not the rows above could be written, so the caller hears why the delete
  // failed and not why a later sealing did.
  removal_failed(rel, error);
}

}  // namespace

void seal_as_person(Engine& engine, const std::string& rel, const std::optional<std::string>& data,
                    const std::string& note) {
  const nlohmann::json reason{{std::string(SPINE_REASON), note}};
  // The memory path expects the memory lock to be held by the caller; nothing here takes it.
  if (rel.starts_with(MEMORY_DIR)) {
    memory::seal_memory(engine, {{rel, data}}, std::string(BY_PERSON), {.note = note, .extra = reason});
    return;
  }
  nlohmann::json extra = reason;
  // seal_now has no argument of its own for the note, so it travels in the extra fields, beside
  // the same text under SPINE_REASON.
  extra["note"] = note;
  seal_now(engine, rel, data, std::string(BY_PERSON), extra);
}

PutBack put_back(Engine& engine, const Difference& diff, const std::vector<std::pair<std::string, std::string>>& files,
                 const PutBackWords& words) {
  // Pointers spare a second copy of the file contents; they hold only as long as the caller's
  // files does.
  std::map<std::string, const std::string*> bytes;
  for (const auto& [path, data] : files) bytes[path] = &data;
  PutBack out;
  std::vector<std::string> writes;
  for (const ChangedPath& c : diff.changed) writes.push_back(c.path);
  for (const SizedPath& a : diff.added) writes.push_back(a.path);
  for (const std::string& rel : writes) {
    try {
      // Each changed or added path must have its bytes in files, since at() throws for one that is
      // absent.
      seal_as_person(engine, rel, *bytes.at(rel), words.note);
    } catch (...) {
      const std::exception& e = caught_expected();
      out.stopped = stop_of(rel, e);
      return out;
    }
    // Noted only after the write is sealed, so done equals the lengths of written and removed
    // together, also on a stop.
    out.written.push_back(rel);
    ++out.done;
  }
  for (const SizedPath& r : diff.removed) {
    try {
      remove_step(engine, r.path, words);
    } catch (...) {
      const std::exception& e = caught_expected();
      out.stopped = stop_of(r.path, e);
      return out;
    }
    out.removed.push_back(r.path);
    ++out.done;
  }
  return out;
}

}  // namespace desktop::backup
