/*
 * Turns the findings of a guard comparison, and the walks that needed a second try, into lines of
 * the trace. note_changes compares first, then takes the trace lock, reads the sealed copy as its
 * base text and drops the findings already written there. What remains is appended line by line,
 * and seal_trace seals the whole grown text once for each line. The lock has to cover everything
 * from that reading to the last seal, because each seal replaces the trace with text built from
 * it.
 */
#include "desktop/pelorin_desktop/guard/guard_trace.h"

#include <algorithm>
#include <tuple>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::guard {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using TraceKey = std::tuple<std::string, std::string, std::string, std::string>;

std::string line_text(const Json& line) { return dump_json(line, SORTED_LINE) + "\n"; }

// A missing key or a value that is not a string gives empty text, so an odd line still yields a
// key instead of throwing.
std::string trace_text(const Json& line, const char* key) {
  const auto found = line.find(key);
  return found != line.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The live trace's bytes, empty when it is not a plain file.
std::string live_bytes(Engine& engine) {
  std::string bytes;
  std::string why;
  // Without a plain read the text is empty. A missing live trace therefore equals a missing sealed
  // copy, but differs from a copy that holds lines.
  if (read_plain(engine, engine.root() / std::string(CHANGES), TEXT_FILE_MAX, bytes, why) != PlainRead::read) return {};
  return bytes;
}

// Takes the names directly in the folder, each with the prefix before it, and does not enter
// sub-folders. A folder that is missing, is a link or cannot be opened adds nothing.
void list_files(const fs::path& folder, const std::string& prefix, std::set<std::string>& out) {
  std::error_code ec;
  const auto look = look_at(folder, ec);
  if (ec || !look || look->kind != EntryLook::Kind::folder) return;
  const OpenFolder open = OpenFolder::at(folder, ec);
  if (ec) return;
  for (const std::string& name : open.names(ec)) {
    const auto entry = open.look(name.c_str(), ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (entry && entry->kind != EntryLook::Kind::folder) out.insert(prefix + name);
  }
}

}  // namespace

// note_changes reads tool, file, what and guard_sha256 back to recognise a finding already traced.
// A key renamed here alone would get old findings traced again.
std::string change_line(const Finding& finding, const std::string& guard_sha256) {
  return line_text({{"file", finding.file},
                    {"guard_sha256", guard_sha256},
                    {"name", finding.name},
                    {"tool", finding.tool},
                    {"update", finding.update},
                    {"what", finding.what}});
}

// Has no tool or guard_sha256 key, which keeps walk lines out of the set of traced findings. The
// sentence under "what" is built a second time in note_changes for the row, so the two must change
// together.
std::string walk_line(const std::string& folder, const std::string& file, TimePoint at) {
  return line_text({{"at", utc_micro_text(at)},
                    {"file", file},
                    {"folder", folder},
                    {"kind", std::string(WALK_FIELD)},
                    {"what", file + " could not be read during a check"}});
}

Json seal_trace(Engine& engine, const std::string& bytes, bool touched, const std::string& by, const Json& fields) {
  const std::string rel(CHANGES);
  if (!touched) return seal_now(engine, rel, bytes, by, fields).row;
  // This path writes the copy and its row without seal_now, so the store is checked here first,
  // and a problem ends the call before the seal.
  if (const std::optional<std::string> problem = store_problem(engine)) {
    refuse(std::string(STORE_DOES_NOT_CHECK) + *problem);
  }
  SealArgs args;
  args.extra = fields;
  return seal_file(engine, rel, bytes, by, args).row;
}

std::vector<Json> note_changes(Engine& engine, const GuardSetting& setting, const NoteArgs& args) {
  // Compared before the lock is taken, so a long comparison does not keep another writer waiting.
  // A finding which that writer traces meanwhile is caught below, where the trace is read under
  // the lock.
  const Comparison found = compare(engine, setting, args.programs, false);
  const TraceLock lock = TraceLock::take(engine, args.wait);
  // Which folders this engine folder guards is asked of the ledger only when a walk waits to
  // be traced: with none waiting, no answer would take any.
  std::vector<UntracedWalk> walks;
  if (any_untraced(engine.kept().manifests.get()))
    walks = take_untraced(engine.kept().manifests.get(), guarded_folders(engine));
  std::vector<Json> rows;
  if (found.findings.empty() && walks.empty()) return rows;
  std::size_t walks_done = 0;
  try {
    // The new text grows from the sealed copy, not from the live file, so an edit made to the live
    // trace is not sealed in.
    const std::optional<std::string> copy = copy_bytes(engine, std::string(CHANGES), TEXT_FILE_MAX);
    std::string trace = copy.value_or(std::string());
    // Judged once, before the first seal, and used for each line of this run.
    const bool touched = live_bytes(engine) != trace;
    std::set<TraceKey> traced;
    for (const Json& line : trace_lines(trace)) {
      if (!line.contains("tool") || !line.contains("file") || !line.contains("what") ||
          !line.contains("guard_sha256")) {
        continue;
      }
      traced.emplace(trace_text(line, "tool"), trace_text(line, "file"), trace_text(line, "what"),
                     trace_text(line, "guard_sha256"));
    }
    // Moves on after a walk's row is sealed. If the second of three walks fails, walks_done is 1
    // and the second and third are put back.
    for (; walks_done < walks.size(); ++walks_done) {
      const UntracedWalk& walk = walks[walks_done];
      trace += walk_line(walk.target, walk.path, walk.at);
      const std::string what = walk.path + " could not be read during a check";
      rows.push_back(seal_trace(engine, trace, touched, args.writer,
                                {{std::string(FIELD), std::string(WALK_FIELD)},
                                 {"folder", walk.target},
                                 {"file", walk.path},
                                 {"differed", what},
                                 {"at", utc_micro_text(walk.at)}}));
    }
    std::map<std::string, std::string> guard_shas;
    for (const Finding& finding : found.findings) {
      auto sha = guard_shas.find(finding.tool);
      // The guard's copy is hashed once per tool, however many findings it has. Without a copy the
      // digest is empty text and still takes part in the key.
      if (sha == guard_shas.end()) {
        const std::optional<std::string> bytes = copy_bytes(engine, guard_rel(finding.tool), TEXT_FILE_MAX);
        sha = guard_shas.emplace(finding.tool, bytes ? sha256_text(*bytes) : std::string()).first;
      }
      // The insert fails when this finding is in the trace already or came up earlier in the run.
      // Because the guard copy's digest is part of the key, a new guard version lets the same
      // difference be traced again.
      if (!traced.emplace(finding.tool, finding.file, finding.what, sha->second).second) continue;
      trace += change_line(finding, sha->second);
      rows.push_back(seal_trace(engine, trace, touched, args.writer,
                                {{std::string(FIELD), std::string(CHANGED)},
                                 {"tool", finding.name},
                                 {"file", finding.file},
                                 {"differed", finding.what}}));
    }
  } catch (...) {
    // The walks left the shared list before the try, so those not written would be lost here. When
    // a finding fails instead, walks_done equals the size and nothing goes back.
    put_back_untraced(engine.kept().manifests.get(),
                      std::vector<UntracedWalk>(walks.begin() + static_cast<std::ptrdiff_t>(walks_done), walks.end()));
    throw;
  }
  return rows;
}

TraceSeen trace_seen(Engine& engine) {
  // Count and digest come from one reading, so they describe the same bytes.
  const std::optional<std::string> copy = copy_bytes(engine, std::string(CHANGES), TEXT_FILE_MAX);
  const std::string bytes = copy.value_or(std::string());
  return {static_cast<long long>(trace_lines(bytes).size()), sha256_text(bytes)};
}

std::set<std::string> held(Engine& engine) {
  std::set<std::string> out;
  std::error_code ec;
  const auto look = look_following(engine.root(), ec);
  if (ec || !look || look->kind != EntryLook::Kind::folder) return out;
  // Held even before the trace exists.
  out.insert(std::string(CHANGES));
  const std::string prefix = std::string(GUARDS) + "/";
  list_files(engine.root() / std::string(GUARDS), prefix, out);
  list_files(sealed_copy(engine, GUARDS), prefix, out);
  LedgerRows rows;
  try {
    rows = sealed_rows(engine);
  } catch (...) {
    caught_expected();
    // A ledger that cannot be read adds no rows' paths; the files found are held all the same.
  }
  // Row paths add guard files that were sealed once but are no longer on disk.
  if (rows) {
    for (const LedgerRow& row : *rows) {
      if (row.path_starts_with(prefix)) out.emplace(*row.path());
    }
  }
  return out;
}

}  // namespace desktop::guard
