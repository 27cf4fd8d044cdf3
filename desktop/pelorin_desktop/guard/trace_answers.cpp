/*
 * Carries out a person's answers about the guard: accepting a tool's changes and repairing the
 * trace. accept_update compares afresh, refuses unless what the person saw still stands, then
 * amends the trusted record and seals it. repair_kind and repair_trace use the same tests,
 * trace_gone and writable_as_is, so the offer and the work agree. A repair depends on its order:
 * move broken files aside, take the lock, seal the moved trace, write the trace again, then reset
 * the trace_cleared marks if it was rebuilt.
 */
#include "desktop/pelorin_desktop/guard/trace_answers.h"

#include <algorithm>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_compare.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/guard/trace_history.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/existing_open.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/file_io.h"

namespace desktop::guard {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string answer_joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += sep;
    out += part;
  }
  return out;
}

std::string answer_reason(const std::exception& e) {
  const std::string what = e.what();
  return what.empty() ? std::string(typeid(e).name()) : what;
}

// Whether the path can be written as it is: nothing there, or a plain file (no link) that
// opens for reading and writing.
bool writable_as_is(const fs::path& path) {
  std::error_code ec;
  const auto look = look_at(path, ec);
  if (ec) return false;
  if (!look) return true;
  if (look->kind != EntryLook::Kind::plain) return false;
  try {
    // The open file is looked at again through its handle, as the path may have come to name
    // something else since the first look.
    const seal::UniqueFd fd = open_existing(path);
    const EntryLook opened = look_open(fd.get(), ec);
    return !ec && opened.kind == EntryLook::Kind::plain;
  } catch (...) {
    caught_expected();
    return false;
  }
}

// A look that fails counts as something there, so a place that cannot be examined is not taken for
// an empty one.
bool answer_anything_at(const fs::path& path) {
  std::error_code ec;
  const auto look = look_at(path, ec);
  return ec || look.has_value();
}

// "%Y%m%dT%H%M%S%fZ" in UTC.
std::string broken_stamp(TimePoint at) {
  // Colons cannot stand in a Windows file name, and this stamp ends up in one; "10:20:30.123456"
  // becomes "102030123456".
  std::string text = utc_micro_text(at);
  std::erase_if(text, [](char c) { return c == '-' || c == ':' || c == '.'; });
  return text;
}

// Writes the accepted hashes into the record, matched by path; entries whose path is not in shown
// stay as they are. It can refuse halfway, so the caller must pass a copy and seal it only after
// this returns, as accept_update does.
void amend(ManifestCache& cache, Json& record, const std::map<std::string, std::string>& shown) {
  const auto hash_for = [&](const Json& path) -> const std::string* {
    if (!path.is_string()) return nullptr;
    const auto found = shown.find(path.get<std::string>());
    return found == shown.end() ? nullptr : &found->second;
  };
  if (record.contains("programs") && record["programs"].is_array()) {
    for (Json& program : record["programs"]) {
      if (!program.is_object()) continue;
      if (const std::string* hash = hash_for(program.value("path", Json()))) program["sha256"] = *hash;
    }
  }
  if (record.contains("hook_programs") && record["hook_programs"].is_array()) {
    for (Json& entry : record["hook_programs"]) {
      if (!entry.is_object()) continue;
      const std::string* hash = hash_for(entry.value("path", Json()));
      if (!hash) continue;
      const std::string path = entry["path"].get<std::string>();
      const auto target_value = entry.find("manifest");
      if (target_value == entry.end() || !target_value->is_string()) {
        entry["sha256"] = *hash;
        continue;
      }
      const std::string target = target_value->get<std::string>();
      // Json keeps object members in a std::map, so adding "manifests" here does not move the
      // "hook_programs" array being looped over; with ordered_json, which keeps them in a vector,
      // entry could dangle.
      Json& manifests = record["manifests"];
      const Json recorded = manifests.is_object() && manifests.contains(target) ? manifests[target] : Json();
      if (shown_hash(recorded, target, path) == *hash) continue;
      // quick is left false, so the files are read again, and the next check refuses if the
      // program changed after the comparison that gave the accepted hash.
      const Json fresh(manifest(cache, fs::path(target)).to_json());
      if (shown_hash(fresh, target, path) != *hash) refuse(std::string(PROGRAM_AGAIN));
      if (!manifests.is_object()) manifests = Json::object();
      manifests[target] = fresh;
      if (const std::optional<std::string> now = program_sha(fs::path(path))) entry["sha256"] = *now;
    }
  }
  if (record.contains("files") && record["files"].is_array()) {
    for (Json& item : record["files"]) {
      if (!item.is_object()) continue;
      const std::string kind = item.value("kind", "");
      if (kind != "settings" && kind != "switches") continue;
      const std::string* hash = hash_for(item.value("path", Json()));
      if (!hash) continue;
      item["sha256"] = *hash == GONE_SHA ? Json(nullptr) : Json(*hash);
    }
  }
}

}  // namespace

RepairFailed::RepairFailed(const std::string& path, const std::string& why)
    : Error(ErrorKind::refused, "the guard's trace could not be repaired: " + path + " " + why +
                                    "; the fix has to happen outside the app, on that path") {}

// A tool with even one unseen finding that is no update is left out whole, and accept_update then
// refuses it. That takes a pass of its own, since the barring finding may come after the tool's
// updates. A tool whose findings are all seen is listed with an empty map, which is not the same
// as being absent.
std::map<std::string, std::map<std::string, std::string>> waiting(const std::vector<Finding>& findings) {
  std::map<std::string, std::map<std::string, std::string>> out;
  std::set<std::string> barred;
  for (const Finding& f : findings) {
    if (!f.update && !f.seen) barred.insert(f.tool);
  }
  for (const Finding& f : findings) {
    if (barred.contains(f.tool)) continue;
    auto& map = out[f.tool];
    if (f.update && !f.seen) map[f.file] = f.sha256;
  }
  return out;
}

Json accept_update(Engine& engine, const GuardSetting& setting, const std::string& tool_id, const Shown& shown) {
  const Comparison now = compare(engine, setting, Programs::full, true);
  if (!now.problems.empty()) refuse(answer_joined(now.problems, "; "));
  const auto lists = waiting(now.findings);
  const auto mine = lists.find(tool_id);
  if (mine == lists.end()) refuse(std::string(NOTHING_TO_APPROVE));
  // When hashes are given the whole maps must match, so a file added to or dropped from the list
  // since the person looked refuses just as a changed hash does.
  if (shown.hashes && *shown.hashes != mine->second) refuse(std::string(PROGRAM_AGAIN));
  // A missing, negative or ill-typed value means the trace was not shown; a length or hash that
  // differs from the present one means it has changed since.
  const std::optional<long long> length = whole_number(shown.trace_lines);
  if (!length || *length < 0 || !shown.trace_sha256.is_string()) refuse(std::string(TRACE_UNSEEN));
  const TraceSeen seen = trace_seen(engine);
  if (*length != seen.lines || shown.trace_sha256.get<std::string>() != seen.sha256) refuse(std::string(TRACE_AGAIN));
  std::optional<Json> record = trusted(engine, tool_id);
  if (!record) refuse(std::string(NOTHING_TO_APPROVE));
  amend(engine.kept().manifests.get(), *record, mine->second);
  // The mark does not go back: with 40 recorded and 25 seen it stays 40, with 52 seen it becomes
  // 52, and a missing one counts as 0.
  const std::optional<long long> mark = whole_number(record->value("trace_cleared", Json()));
  (*record)["trace_cleared"] = std::max(*length, mark.value_or(0));
  (*record)["recorded_at"] = utc_micro_text(setting.clock->now());
  const std::string name = record->value("name", tool_id);
  Json fields = version_fields(UPDATE_ACCEPTED, name, record->value("manifests", Json::object()));
  fields["approved"] = true;
  fields["note"] = "I Approve: a change to the guard";
  return seal_now(engine, guard_rel(tool_id), record_text(*record), "person", fields).row;
}

// True when trace_history_problem reports something, or when no sealed copy is left although a
// sealed record has cleared trace lines. An exception while reading gives false, so a rebuild,
// which starts from an empty trace, is not chosen because of a failed read.
bool trace_gone(Engine& engine) {
  LedgerRows rows;
  try {
    rows = sealed_rows(engine);
    if (trace_history_problem(engine, rows)) return true;
  } catch (...) {
    caught_expected();
    return false;
  }
  if (answer_anything_at(sealed_copy(engine, CHANGES))) return false;
  try {
    for (const SealedGuard& guard : sealed_guards(engine, rows).guards) {
      const std::optional<long long> mark = whole_number(guard.record().value("trace_cleared", Json()));
      if (mark && *mark > 0) return true;
    }
  } catch (...) {
    caught_expected();
    return false;
  }
  return false;
}

// Rebuild is asked first, so a trace that is gone and also unwritable is reported as a rebuild; no
// value means neither is needed.
std::optional<std::string> repair_kind(Engine& engine) {
  if (trace_gone(engine)) return std::string(REBUILD);
  if (!writable_as_is(engine.root() / std::string(CHANGES)) || !writable_as_is(engine.root() / std::string(TRACE_LOCK)))
    return std::string(REPAIR);
  return std::nullopt;
}

Repaired repair_trace(Engine& engine, const Clock& clock) {
  const TimePoint at = clock.now();
  // Settled once, before anything is moved or sealed, so that every later step acts on the same
  // answer.
  const bool gone = trace_gone(engine);
  const std::string stamp = broken_stamp(at);
  Repaired out;
  out.rebuilt = gone;
  bool trace_moved = false;
  // The trace has to come first in this list: sealing the moved trace below takes moved.front() as
  // its name.
  for (const std::string_view rel_view : {CHANGES, TRACE_LOCK}) {
    const std::string rel(rel_view);
    const fs::path path = engine.root() / rel;
    const bool is_trace = rel_view == CHANGES;
    // A writable file stays in place, except when the trace is gone: whatever lies at its path is
    // moved too, so the rebuilt trace starts without those lines.
    if (writable_as_is(path) && !(gone && is_trace && answer_anything_at(path))) continue;
    const std::string aside = rel + ".broken-" + stamp;
    std::error_code ec;
    seal::rename_entry(path, engine.root() / aside, ec);
    if (ec) throw RepairFailed(path.string(), "cannot be moved aside (" + ec.message() + ")");
    seal::sync_folder_entries(path.parent_path());
    out.moved.push_back(aside);
    if (is_trace) trace_moved = true;
  }
  // A rebuild goes on with nothing moved, since the live file may be missing as well.
  if (out.moved.empty() && !gone) refuse(std::string(NOTHING_TO_REPAIR));
  std::optional<TraceLock> lock;
  try {
    // Taken only now, once a broken lock file is out of the way; the optional declared outside the
    // try keeps the lock held until the function returns.
    lock.emplace(TraceLock::take(engine, TRACE_LOCK_WAIT));
  } catch (...) {
    const std::exception& e = caught_expected();
    throw RepairFailed((engine.root() / std::string(TRACE_LOCK)).string(),
                       "cannot be written or locked (" + answer_reason(e) + ")");
  }
  const std::string reason(gone ? REBUILT : REPAIRED);
  if (trace_moved) {
    const std::string& aside = out.moved.front();
    try {
      seal_now(engine, aside, std::nullopt, "person",
               {{std::string(FIELD), std::string(TRACE_REPAIRED)},
                {"reason", reason},
                {"moved_from", std::string(CHANGES)},
                {"note", "Repair the trace moved " + std::string(CHANGES) + " aside"}});
    } catch (...) {
      const std::exception& e = caught_expected();
      throw RepairFailed((engine.root() / aside).string(), "was moved aside and cannot be sealed where it lies (" +
                                                               answer_reason(e) +
                                                               "); move it out of the engine folder");
    }
  }
  const std::string copy = copy_bytes(engine, std::string(CHANGES), TEXT_FILE_MAX).value_or(std::string());
  std::string live;
  std::string why;
  if (read_plain(engine, engine.root() / std::string(CHANGES), TEXT_FILE_MAX, live, why) != PlainRead::read)
    live.clear();
  // After a move live would differ from a non-empty copy merely because the file is away, so
  // trace_moved rules that out; touched is for a file that stayed in place and differs from its
  // sealed copy.
  const bool touched = !trace_moved && live != copy;
  Json fields = {{std::string(FIELD), std::string(TRACE_REPAIRED)}, {"reason", reason}, {"moved", out.moved}};
  if (gone) {
    std::string note = "Repair the trace made the trace again, empty: its sealed copy was gone";
    if (!out.moved.empty()) note += "; moved " + answer_joined(out.moved, ", ") + " aside";
    fields["note"] = note;
  } else {
    fields["note"] = "Repair the trace moved " + answer_joined(out.moved, ", ") + " aside";
  }
  try {
    out.row = seal_trace(engine, gone ? std::string() : copy, touched, "person", fields);
  } catch (...) {
    const std::exception& e = caught_expected();
    throw RepairFailed((engine.root() / std::string(CHANGES)).string(), "cannot be written (" + answer_reason(e) + ")");
  }
  if (gone) {
    // The marks count lines of the lost trace; a mark of 40 kept beside an empty trace would stand
    // for lines that do not exist. The reset comes after the empty trace is sealed.
    for (const SealedGuard& guard : sealed_guards(engine).guards) {
      Json record = guard.record();
      const Json mark = record.value("trace_cleared", Json());
      // A record already at 0 needs no new seal; a missing mark is null, which does not equal 0,
      // so it is written as 0.
      if (mark == 0) continue;
      record["trace_cleared"] = 0;
      record["recorded_at"] = utc_micro_text(clock.now());
      const std::string name = record.value("name", std::string());
      Json version = version_fields(TRACE_REBUILT, name, record.value("manifests", Json::object()));
      version["reason"] = std::string(REBUILT);
      version["note"] = "Repair the trace: trace rebuilt; earlier clearances reset";
      try {
        seal_now(engine, guard.rel, record_text(record), "person", version);
      } catch (...) {
        const std::exception& e = caught_expected();
        throw RepairFailed((engine.root() / guard.rel).string(), "cannot be sealed (" + answer_reason(e) + ")");
      }
      out.reset.push_back(name);
    }
  }
  return out;
}

}  // namespace desktop::guard
