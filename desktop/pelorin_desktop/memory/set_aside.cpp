/*
 * Moves changed files under memory/ into a stamped quarantine folder, seals them there and
 * restores what was sealed before. A first look without the lock keeps passes with nothing to do
 * cheap; a second look under the memory lock decides what really moves. Each file is then handled
 * on its own, so one failure need not stop the rest. The list of files waiting for the person is
 * rebuilt from the ledger's rows, with no separate record to keep in step.
 */
#include "desktop/pelorin_desktop/memory/set_aside.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/locks/engine_lock_file.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/path_taken.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/live_path.h"
#include "desktop/pelorin_desktop/walk/live_write.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/public/values/errors.h"

namespace desktop::memory {
namespace {

constexpr std::size_t STAMP_RANDOM_DIGITS = 6;

// Setup's own files that still hold exactly setup's bytes are no strays.
std::vector<ChangedFile> strays(std::vector<ChangedFile> changed, const QuarantineArgs& args) {
  if (args.own == nullptr) return changed;
  // Path and bytes must both match, so a file setup wrote that has changed since still counts as a
  // stray.
  std::erase_if(changed, [&](const ChangedFile& file) {
    const auto found = args.own->find(file.path);
    return found != args.own->end() && found->second == file.bytes;
  });
  return changed;
}

// A missing folder, a link in its place and a failed look all give false, and quarantine then
// moves nothing.
bool sealed_is_folder(Engine& engine) {
  try {
    const std::optional<seal::FileStatus> status = seal::look(engine.root() / SEALED);
    return status && !seal::is_link_status(*status) && status->type == seal::EntryType::directory;
  } catch (const std::system_error&) {
    return false;
  }
}

// The target folder is synced before the source folder, so that the new name is on disk before the
// loss of the old one is.
void move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (const int e = seal::move_entry(from, to); e != 0) {
    system_failure("could not move " + from.filename().string() + ": " +
                   seal::error_text(std::error_code(e, std::generic_category())));
  }
  seal::sync_folder_entries(to.parent_path());
  seal::sync_folder_entries(from.parent_path());
}

// Moves one stray file into quarantine/{stamp}/, seals it there as the watcher's, and puts
// its last sealed bytes back; the quarantine path, and the seal log's failure, if any.
std::string set_aside_one(Engine& engine, const std::string& rel, const std::string& stamp,
                          const std::set<std::string>& removed, std::optional<std::string>& log_failure) {
  const std::filesystem::path live = live_path(engine, rel);
  const std::string aside_rel = std::string(QUARANTINE_DIR) + stamp + "/" + rel;
  const std::filesystem::path aside = live_path(engine, aside_rel);
  // Checked before anything moves, so a refusal leaves the stray where it was.
  if (something_at(aside)) refuse(aside_rel + " is already there");
  std::optional<std::string> put_back;
  // Fetched before the move, so a failure here leaves the live file untouched. A path the person
  // removed gets nothing back, or the pass would undo that removal.
  if (!removed.contains(rel)) put_back = copy_bytes(engine, rel, ANY_SIZE);
  try {
    std::filesystem::create_directories(aside.parent_path());
  } catch (const std::system_error& e) {
    system_failure("could not make the folder for " + aside_rel + ": " + seal::error_text(e.code()));
  }
  move_file(live, aside);
  try {
    nlohmann::json extra = nlohmann::json::object();
    extra["set_aside_from"] = rel;
    extra["note"] = std::string(SET_ASIDE_NOTE) + " (" + rel + ")";
    SealAnswer answer = seal_now(engine, aside_rel, std::nullopt, std::string(BY_WATCHER), extra);
    // The caller shares one log_failure across its loop, so the first failure is kept and later
    // ones are dropped.
    if (!log_failure) log_failure = std::move(answer.log_failure);
  } catch (...) {
    // An unsealed file must not stay in quarantine, so it goes back, unless something new already
    // stands at the old path and would be overwritten. The rethrow keeps this path out of the
    // caller's results.
    if (!something_at(live)) move_file(aside, live);
    throw;
  }
  // The old path is not sealed again: its bytes now equal its sealed copy.
  if (put_back && !something_at(live)) write_live(live, *put_back);
  return aside_rel;
}

}  // namespace

std::string quarantine_stamp(TimePoint at) {
  // Characters 0 to 9 are the date and 11 to 18 the time, with the T between them skipped:
  // "07:08:09" becomes "070809". The random tail keeps two passes within one second apart.
  const std::string utc = utc_seconds_text(at);  // YYYY-MM-DDTHH:MM:SSZ
  std::string stamp;
  for (char c : utc.substr(0, 10)) {
    if (c != '-') stamp += c;
  }
  stamp += '-';
  for (char c : utc.substr(11, 8)) {
    if (c != ':') stamp += c;
  }
  return stamp + "-" + random_hex(STAMP_RANDOM_DIGITS);
}

Quarantined quarantine(Engine& engine, const QuarantineArgs& args) {
  std::vector<ChangedFile> first;
  // A list that was given but is empty still counts as a look: nothing is walked and the function
  // returns before taking the lock.
  if (args.looked != nullptr) {
    for (const ChangedFile& file : *args.looked) {
      if (file.path.starts_with(MEMORY_DIR)) first.push_back(file);
    }
    first = strays(std::move(first), args);
  } else {
    try {
      first = strays(
          changed_files(engine,
                        ChangeQuery{.under = MEMORY_DIR, .seen = args.seen, .quick = args.quick, .full = args.full})
              .changed,
          args);
    } catch (const Error& e) {
      // Only a system failure of this look is swallowed; other kinds of error go up to the caller.
      if (e.kind() != ErrorKind::system) throw;
      return {};
    }
  }
  if (first.empty()) return {};
  std::optional<MemoryLock> lock;
  try {
    lock.emplace(engine, QUARANTINE_WAIT);
  } catch (const EngineLockBusy&) {
    // A memory write may be between its live write and its row: the next pass looks again.
    return {};
  }
  // Looked at afresh because a memory write may have finished since the first look, and its file
  // is then no stray. The lock is held from here until the function returns, covering the moves
  // too.
  std::vector<ChangedFile> left = strays(changed_files(engine, ChangeQuery{.under = MEMORY_DIR}).changed, args);
  if (left.empty() || !sealed_is_folder(engine) || store_problem(engine)) return {};
  std::sort(left.begin(), left.end(), [](const ChangedFile& a, const ChangedFile& b) { return a.path < b.path; });
  // One stamp serves the whole pass, so its files share a quarantine folder and keep their
  // relative paths inside it.
  const std::string stamp = quarantine_stamp((args.clock ? *args.clock : system_clock()).now());
  const std::set<std::string> removed = removed_by_person(engine);
  Quarantined out;
  for (const ChangedFile& file : left) {
    try {
      out.paths.push_back(set_aside_one(engine, file.path, stamp, removed, out.log_failure));
    } catch (const Error& e) {
      // A timeout ends the pass, and files already moved stay in quarantine. Other errors of this
      // type skip just the one file.
      if (e.kind() == ErrorKind::timed_out) throw;
    } catch (const seal::Refused&) {
      // The store's own refusal: left where it is, like any other file that cannot go.
    }
  }
  return out;
}

std::vector<SetAsideFile> set_aside(Engine& engine) {
  // The map holds pointers into rows, so rows has to live as long as it is used. Its key order is
  // what sorts the result by path.
  std::map<std::string, const LedgerRow*, std::less<>> newest;
  const LedgerRows rows = sealed_rows(engine);
  if (rows) {
    for (const LedgerRow& row : *rows) {
      // A later row for the same path replaces the earlier one, so this relies on the rows running
      // from oldest to newest.
      if (row.readable() && row.path_starts_with(QUARANTINE_DIR))
        newest.insert_or_assign(std::string(*row.path()), &row);
    }
  }
  std::vector<SetAsideFile> waiting;
  for (const auto& [path, row] : newest) {
    // Once the newest row is the person's, the file has been dealt with and no longer waits.
    if (row->by() == BY_PERSON) continue;
    waiting.push_back({path, row->text("set_aside_from").value_or(std::string()), std::string(row->ts().value_or(""))});
  }
  if (!waiting.empty()) {
    const std::set<std::string> removed = removed_by_person(engine);
    std::erase_if(waiting, [&](const SetAsideFile& file) { return removed.contains(file.path); });
  }
  return waiting;
}

}  // namespace desktop::memory
