/*
 * Takes a tool's recorded additions out of its files and drops its entry from the connection
 * record. disconnect() first works out every file's new bytes through new_bytes() without writing,
 * then ends the guard if asked, and only then backs up, writes, and saves and seals the record.
 * new_bytes() puts the backup back when the file is untouched since Connect, and otherwise cuts
 * out only what was added. connect() also calls this when it replaces an earlier connection, and
 * reads the bytes before and after from the report's wrote map.
 */
#include "desktop/pelorin_desktop/connecting/disconnect_tool.h"

#include <cctype>

#include "desktop/pelorin_desktop/agent_tools/connect_backups.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/connecting/connect_seal.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::connecting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::optional<std::string>;

bool only_white_space(std::string_view text) {
  for (const char c : text) {
    // The cast matters: isspace is undefined for a negative char, which bytes outside ASCII can
    // be. Empty text counts as white space.
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// One file to change: before is what was read and goes into the backup, and an after without a
// value means the file is removed.
struct Planned {
  fs::path path;
  std::string before;
  Bytes after;
};

// The bytes the recorded file gets back; the same bytes when nothing of it is to change.
Bytes new_bytes(Engine& engine, const Json& item, const std::string& now) {
  const fs::path path(item["path"].get<std::string>());
  const bool was_there = item.value("was_there", true);
  const bool restore = item.contains("restore") && item["restore"].is_boolean() && item["restore"].get<bool>();
  const bool has_backup = item.contains("backup") && item["backup"].is_string();
  const std::string after_sha = item.contains("after_sha256") && item["after_sha256"].is_string()
                                    ? item["after_sha256"].get<std::string>()
                                    : std::string();
  // An equal hash means nobody edited the file since Connect wrote it, so the whole earlier
  // content can come back. After any edit the hash differs and the cutting below keeps the
  // person's later changes.
  if (restore && has_backup && sha256_text(now) == after_sha) {
    // Only a file that existed before Connect has a copy of earlier bytes to check.
    if (was_there) check_backup_sealed(engine, item);
    return connect::backup_bytes(engine, item);
  }
  const std::string kind = item["kind"].get<std::string>();
  if (kind == "instructions") {
    const std::string text = connect::text_of(path, now);
    const std::string sep = item.contains("sep") && item["sep"].is_string() ? item["sep"].get<std::string>() : "";
    const std::string cut = connect::cut_block(text, sep);
    // Connect created this file and nothing but white space is left once the block is cut, so it
    // is removed. If the person added text of their own, the file stays with that text.
    if (!was_there && only_white_space(cut)) return std::nullopt;
    return cut;
  }
  std::vector<connect::HookPair> added;
  if (item.contains("added") && item["added"].is_array()) {
    for (const auto& hook : item["added"]) {
      added.emplace_back(hook["event"].get<std::string>(), hook["command"].get<std::string>());
    }
  }
  // An unknown kind, or settings to which no hook was added, gets its own bytes back, and the
  // caller then plans no write for it.
  if (kind != "settings" || added.empty()) return now;
  std::vector<std::string> created;
  if (item.contains("created") && item["created"].is_array()) created = item["created"].get<std::vector<std::string>>();
  Json data = connect::load_settings(path, now);
  connect::unmerge_hooks(data, added, created);
  // Settings that Connect created and that are an empty object after the hooks are taken out are
  // removed; one remaining key keeps the file.
  if (!was_there && data.is_object() && data.empty()) return std::nullopt;
  return connect::dump_settings(data);
}

}  // namespace

std::string backed_up_line(const std::vector<std::string>& paths, const fs::path& folder) {
  if (paths.empty()) return "nothing to back up: the files were not there yet";
  std::string joined;
  for (const std::string& path : paths) joined += (joined.empty() ? "" : ", ") + path;
  return "backed up " + joined + " to " + folder.string();
}

Report disconnect(Engine& engine, const std::string& tool_id, const DisconnectArgs& args) {
  Report report;
  Json record = read_sealed_record(engine, args.home);
  Json& connections = record["connections"];
  const auto found = connections.find(tool_id);
  std::string name = tool_id;
  if (found != connections.end() && found->contains("name") && (*found)["name"].is_string()) {
    name = (*found)["name"].get<std::string>();
  }
  // Worked out before the guard's end is sealed, so a file that cannot be read or a backup
  // that was changed outside Connect refuses with nothing at all written.
  std::vector<Planned> planned;
  if (found != connections.end()) {
    for (const auto& item : (*found)["files"]) {
      const fs::path path(item["path"].get<std::string>());
      const Bytes now = connect::read_outside(path);
      // A file that is gone has nothing to take out and is not created again.
      if (!now) continue;
      Bytes after = new_bytes(engine, item, *now);
      // A missing after also differs from now, so removals are planned by the same comparison as
      // rewrites.
      if (after != now) planned.push_back({path, *now, std::move(after)});
    }
  }
  // This runs even when the record has no entry for the tool, so a leftover guard can still be
  // ended. If it fails, the throw comes before any of the tool's files is touched.
  if (args.end_guard) {
    bool ended = false;
    try {
      ended = guard::forget(engine, tool_id, name);
    } catch (...) {
      const std::exception& e = caught_expected();
      throw connect::ConnectError("the end of the guard for " + name +
                                  " could not be recorded, so nothing was changed: " + e.what());
    }
    if (ended) report.lines.push_back("ended the guard for " + name);
  }
  if (found == connections.end()) {
    report.lines.push_back("not connected; nothing changed");
    return report;
  }
  std::vector<std::string> sealing;
  if (!planned.empty()) {
    std::vector<std::pair<fs::path, Bytes>> files;
    std::vector<std::string> paths;
    for (const Planned& p : planned) {
      files.emplace_back(p.path, p.before);
      paths.push_back(p.path.string());
    }
    // The backup holds the bytes as they are now, additions included, and is made before the first
    // write or removal.
    const fs::path folder = connect::make_backup(engine, name, files, connect::WHY_DISCONNECT, *args.clock);
    report.backup = folder;
    sealing = backup_files(engine, folder);
    report.lines.push_back(backed_up_line(paths, folder));
    for (const Planned& p : planned) {
      if (!p.after) {
        connect::remove_outside(p.path);
        report.lines.push_back("removed " + p.path.string() + ", which Pelorin had created");
      } else {
        connect::write_outside(p.path, *p.after);
        report.lines.push_back("took the Pelorin additions out of " + p.path.string());
      }
      report.wrote[p.path.string()] = {p.before, p.after};
      report.changed = true;
    }
  }
  // From here found is no longer valid; the lines below use name, which is a copy.
  connections.erase(tool_id);
  connect::save_record(engine, record);
  sealing.push_back(std::string(connect::RECORD));
  report.lines.push_back("disconnected: " + name);
  // The tool's files and the record are already changed, so a failed seal is added to the report
  // and undoes nothing.
  if (const auto failed = seal_written(engine, sealing, "Disconnect took " + name + " out")) {
    report.lines.push_back("the connection record was not sealed: " + *failed);
  }
  return report;
}

}  // namespace desktop::connecting
