/*
 * Decides which sealed guard records count as the person's own, and seals new ones. A reading
 * starts at the newest ledger row on a guard path, passes trusted_row and ends in read_copy, which
 * parses the sealed copy; sealed_guards does this for the whole folder and trusted for one tool.
 * record takes a fresh reading, carries over what must survive from earlier versions and seals the
 * result, while forget seals a short closing version in its place. Parsed records are shared
 * through a cache in the engine's kept state, under that cache's own lock.
 */
#include "desktop/pelorin_desktop/guard/guard_versions.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/guard/guard_caches.h"
#include "desktop/pelorin_desktop/guard/guard_json.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::guard {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The sealed copy read as a guard record, or the reason it cannot be.
struct CopyRead {
  // Null when the copy cannot be used; why then gives the reason, and is empty otherwise.
  std::shared_ptr<const Json> record;
  std::string why;
};

CopyRead read_copy(Engine& engine, const std::string& rel) {
  std::error_code ec;
  const fs::path path = sealed_copy(engine, rel);
  const auto look = look_at(path, ec);
  if (!ec && look && look->kind == EntryLook::Kind::link) return {nullptr, "it is a link"};
  std::optional<std::string> bytes = copy_bytes(engine, rel, TEXT_FILE_MAX);
  if (!bytes) return {nullptr, "it is not in the expected form"};
  const std::string key = path.string();
  ParsedCopies& parsed = engine.kept().parsed_copies.get();
  {
    // The copy is read from disk even on a hit; the cache saves the parsing alone. Comparing the
    // whole bytes, rather than a time or a size, means a changed copy cannot be answered with its
    // old record. The lock is let go before parsing, so two threads may parse the same bytes, and
    // the later one stores an equal record.
    const std::lock_guard<std::mutex> held(parsed.lock);
    const auto found = parsed.by_path.find(key);
    if (found != parsed.by_path.end() && found->second.bytes == *bytes) return {found->second.record, ""};
  }
  Json value;
  try {
    value = strict_json(*bytes);
  } catch (const Error& e) {
    return {nullptr, e.what()};
  }
  // The JSON library finds 1.0 equal to 1, so the whole-number test is asked as well. It comes
  // last because value["v"] would insert a null if the key were missing. A copy turned down here
  // is not cached.
  if (!value.is_object() || value.value("v", Json()) != 1 || !whole_number(value["v"])) {
    return {nullptr, "it is not in the expected form"};
  }
  auto record = std::make_shared<const Json>(std::move(value));
  const std::lock_guard<std::mutex> held(parsed.lock);
  parsed.by_path[key] = {std::move(*bytes), record};
  return {record, ""};
}

// An entry with the same word and the same search wins; otherwise the first entry with the word
// answers. With entries (w, A) and (w, B), asking for (w, B) gives the second and (w, C) the
// first. The pointer leads into entries, which must outlive it, and is null when the word is not
// there.
const Json* keep_entry_for(const Json& entries, const std::string& word, const Json& search) {
  const Json* first = nullptr;
  for (const Json& entry : entries) {
    if (!entry.is_object() || entry.value("word", Json()) != word) continue;
    if (entry.value("search", Json()) == search) return &entry;
    if (!first) first = &entry;
  }
  return first;
}

// Keep's recorded programs laid over the new reading: what was recorded is never replaced by
// what is on disk now. Fills the row's notes on first manifests.
void lay_over(Json& fresh, const Json& keep, Json& extra) {
  // Own program files: keep's, then each new one keep lacks.
  Json programs = keep.value("programs", Json::array());
  if (!programs.is_array()) programs = Json::array();
  // The path alone decides whether a program is known. One that keep has stays as recorded, even
  // when the fresh entry differs in other fields.
  for (const Json& program : fresh.value("programs", Json::array())) {
    const bool had = std::any_of(programs.begin(), programs.end(), [&](const Json& p) {
      return p.is_object() && p.value("path", Json()) == program.value("path", Json());
    });
    if (!had) programs.push_back(program);
  }
  fresh["programs"] = programs;

  Json kept = keep.value("hook_programs", Json::array());
  if (!kept.is_array()) kept = Json::array();
  const Json fresh_entries = fresh.value("hook_programs", Json::array());
  for (const Json& entry : fresh_entries) {
    const std::string word = entry.value("word", "");
    const Json* old = keep_entry_for(kept, word, entry.value("search", Json()));
    if (!old) continue;
    const std::string before = old->value("path", "");
    const std::string now = entry.value("path", "");
    // A word that keep already has must still lead to the same program. This runs before the
    // entries are merged and before record seals, so a refusal leaves the earlier version
    // standing.
    if (!same_path(before, now)) {
      refuse("the program the Pelorin hooks run, " + word + ", would now be " + now + " instead of " + before +
             "; take the other program away, then press Connect again");
    }
  }
  const std::vector<std::string> words = program_words(fresh);
  std::map<std::string, std::pair<std::string, std::string>> noted;
  bool first_manifest = false;
  for (Json& old : kept) {
    // An entry that already has a manifest is settled; the loop fills in those recorded without
    // one.
    if (!old.is_object() || old.contains("manifest")) continue;
    for (const Json& entry : fresh_entries) {
      if (entry.value("word", Json()) != old.value("word", Json()) ||
          entry.value("path", Json()) != old.value("path", Json())) {
        continue;
      }
      const std::string word = old.value("word", "");
      // Words named by program_words take the fresh manifest and digest, and the change of digest
      // is noted for the row. For other words the manifest is added when the digest is unchanged;
      // if it differs, the old entry stays as it was, without a manifest.
      if (std::find(words.begin(), words.end(), word) != words.end()) {
        const std::string path = old.value("path", "");
        noted[path] = {old.value("sha256", ""), entry.value("sha256", "")};
        old["manifest"] = entry["manifest"];
        old["sha256"] = entry["sha256"];
        first_manifest = true;
      } else if (entry.value("sha256", Json()) == old.value("sha256", Json())) {
        old["manifest"] = entry["manifest"];
        first_manifest = true;
      }
      break;
    }
  }
  Json manifests = fresh.value("manifests", Json::object());
  const Json keep_manifests = keep.value("manifests", Json::object());
  if (keep_manifests.is_object()) {
    for (const auto& [target, value] : keep_manifests.items()) {
      // Keep's manifest wins, but just for targets the fresh reading has too. With A and B fresh
      // and A and C in keep, the result is keep's A and the fresh B.
      if (manifests.contains(target)) manifests[target] = value;
    }
  }
  Json entries = kept;
  for (const Json& entry : fresh_entries) {
    // Here word and search must both match, so a known word with a new search gets an entry of its
    // own beside the recorded one.
    const bool had = std::any_of(kept.begin(), kept.end(), [&](const Json& k) {
      return k.is_object() && k.value("word", Json()) == entry.value("word", Json()) &&
             k.value("search", Json()) == entry.value("search", Json());
    });
    if (!had) entries.push_back(entry);
  }
  // Manifests that no entry points at are dropped from the record.
  Json named = Json::object();
  for (const Json& entry : entries) {
    if (!entry.is_object() || !entry.contains("manifest") || !entry["manifest"].is_string()) continue;
    const std::string target = entry["manifest"].get<std::string>();
    if (manifests.contains(target)) named[target] = manifests[target];
  }
  fresh["hook_programs"] = entries;
  fresh["manifests"] = named;
  if (first_manifest) extra["reason"] = "manifest recorded on Connect";
  // One noted program gives plain values and its path under "program". Several give objects keyed
  // by path, and "program" is left out. Since noted is itself keyed by path, two words for the
  // same program count as one.
  if (noted.size() == 1) {
    extra["program"] = noted.begin()->first;
    extra["sha256_before"] = noted.begin()->second.first;
    extra["sha256_now"] = noted.begin()->second.second;
  } else if (noted.size() > 1) {
    Json before = Json::object();
    Json now = Json::object();
    for (const auto& [path, hashes] : noted) {
      before[path] = hashes.first;
      now[path] = hashes.second;
    }
    extra["sha256_before"] = before;
    extra["sha256_now"] = now;
  }
}

// No version, no mark or a mark that is not a whole number counts as 0.
Json kept_mark(const std::optional<Json>& version) {
  if (!version) return 0;
  const auto mark = version->find("trace_cleared");
  if (mark == version->end() || !whole_number(*mark)) return 0;
  return *mark;
}

}  // namespace

bool trusted_row(const std::optional<Json>& row) {
  if (!row || !row->is_object()) return false;
  const auto word = row->find(std::string(FIELD));
  const auto by = row->find("by");
  if (word == row->end() || !word->is_string() || by == row->end() || *by != "person") return false;
  // Word and writer alone could let a removal through, so the kind is tested too.
  if (row->value("kind", "") == "removed") return false;
  return std::find(TRUSTED.begin(), TRUSTED.end(), word->get<std::string>()) != TRUSTED.end();
}

std::optional<Json> newest_row(const std::vector<LedgerRow>& rows, const std::string& rel) {
  const LedgerRow* row = newest_row_on(rows, rel);
  if (!row) return std::nullopt;
  return row->json();
}

SealedGuards sealed_guards(Engine& engine, const LedgerRows& given) {
  SealedGuards out;
  const fs::path folder = sealed_copy(engine, GUARDS);
  std::error_code ec;
  const auto look = look_at(folder, ec);
  // A guards folder that is missing, is a link or cannot be opened gives neither guards nor
  // problems.
  if (ec || !look || look->kind != EntryLook::Kind::folder) return out;
  const OpenFolder open = OpenFolder::at(folder, ec);
  if (ec) return out;
  std::vector<std::string> names = open.names(ec);
  if (ec) return out;
  std::sort(names.begin(), names.end());
  const LedgerRows rows = given ? given : sealed_rows(engine);
  static const std::vector<LedgerRow> none;
  // Without ledger rows the list is empty, so each guard file fails the trust test and is reported
  // instead of being passed over in silence.
  const std::vector<LedgerRow>& list = rows ? *rows : none;
  for (const std::string& name : names) {
    // The trace lives in this folder too; its name ends in ".jsonl" and so is left out here.
    if (!name.ends_with(".json")) continue;
    const std::string rel = std::string(GUARDS) + "/" + name;
    const std::optional<Json> row = newest_row(list, rel);
    // Asked before the copy is read, so a record without a trusted row is not even parsed. An
    // empty row fails the test, which is why it can be dereferenced further down.
    if (!trusted_row(row)) {
      out.problems.push_back(std::string(RECORD_START) + rel + " was not written by Pelorin for you");
      continue;
    }
    CopyRead copy = read_copy(engine, rel);
    if (!copy.record) {
      out.problems.push_back(std::string(RECORD_START) + rel + std::string(RECORD_UNREADABLE) + copy.why);
      continue;
    }
    out.guards.push_back({rel, std::move(copy.record), *row});
  }
  return out;
}

// Applies the same two tests as sealed_guards but gives none without a reason. The record is
// copied out of the shared cache, so the caller may change it.
std::optional<Json> trusted(Engine& engine, const std::string& tool_id) {
  const std::string rel = guard_rel(tool_id);
  const LedgerRows rows = sealed_rows(engine);
  if (!rows || !trusted_row(newest_row(*rows, rel))) return std::nullopt;
  const CopyRead copy = read_copy(engine, rel);
  if (!copy.record) return std::nullopt;
  return *copy.record;
}

std::vector<std::string> guarded(Engine& engine) {
  std::vector<std::string> ids;
  for (const SealedGuard& guard : sealed_guards(engine).guards) {
    const auto tool = guard.record().find("tool");
    // The id has to come from the record: the file name holds just part of its hash and cannot be
    // turned back into it.
    if (tool != guard.record().end() && tool->is_string()) ids.push_back(tool->get<std::string>());
  }
  return ids;
}

std::set<std::string> guarded_folders(Engine& engine) {
  std::set<std::string> keys;
  for (const SealedGuard& guard : sealed_guards(engine).guards) {
    if (guard.record().value("connected", Json()) != true) continue;
    const auto manifests = guard.record().find("manifests");
    if (manifests == guard.record().end() || !manifests->is_object()) continue;
    // target_key gives the form in which take_untraced looks its walks up; raw targets could miss.
    for (const auto& [target, value] : manifests->items()) keys.insert(target_key(target));
  }
  return keys;
}

Json version_fields(std::string_view word, const std::string& name, const Json& manifests) {
  Json fields = Json::object();
  fields[std::string(FIELD)] = std::string(word);
  // Without manifests the row gets no manifest fields, rather than the digest of an empty list.
  if (manifests.is_object() && !manifests.empty()) {
    const Json extra(manifest_fields(nlohmann::ordered_json(manifests)));
    for (const auto& [key, value] : extra.items()) fields[key] = value;
  }
  fields["tool"] = name;
  return fields;
}

std::optional<Json> record(Engine& engine, const connect::Tool& tool, const GuardHooks& hooks,
                           const GuardSetting& setting, const RecordArgs& args) {
  Json fresh = describe(engine, tool, hooks, setting, true);
  const std::optional<Json> before = trusted(engine, tool.id);
  // Carried over from the trusted version, because the new record replaces it and the mark would
  // otherwise fall back to 0.
  fresh["trace_cleared"] = kept_mark(before);
  Json extra = Json::object();
  // Laid over before the comparison and before the row fields are built, so both speak of the
  // record that would really be sealed.
  if (args.keep) lay_over(fresh, *args.keep, extra);
  if (args.skip_same && before && guard_changes(before, fresh).empty()) return std::nullopt;
  Json fields = version_fields(CONNECTED, tool.name, fresh.value("manifests", Json::object()));
  fields["note"] = "Connect recorded the guard for " + tool.name;
  for (const auto& [key, value] : extra.items()) fields[key] = value;
  seal_now(engine, guard_rel(tool.id), record_text(fresh), "person", fields);
  return fresh;
}

bool forget(Engine& engine, const std::string& tool_id, const std::string& name) {
  const std::string rel = guard_rel(tool_id);
  // Reads the copy directly instead of through trusted, so a guard whose newest row is not trusted
  // can be ended as well. A second call finds "connected" false and writes nothing.
  const std::optional<std::string> bytes = copy_bytes(engine, rel, TEXT_FILE_MAX);
  if (!bytes) return false;
  try {
    const Json value = strict_json(*bytes);
    if (!value.is_object() || value.value("connected", Json()) != true) return false;
  } catch (const Error&) {
    // A copy that cannot be parsed is ended all the same.
  }
  // The closing version is sealed with a trusted word, so guarded still lists the tool, while
  // guarded_folders leaves it out.
  const Json ended = {{"v", 1},
                      {"tool", tool_id},
                      {"name", name},
                      {"connected", false},
                      {"trace_cleared", kept_mark(trusted(engine, tool_id))}};
  Json fields = version_fields(DISCONNECTED, name, Json::object());
  fields["note"] = "Disconnect ended the guard for " + name;
  seal_now(engine, rel, record_text(ended), "person", fields);
  return true;
}

}  // namespace desktop::guard
