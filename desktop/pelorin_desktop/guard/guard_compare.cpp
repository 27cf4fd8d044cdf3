/*
 * Compares the files, settings and programs recorded in sealed guards with what is there now. A
 * difference becomes a finding; a record that cannot be relied on, or lacks a part, becomes a
 * problem sentence. compare() reads the ledger rows and sealed guards once and hands each guard to
 * compare_guard, which checks the live guard file and the manifests first, because the later steps
 * rest on the record. Trace lines join the findings last, for guards that went through those
 * steps. Manifest checks and program passes use caches kept on the engine.
 */
#include "desktop/pelorin_desktop/guard/guard_compare.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/agent_tools/settings_problems.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_caches.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/guard/trace_history.h"
#include "desktop/pelorin_desktop/history/light_lines.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"

namespace desktop::guard {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One difference before it becomes a finding.
struct Difference {
  std::string file;
  std::string what;
  bool update = false;
  std::string sha256{};
};

// A missing key, a value that is not text and an object that is none all give empty text, so a
// damaged record leads to a mismatch further on instead of a JSON type error.
std::string compare_text(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A file read as Connect reads it: its bytes (none: not there), or why it cannot be.
struct OutsideRead {
  bool failed = false;
  std::optional<std::string> bytes;
  std::string why;
};

// A failure that is expected comes back as a value, so one unreadable file becomes one sentence
// and the look goes on to the next file.
OutsideRead read_file(const std::string& path) {
  try {
    return {false, connect::read_outside(fs::path(path)), ""};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {true, std::nullopt, e.what()};
  }
}

// Gives the sentences for one recorded file, and none when its parts agree. The cases go from
// coarse to fine: unreadable, not there, then the block or the settings inside. The caller
// compares the whole file's digest only after an empty answer.
std::vector<std::string> file_differences(Engine& engine, const Json& item, const OutsideRead& read) {
  const std::string path = compare_text(item, "path");
  const std::string kind = compare_text(item, "kind");
  if (read.failed) return {path + " cannot be read (" + read.why + ")"};
  if (!read.bytes) {
    // A switches file may rightly be absent. Its absence counts only for what was recorded in it:
    // with no switches but an env PATH recorded, the answer is that PATH was taken out.
    if (kind == "switches") {
      const Json recorded = item.value("switches", Json::object());
      if (recorded.is_object() && !recorded.empty()) return {"the hook settings in " + path + " were changed"};
      return env_changes(path, env_recorded(item), std::nullopt);
    }
    return {path + std::string(connect::FILE_GONE)};
  }
  if (kind == "instructions") {
    const std::string text = replace_undecodable(*read.bytes);
    std::optional<connect::BlockSpan> span;
    try {
      span = connect::find_block(text);
    } catch (const Error&) {
      return {"the Pelorin block markers in " + path + " are broken or doubled"};
    }
    if (!span) return {std::string(connect::BLOCK_GONE) + path};
    // Only the block found by find_block is compared, so the person may edit the rest of an
    // instructions file without a finding.
    if (text.substr(span->begin, span->end - span->begin) != compare_text(item, "block")) {
      return {"the Pelorin block in " + path + " was edited"};
    }
    return {};
  }
  const SettingsRead settings = read_settings(read.bytes);
  // Settings that cannot be read leave nothing to compare inside, so this sentence stands alone
  // for the file.
  if (!settings.value) {
    return {path + ": the agent tool would refuse this settings file, since " + settings.why +
            ", so its hooks would not run"};
  }
  std::vector<std::string> out;
  const Json recorded_switches = item.value("switches", Json::object());
  // Compared in canonical form, and against an empty object when the record has no switches, so
  // switches that appear later are told too.
  if (canonical(recorded_switches) != canonical(switches_of(*settings.value))) {
    out.push_back("the hook settings in " + path + " were changed");
  }
  for (std::string& sentence : env_changes(path, env_recorded(item), env_block(*settings.value))) {
    out.push_back(std::move(sentence));
  }
  if (kind == "settings") {
    for (const Json& hook : item.value("hooks", Json::array())) {
      const std::string event = compare_text(hook, "event");
      // The entry is looked up by event and command and then compared whole: no entry reads as the
      // hook gone, a differing one as edited.
      const Json* entry = hook_entry_holding(*settings.value, event, compare_text(hook, "command"));
      if (!entry) {
        out.push_back(std::string(connect::HOOK_GONE_START) + event + std::string(connect::HOOK_GONE_END) + path);
      } else if (canonical(*entry) != canonical(hook.value("entry", Json()))) {
        out.push_back("the Pelorin " + event + " hook in " + path + " was edited");
      }
    }
  }
  (void)engine;
  return out;
}

// A manifest kept under the program's own path covers that one file; under another path it covers
// a folder. "/opt/tool" for the program "/opt/tool/bin/run" is a folder target. Except on
// System::other, paths that differ only in letter case count as the same.
bool is_folder_target(const std::string& target, const std::string& path, System system) {
  if (system == System::other) return target != path;
  return casefold(target) != casefold(path);
}

// Rows that are not a name, a whole number and a text are left out without a word. A caller that
// must know compares the counts: three rows of which one is malformed give two entries, and
// manifest_holds then says no.
std::vector<ManifestEntry> entries_of(const Json& manifest) {
  std::vector<ManifestEntry> entries;
  const auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return entries;
  for (const Json& file : *files) {
    if (!file.is_array() || file.size() != 3 || !file[0].is_string() || !whole_number(file[1]) ||
        !file[2].is_string()) {
      continue;
    }
    entries.push_back({file[0].get<std::string>(), *whole_number(file[1]), file[2].get<std::string>()});
  }
  return entries;
}

// Checks the shape only: a digest that is text and rows that all parse. Whether the digest fits
// the rows is worked out in manifests_hold.
bool manifest_holds(const Json& manifest) {
  if (!manifest.is_object() || !manifest.contains("digest") || !manifest["digest"].is_string()) return false;
  const auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return false;
  return entries_of(manifest).size() == files->size();
}

// The difference of one hook program entry, or none.
std::optional<Difference> program_difference(ManifestCache& cache, const Json& record, const Json& entry,
                                             const GuardSetting& setting, bool quick) {
  const std::string word = compare_text(entry, "word");
  const std::string path = compare_text(entry, "path");
  const std::string start = "the program the Pelorin hooks run, ";
  const Json search_value = entry.value("search", Json());
  const std::optional<std::string> search =
      search_value.is_string() ? std::optional<std::string>(search_value.get<std::string>()) : std::nullopt;
  std::optional<fs::path> found;
  try {
    // The word is resolved before any file is read, because a program that comes earlier on the
    // search path would run in place of the recorded one even while that file is unchanged.
    found = resolve(word, search, setting.search);
  } catch (...) {
    const std::exception& e = caught_expected();
    return Difference{path, start + word + ", cannot be found (" + e.what() + ")"};
  }
  if (!found) return Difference{path, start + word + ", is not found any more"};
  // With "/usr/bin/run" recorded and "/home/bin/run" found first, this names both. The difference
  // is not marked as an update, so an approval cannot clear it; the person has to take the other
  // program away.
  if (found->string() != path) {
    return Difference{path, start + word + ", is now " + found->string() + " instead of " + path +
                                ": another program by that name comes first on the search path; take it away"};
  }
  if (entry.contains("manifest")) {
    const std::string target = entry["manifest"].is_string() ? entry["manifest"].get<std::string>() : std::string();
    const Json manifests = record.value("manifests", Json::object());
    const Json recorded = manifests.is_object() && manifests.contains(target) ? manifests[target] : Json();
    // An entry that names a manifest needs a usable one. It does not fall back to the single-file
    // digest further down.
    if (target.empty() || !manifest_holds(recorded))
      return Difference{path, start + path + ", has no manifest recorded"};
    std::shared_ptr<const Manifest> now;
    try {
      now = manifest_pass(cache, fs::path(target), quick, ManifestRun{}).manifest;
    } catch (...) {
      const std::exception& e = caught_expected();
      return Difference{path, start + path + ", cannot be read (" + e.what() + ")"};
    }
    // Equal digests end the check without comparing the files one by one; the entries are needed
    // only to name the first that differs.
    if (now->digest == recorded["digest"].get<std::string>()) return std::nullopt;
    if (is_folder_target(target, path, setting.search.system)) {
      return Difference{path,
                        first_difference(entries_of(recorded), now->files) + " (in " + target +
                            ", the folder of the program the Pelorin hooks run)",
                        true, now->digest};
    }
    // For a single file the person is shown the file's own digest, not that of the manifest around
    // it.
    return Difference{path, start + path + ", was changed", true, shown_hash(Json(now->to_json()), target, path)};
  }
  std::error_code ec;
  const auto look = look_at(fs::path(path), ec);
  // Gone is said only when the look itself worked, and anything but a plain file counts as gone. A
  // look that failed falls through to the sentence with the system's reason.
  if (!ec && (!look || look->kind != EntryLook::Kind::plain)) return Difference{path, start + path + ", is gone"};
  const std::optional<std::string> sha = program_sha(fs::path(path));
  if (ec || !sha) {
    return Difference{
        path, start + path + ", cannot be read (" + (ec ? ec.message() : std::string("it cannot be opened")) + ")"};
  }
  // A change of content is an update and carries the digest found now, which is what an approval
  // must match.
  if (*sha != compare_text(entry, "sha256")) return Difference{path, start + path + ", was changed", true, *sha};
  return std::nullopt;
}

// These programs are recorded by path, so no search path is involved. The file goes through the
// same manifest pass and cache as the hook programs, and its digest is the third item of the
// single file's entry.
std::optional<Difference> own_program_difference(ManifestCache& cache, const Json& program, const std::string& name,
                                                 bool quick) {
  const std::string path = compare_text(program, "path");
  std::error_code ec;
  const auto look = look_at(fs::path(path), ec);
  if (!ec && (!look || look->kind != EntryLook::Kind::plain))
    return Difference{path, "its program file " + path + " is gone"};
  std::string sha;
  try {
    const auto pass = manifest_pass(cache, fs::path(path), quick, ManifestRun{});
    // The look above may have found the file and the pass no longer, so an empty list is told as
    // gone too; front() below needs at least one entry.
    if (pass.manifest->files.empty()) return Difference{path, "its program file " + path + " is gone"};
    sha = pass.manifest->files.front().third;
  } catch (...) {
    const std::exception& e = caught_expected();
    return Difference{path, "its program file " + path + " cannot be read (" + e.what() + ")"};
  }
  if (sha == compare_text(program, "sha256")) return std::nullopt;
  return Difference{path, fill(UPDATED, {{"path", path}, {"name", name}}), true, sha};
}

// Whether the live guard file is a plain file holding its sealed copy's bytes.
bool live_matches(Engine& engine, const std::string& rel) {
  // A missing sealed copy, a live file that cannot be read and differing bytes all give false, and
  // the caller has one sentence for them.
  const std::optional<std::string> copy = copy_bytes(engine, rel, TEXT_FILE_MAX);
  if (!copy) return false;
  std::string bytes;
  std::string why;
  if (read_plain(engine, engine.root() / rel, TEXT_FILE_MAX, bytes, why) != PlainRead::read) return false;
  return bytes == *copy;
}

// Works out each manifest's digest again from its entries, then the digest over all of them
// against the one in the row. One malformed row is enough to fail the record, since the entry
// count no longer matches.
bool manifests_hold(const Json& record, const Json& row) {
  const Json manifests = record.value("manifests", Json::object());
  if (!manifests.is_object()) return false;
  for (const auto& [target, manifest] : manifests.items()) {
    if (!manifest.is_object() || !manifest.contains("digest") || !manifest["digest"].is_string()) return false;
    const auto files = manifest.find("files");
    if (files == manifest.end() || !files->is_array()) return false;
    const std::vector<ManifestEntry> entries = entries_of(manifest);
    if (entries.size() != files->size() || manifest_digest(entries) != manifest["digest"].get<std::string>()) {
      return false;
    }
  }
  const auto sealed = row.find("manifest_sha256");
  if (sealed != row.end()) {
    // Json keeps its keys sorted, so the targets reach combined() in name order whatever order
    // they were written in.
    if (!sealed->is_string() || combined(nlohmann::ordered_json(manifests)).digest != sealed->get<std::string>()) {
      return false;
    }
  }
  return true;
}

// Answers from the engine's cache while both the parsed record and the row's digest are the same.
// Records are matched by pointer, which works because the cache holds its own share: the old
// record stays alive, and a new one cannot turn up at its address.
bool manifests_hold_once(Engine& engine, const SealedGuard& guard, const std::string& key) {
  CheckedManifestsByPath& checked = engine.kept().checked_manifests.get();
  const auto sealed_value = guard.row.find("manifest_sha256");
  // The bare dash marks a row without the digest. It cannot be mistaken for a real value, as
  // dump() puts text in quotes.
  const std::string sealed = sealed_value == guard.row.end() ? std::string("-") : sealed_value->dump();
  {
    const std::lock_guard<std::mutex> held(checked.lock);
    const auto found = checked.by_path.find(key);
    if (found != checked.by_path.end() && found->second.record == guard.shared && found->second.sealed == sealed) {
      return found->second.holds;
    }
  }
  // Worked out without the lock, so a large manifest does not hold up other threads. Two threads
  // may both do the work for one record; they reach the same answer, and the later one is stored.
  const bool holds = manifests_hold(guard.record(), guard.row);
  const std::lock_guard<std::mutex> held(checked.lock);
  checked.by_path[key] = {guard.shared, sealed, holds};
  return holds;
}

// What one guard's look gathers. The live findings also tell compare() which trace lines would
// only repeat them.
struct GuardLook {
  std::vector<Finding> live;
  std::vector<std::string> problems;
};

// Whether the guard went through every step (its trace lines are then read too).
bool compare_guard(Engine& engine, const SealedGuard& guard, const GuardSetting& setting, Programs programs,
                   GuardLook& out) {
  const Json& record = guard.record();
  const std::string tool = compare_text(record, "tool");
  const std::string name = compare_text(record, "name");
  const auto add = [&](const Difference& d) {
    out.live.push_back(Finding{tool, name, d.file, d.what, d.update, false, d.sha256});
  };
  const auto part = [&](std::string_view sentence, const std::string& what) {
    out.problems.push_back(fill(sentence, {{"name", name}, {"what", what}}));
  };
  if (!live_matches(engine, guard.rel)) {
    out.problems.push_back(fill(MISSING, {{"name", name}, {"rel", guard.rel}}));
    return false;
  }
  // A guard whose tool is not connected gives neither finding nor problem, and the false keeps its
  // trace lines out as well.
  if (record.value("connected", Json()) != true) return false;
  // This must pass before the program checks below, which take the recorded manifests as their
  // measure.
  if (!manifests_hold_once(engine, guard, (engine.root() / guard.rel).string())) {
    out.problems.push_back(std::string(RECORD_START) + guard.rel +
                           " does not match the program manifest its row sealed");
    return false;
  }
  const Json files = record.value("files", Json::array());
  bool has_settings = false;
  std::set<std::string> held;
  for (const Json& item : files) {
    const std::string path = compare_text(item, "path");
    const std::string kind = compare_text(item, "kind");
    held.insert(path);
    if (kind == "settings") has_settings = true;
    const OutsideRead read = read_file(path);
    const std::vector<std::string> differences = file_differences(engine, item, read);
    for (const std::string& what : differences) add({path, what});
    // The whole-file digest is for settings and switches files; an instructions file is done once
    // its block is compared.
    if (kind != "settings" && kind != "switches") continue;
    if (!item.is_object() || !item.contains("sha256")) {
      part(NOT_RECORDED_PART, fill(OUTSIDE_NOT_RECORDED, {{"path", path}}));
      continue;
    }
    // A part already told as changed also changes the digest, so going on would tell one edit
    // twice, the second time as something an approval may clear.
    if (!differences.empty() || read.failed) continue;
    const std::optional<std::string> now = file_sha(read.bytes);
    const Json recorded = item["sha256"];
    // A recorded null means the file was not there when recorded. Null with still no file is the
    // same; null with a file now is a difference.
    const bool same = now ? recorded == *now : recorded.is_null();
    if (same) continue;
    if (now) {
      add({path, fill(OUTSIDE_HOOKS, {{"path", path}}), true, *now});
    } else {
      // There is no content to digest, so this fixed word stands in its place and an approval of
      // the absence has something to match.
      add({path, fill(OUTSIDE_GONE, {{"path", path}}), true, std::string(GONE_SHA)});
    }
  }
  if (has_settings) {
    for (const fs::path& project : connect::project_settings(engine, setting.home)) {
      const std::string path = project.string();
      // A project file the record holds was compared above with its recorded state; only the
      // others are held to the general rule here.
      if (held.contains(path)) continue;
      const OutsideRead read = read_file(path);
      if (read.failed) {
        add({path, path + " cannot be read, so its hook settings cannot be checked (" + read.why + ")"});
        continue;
      }
      const SettingsRead settings = read_settings(read.bytes);
      if (!settings.value) {
        add({path, path + " cannot be read, so its hook settings cannot be checked (" + settings.why + ")"});
        continue;
      }
      if (!connect::turned_off(connect::switches(nlohmann::ordered_json(*settings.value))).empty()) {
        add({path, "the hook settings in " + path + " were changed"});
      }
      // These files have no recorded env block, so the comparison starts from none and each key
      // set in one is told as added.
      for (const std::string& what : env_changes(path, std::nullopt, env_block(*settings.value))) add({path, what});
    }
  }
  const auto user = record.find("user_env");
  if (user != record.end() && user->is_object()) {
    try {
      // A record with this object is compared as a Windows one whatever system runs the check; the
      // values come through the registry read in the settings, which a test can replace.
      const std::optional<Json> now = guard::user_env(System::windows, setting.registry);
      for (const std::string& what : user_env_changes(*user, now.value_or(Json::object()))) {
        add({std::string(USER_ENV), what});
      }
    } catch (...) {
      const std::exception& e = caught_expected();
      add({std::string(USER_ENV),
           "the user environment in HKCU\\Environment cannot be read (" + std::string(e.what()) + ")"});
    }
  }
  // Leaving here still counts as having gone through the guard, so its trace lines are read even
  // when programs are not looked at.
  if (programs == Programs::none) return true;
  const bool quick = programs == Programs::quick;
  const auto hook_programs = record.find("hook_programs");
  if (has_settings && (hook_programs == record.end() || !hook_programs->is_array())) {
    part(NOT_RECORDED_PART, "the program the Pelorin hooks run");
  }
  const std::vector<std::string> words = program_words(record);
  std::set<const Json*> unrecorded;
  bool moved = false;
  if (hook_programs != record.end() && hook_programs->is_array()) {
    for (const Json& entry : *hook_programs) {
      // Gathers the entries that are still among the record's program words but have no manifest.
      // One sentence then speaks for all of them, so this pass has to end before the differences
      // are added.
      if (!entry.is_object() || entry.contains("manifest")) continue;
      const std::string word = compare_text(entry, "word");
      if (std::find(words.begin(), words.end(), word) == words.end()) continue;
      unrecorded.insert(&entry);
      const Json search_value = entry.value("search", Json());
      try {
        const auto found =
            resolve(word, search_value.is_string() ? std::optional(search_value.get<std::string>()) : std::nullopt,
                    setting.search);
        // An entry that no longer resolves to its recorded path, or fails to resolve, selects the
        // other sentence for the whole group.
        if (!found || found->string() != compare_text(entry, "path")) moved = true;
      } catch (...) {
        caught_expected();
        moved = true;
      }
    }
    if (!unrecorded.empty()) {
      part(moved ? NOT_RECORDED_STUCK : NOT_RECORDED_PART, "the folder of the program the Pelorin hooks run");
    }
    for (const Json& entry : *hook_programs) {
      if (!entry.is_object()) continue;
      const std::optional<Difference> d =
          program_difference(engine.kept().manifests.get(), record, entry, setting, quick);
      // A changed file of such an entry is left out, as the sentence above already stands for it.
      // A program that is gone, or that another one hides, is still added because it is not an
      // update.
      if (!d || (d->update && unrecorded.contains(&entry))) continue;
      add(*d);
    }
  }
  for (const Json& program : record.value("programs", Json::array())) {
    if (const auto d = own_program_difference(engine.kept().manifests.get(), program, name, quick)) add(*d);
  }
  return true;
}

}  // namespace

std::string fill(std::string_view sentence, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out(sentence);
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + std::string(key) + "}";
    // The search goes on behind the inserted value, so a value that holds its own mark, such as
    // "{name}" for name, cannot make the loop run for ever.
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + value.size())) {
      out.replace(at, mark.size(), value);
    }
  }
  return out;
}

std::string shown_hash(const Json& manifest, const std::string& target, const std::string& path) {
  const std::string digest = compare_text(manifest, "digest");
  if (is_folder_target(target, path, this_system())) return digest;
  const std::vector<ManifestEntry> entries = entries_of(manifest);
  // A manifest without usable entries has no file digest to show, so its own digest is given.
  return entries.empty() ? digest : entries.front().third;
}

std::vector<Json> trace_lines(std::string_view bytes) {
  const std::string text = replace_undecodable(bytes);
  std::vector<Json> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Json line = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                            text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    // A broken or blank line keeps its place as an empty object, because trace_cleared counts
    // lines and a dropped one would shift those after it. "a\n\nb\n" gives three lines: the last
    // newline adds none.
    lines.push_back(line.is_object() ? std::move(line) : Json::object());
    start = end + 1;
  }
  return lines;
}

Comparison compare(Engine& engine, const GuardSetting& setting, Programs programs, bool seen) {
  Comparison out;
  const LedgerRows rows = sealed_rows(engine);
  SealedGuards sealed = sealed_guards(engine, rows);
  out.problems = sealed.problems;
  std::vector<Json> lines;
  if (seen) {
    // The lines come from the trace's sealed copy. Without a copy the list stays empty, and then
    // only a mark of 0 fits.
    if (const std::optional<std::string> bytes = copy_bytes(engine, std::string(CHANGES), TEXT_FILE_MAX))
      lines = trace_lines(*bytes);
    if (const auto problem = trace_history_problem(engine, rows)) out.problems.push_back(*problem);
  }
  for (const SealedGuard& guard : sealed.guards) {
    GuardLook look;
    const bool finished = compare_guard(engine, guard, setting, programs, look);
    // Copied, not moved, since the trace step below still compares with the live findings.
    for (Finding& f : look.live) out.findings.push_back(f);
    if (seen && finished) {
      const std::optional<long long> mark = whole_number(guard.record().value("trace_cleared", Json()));
      // The mark is the number of lines already cleared. It may equal the line count, which leaves
      // nothing to show; beyond that, record and trace do not belong together. With five lines and
      // a mark of 3, the lines at index 3 and 4 are read.
      if (!mark || *mark < 0 || *mark > static_cast<long long>(lines.size())) {
        look.problems.push_back(std::string(RECORD_START) + guard.rel + " does not match the guard's trace");
      } else {
        const std::string tool = compare_text(guard.record(), "tool");
        std::set<std::pair<std::string, std::string>> shown;
        // Starting from the live findings keeps a change that still stands from showing twice, and
        // the emplace below also drops a trace line that repeats an earlier one.
        for (const Finding& f : look.live) shown.emplace(f.file, f.what);
        for (std::size_t i = static_cast<std::size_t>(*mark); i < lines.size(); ++i) {
          const Json& line = lines[i];
          if (compare_text(line, "tool") != tool || !line.contains("file") || !line.contains("what")) continue;
          const std::string file = compare_text(line, "file");
          const std::string what = compare_text(line, "what");
          if (!shown.emplace(file, what).second) continue;
          // What is left is a change whose sentence the live look did not give, so it is marked
          // seen and carries no digest. A line without an update value of true counts as one an
          // approval may not clear.
          out.findings.push_back(Finding{tool, compare_text(guard.record(), "name"), file, what,
                                         line.value("update", Json()) == true, true, ""});
        }
      }
    }
    for (std::string& p : look.problems) out.problems.push_back(std::move(p));
  }
  return out;
}

}  // namespace desktop::guard
