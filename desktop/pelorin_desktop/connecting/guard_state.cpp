/*
 * Gathers the red and amber sentences about the agent tools' guards. The compare's problems and
 * findings open the red list. Two views are then built from the ledger, the connected guards with
 * their hook events and the guard files its rows name, and each entry of the connection record is
 * matched against both for at most one line. Shaky program files and stray files in the live
 * guards folder come last. The JSON helpers treat a missing or wrongly typed part as empty, and
 * the path helpers look at an entry without following links.
 */
#include "desktop/pelorin_desktop/connecting/guard_state.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/guard/guard_compare.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/guard_words.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"

namespace desktop::connecting {
namespace {

namespace fs = std::filesystem;
using GuardJson = nlohmann::json;

// A missing key and a value that is not text both give an empty string, so callers can compare the
// result without checking types first.
std::string text_of(const GuardJson& object, const char* key) {
  const auto value = object.find(key);
  return value != object.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// The events of the hooks a guard record holds, from its settings items.
std::set<std::string> guard_events(const GuardJson& record) {
  std::set<std::string> events;
  const auto files = record.find("files");
  if (files == record.end() || !files->is_array()) return events;
  for (const GuardJson& item : *files) {
    if (!item.is_object() || text_of(item, "kind") != "settings") continue;
    const auto hooks = item.find("hooks");
    if (hooks == item.end() || !hooks->is_array()) continue;
    for (const GuardJson& hook : *hooks) {
      if (hook.is_object()) events.insert(text_of(hook, "event"));
    }
  }
  return events;
}

// The events of the hooks one Connect recorded as added, in any of the entry's files.
std::set<std::string> added_events(const nlohmann::ordered_json& entry) {
  std::set<std::string> events;
  const auto files = entry.find("files");
  if (files == entry.end() || !files->is_array()) return events;
  for (const auto& item : *files) {
    if (!item.is_object()) continue;
    const auto added = item.find("added");
    if (added == item.end() || !added->is_array()) continue;
    for (const auto& pair : *added) {
      // The key is checked before it is indexed because the entry is const, and indexing a const
      // JSON object by a missing key is undefined.
      if (pair.is_object() && pair.contains("event") && pair["event"].is_string()) {
        events.insert(pair["event"].get<std::string>());
      }
    }
  }
  return events;
}

// An error becomes an empty result, so the helpers below answer no, or give no names, for a path
// that cannot be looked at.
std::optional<EntryLook> look_without_following(const fs::path& path) {
  std::error_code ec;
  const auto look = look_at(path, ec);
  if (ec) return std::nullopt;
  return look;
}

// Anything but a folder counts, so a link standing at a guard's path is taken as present;
// is_plain_file below is the stricter test.
bool file_or_link_at(const fs::path& path) {
  const auto look = look_without_following(path);
  return look && look->kind != EntryLook::Kind::folder;
}

bool is_plain_file(const fs::path& path) {
  const auto look = look_without_following(path);
  return look && look->kind == EntryLook::Kind::plain;
}

// The names in the live connect/guards folder ending ".json", sorted; none when it is not a
// folder, or is a link.
std::vector<std::string> live_guard_names(Engine& engine) {
  const fs::path folder = engine.root() / std::string(guard::GUARDS);
  const auto look = look_without_following(folder);
  if (!look || look->kind != EntryLook::Kind::folder) return {};
  std::error_code ec;
  const OpenFolder open = OpenFolder::at(folder, ec);
  if (ec) return {};
  std::vector<std::string> names = open.names(ec);
  if (ec) return {};
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(".json"); });
  // Sorted so that the same folder contents give the red lines in the same order each time.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

GuardLines guard_state(Engine& engine, const guard::GuardSetting& setting, GuardView* view) {
  GuardLines lines;
  const guard::Comparison compared = guard::compare(engine, setting, guard::Programs::quick);
  lines.red = compared.problems;
  for (const guard::Finding& finding : compared.findings) lines.red.push_back(finding.reason());
  if (view) {
    view->findings = compared.findings;
    view->problems = compared.problems;
  }

  // The live tools: those whose trusted sealed guard says connected, with the hooks it holds.
  const LedgerRows rows = sealed_rows(engine);
  std::map<std::string, std::set<std::string>> live;
  for (const guard::SealedGuard& sealed : guard::sealed_guards(engine, rows).guards) {
    // An absent "connected" reads as null, which is not true, so that guard is skipped just like
    // one sealed as false.
    if (sealed.record().value("connected", GuardJson()) != true) continue;
    live[text_of(sealed.record(), "tool")] = guard_events(sealed.record());
  }

  // Every guard file ever recorded by the person's own guard acts, and those any other row
  // names.
  std::set<std::string> recorded;
  // A path can stand in both sets, when a trusted row and another row name it; the branches below
  // have to allow for that.
  std::set<std::string> foreign;
  const std::string prefix = std::string(guard::GUARDS) + "/";
  if (rows) {
    for (const LedgerRow& row : *rows) {
      const std::optional<std::string_view> path = row.path();
      if (!path || !path->starts_with(prefix) || *path == guard::CHANGES) continue;
      // Only the few rows on guard files are read whole.
      (guard::trusted_row(row.json()) ? recorded : foreign).insert(std::string(*path));
    }
  }

  const nlohmann::ordered_json record = connect::read_record(engine, setting.home);
  std::set<std::string> record_guards;
  const auto connections = record.find("connections");
  if (connections != record.end() && connections->is_object()) {
    // Ordered by id, so the lines do not depend on the order of entries in the record. The
    // pointers lead into record, which must outlive this map.
    std::map<std::string, const nlohmann::ordered_json*> by_id;
    for (const auto& [id, entry] : connections->items()) by_id[id] = &entry;
    for (const auto& [id, entry] : by_id) {
      const std::string rel = guard::guard_rel(id);
      // Noted whichever branch is taken below, so the stray pass at the end does not report this
      // connection's guard file a second time.
      record_guards.insert(rel);
      const auto given = entry->find("name");
      const std::string name = given != entry->end() && given->is_string() ? given->get<std::string>() : id;
      if (const auto tool = live.find(id); tool != live.end()) {
        std::string events;
        // Lists what Connect added and the guard does not hold: with A, B and C added and only A
        // held, events becomes "B, C". When nothing is lacking, a live tool gets no line here.
        for (const std::string& event : added_events(*entry)) {
          if (tool->second.contains(event)) continue;
          events += (events.empty() ? "" : ", ") + event;
        }
        if (!events.empty()) lines.amber.push_back(guard::fill(OLD_HOOKS, {{"name", name}, {"events", events}}));
      } else if (recorded.contains(rel) && !is_plain_file(sealed_copy(engine, rel))) {
        // A trusted row names this guard, yet its sealed copy is gone or is no longer a plain
        // file.
        lines.red.push_back(guard::fill(guard::MISSING, {{"name", name}, {"rel", rel}}));
      } else if (foreign.contains(rel) || (!recorded.contains(rel) && file_or_link_at(engine.root() / rel))) {
        // Reached when an untrusted row names the file, even if a trusted one does too, or when no
        // trusted row does and something other than a folder stands at its live path.
        lines.red.push_back(guard::fill(FOREIGN, {{"name", name}}));
      } else {
        // What remains is a guard that no row names and that has no file, or one recorded by a
        // trusted row, its sealed copy in place, that is not sealed as connected.
        lines.amber.push_back(guard::fill(NOT_RECORDED, {{"name", name}}));
      }
    }
  }

  for (std::string& shaky : guard::shaky(engine.kept().manifests.get(), guard::guarded_folders(engine)))
    lines.amber.push_back(std::move(shaky));

  for (const std::string& name : live_guard_names(engine)) {
    const std::string rel = prefix + name;
    // The foreign set is left out on purpose of this test: a file named only by an untrusted row,
    // for a tool the record does not list, is still reported.
    if (record_guards.contains(rel) || recorded.contains(rel)) continue;
    lines.red.push_back(guard::fill(FOREIGN_FILE, {{"rel", rel}}));
  }
  // Copied after the last red line is added, so the view holds the whole list and not only the
  // compare's part.
  if (view) view->red = lines.red;
  return lines;
}

}  // namespace desktop::connecting
