/*
 * Adds the hooks and the pointer block to a tool's own files, and records what was added so that
 * disconnect() can take it out again. connect() first gathers the sealed record, the settings
 * bytes and the person's yes, and refuses while nothing is written. An earlier entry either still
 * stands, which ends in already_connected(), or is taken out through disconnect() before a new
 * plan is made. From there the order is fixed: compare every planned file, back up, write, save
 * and seal the record, then record the guard over the finished files.
 */
#include "desktop/pelorin_desktop/connecting/connect_tool.h"

#include "desktop/pelorin_desktop/agent_tools/connect_backups.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connect_plan.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/connecting/connect_seal.h"
#include "desktop/pelorin_desktop/connecting/disconnect_tool.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::connecting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::optional<std::string>;

// Doubles as the value of done, so a refusal after the earlier connection went out tells the
// person that something was already written.
constexpr std::string_view TAKEN_OUT_FIRST = "the earlier connection was taken out first, and nothing more was written";

std::string joined(const std::vector<std::string>& words, std::string_view by) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : std::string(by)) + word;
  return out;
}

// A link does not count, even one that leads to a plain file, because symlink_status looks at the
// link itself.
bool plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular && !ec;
}

// Step 9.1: the tool's files stand exactly as Connect writes them, so nothing is written; the
// guard is recorded again only when it would differ from the sealed one apart from its time.
Report already_connected(Engine& engine, const connect::Tool& tool, const ConnectArgs& args,
                         const std::optional<nlohmann::json>& keep) {
  Report report;
  // Read before guard::record() runs, since guard_changes() below needs the earlier guard to
  // compare with the fresh one.
  const std::optional<nlohmann::json> before = guard::trusted(engine, tool.id);
  try {
    const auto fresh =
        guard::record(engine, tool, args.commands.guard_hooks(), args.setting, {.keep = keep, .skip_same = true});
    if (!fresh) {
      report.lines.push_back(tool.name + " is already connected; nothing changed");
    } else {
      report.lines.push_back(tool.name + " is already connected; the guard was re-recorded (" +
                             joined(guard::guard_changes(before, *fresh), " / ") + ")");
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    // The tool's files are fine at this point, so a guard that fails to record becomes a line of
    // the report and not a refusal.
    report.lines.push_back(tool.name + " is already connected; nothing changed");
    report.lines.push_back("the guard for " + tool.name + " was not recorded: " + e.what());
  }
  return report;
}

// Asks for three things: no problem in the recorded files, no wanted hook missing from the
// settings, and a guard that can be described. A false answer sends connect() on to take the entry
// out and write it anew, so a desktop::Error from describe() counts as false here.
bool stands_as_written(Engine& engine, const connect::Tool& tool, const ConnectArgs& args, const Json& entry) {
  if (!connect::connected_problems(engine, entry).empty()) return false;
  if (connect::hooks_missing(tool.settings, args.commands.wanted())) return false;
  try {
    guard::describe(engine, tool, args.commands.guard_hooks(), args.setting, false);
  } catch (const Error&) {
    return false;
  }
  return true;
}

}  // namespace

Report connect(Engine& engine, const connect::Tool& tool, const ConnectArgs& args) {
  // 1, 2: a set-up engine folder and a tool on this computer.
  if (!plain_file(engine.root() / templates::instructions_file(engine))) {
    throw connect::ConnectError("the engine folder is not set up yet; set it up first");
  }
  if (!tool.found) throw connect::ConnectError(tool.name + " was not found on this computer");
  // 3, 4: the record's entry, and the settings bytes as seen now.
  Json record = read_sealed_record(engine, args.setting.home);
  std::optional<Json> entry;
  if (record["connections"].contains(tool.id)) entry = record["connections"][tool.id];
  Bytes seen;
  // These bytes are the reference for the rest of the call: the yes, the preview and the plan all
  // refer to them. No value stands for no settings file.
  if (tool.settings) seen = connect::read_outside(*tool.settings);
  // 5, 6: the yes is for the file as it is now, or there is nothing to ask.
  bool yes = args.allow_hooks_key;
  if (yes) {
    if (!args.hooks_key_seen || args.hooks_key_seen->empty()) throw connect::HooksKeyChanged(tool.settings, false);
    // The yes holds only for the bytes the question was asked about. If the file was edited
    // between question and answer, its fingerprint differs and the person has to be asked again.
    if (!tool.settings || connect::settings_fingerprint(seen) != *args.hooks_key_seen) {
      throw connect::HooksKeyChanged(tool.settings, true);
    }
  } else {
    // Without a given yes, the step still counts as agreed when there is nothing to ask: the tool
    // has no settings file, or its settings already hold a hooks key. So whenever yes is false
    // below, tool.settings has a value.
    yes = !tool.settings || !connect::has_no_hooks_key(tool.settings, std::optional<Bytes>(seen));
  }
  // 7, 8: the wanted hooks, and the connected guard before this click.
  const std::vector<connect::HookPair> wanted = args.commands.wanted();
  std::optional<nlohmann::json> keep = guard::trusted(engine, tool.id);
  // Only a trusted guard whose connected field is true is carried over; otherwise keep is emptied.
  if (keep && !(keep->is_object() && keep->value("connected", nlohmann::json()) == true)) keep.reset();
  Report report;
  std::string done = "nothing was written";
  // 9: an earlier entry.
  if (entry) {
    if (stands_as_written(engine, tool, args, *entry)) return already_connected(engine, tool, args, keep);
    if (!yes) {
      // The merge is done on a parsed copy only to show the exact hooks block in the question;
      // nothing is written before the throw.
      Json data = connect::load_settings(*tool.settings, seen);
      connect::merge_hooks(data, wanted);
      throw connect::HooksKeyNeeded(*tool.settings, data["hooks"], !seen.has_value(),
                                    connect::settings_fingerprint(seen));
    }
    // The guard is not ended here, because this same call records it again at step 16.
    Report earlier =
        disconnect(engine, tool.id, {.end_guard = false, .home = args.setting.home, .clock = args.setting.clock});
    report.lines = earlier.lines;
    report.changed = earlier.changed;
    // disconnect() has saved a new record without this tool, so the copy read at the start is out
    // of date.
    record = read_sealed_record(engine, args.setting.home);
    if (tool.settings) {
      const auto wrote = earlier.wrote.find(tool.settings->string());
      if (wrote != earlier.wrote.end()) {
        // first holds the bytes disconnect() found. If they are not the ones seen above, the file
        // changed in between and the yes or the plan would rest on old content. If they match, the
        // bytes disconnect() left behind become the new reference.
        if (wrote->second.first != seen) {
          throw connect::ConnectError(tool.settings->string() + " changed while Connect was reading it; " +
                                      std::string(TAKEN_OUT_FIRST) + "; press Connect again");
        }
        seen = wrote->second.second;
      }
    }
    done = TAKEN_OUT_FIRST;
  }
  // 11, 12: the plan, and every planned file still as the plan read it.
  connect::PlanArgs plan_args;
  plan_args.wanted = wanted;
  plan_args.allow_hooks_key = yes;
  plan_args.done = done;
  plan_args.home = args.setting.home;
  if (tool.settings) plan_args.settings_seen = seen;
  const std::vector<connect::PlannedWrite> plan = connect::plan(engine, tool, plan_args);
  bool changes = false;
  for (const connect::PlannedWrite& write : plan) {
    // This loop finishes for the whole plan before the backup and the first write, so one changed
    // file stops all of them.
    if (connect::read_outside(write.path) != write.before) {
      throw connect::ConnectError(write.path.string() + " changed while Connect was reading it; " + done +
                                  "; press Connect again");
    }
    if (write.before != write.after) changes = true;
  }
  // 13: the backup of every planned file.
  std::vector<std::string> sealing;
  std::optional<fs::path> folder;
  if (changes) {
    std::vector<std::pair<fs::path, Bytes>> files;
    std::vector<std::string> there;
    for (const connect::PlannedWrite& write : plan) {
      // Files that do not exist yet go into the backup without bytes, but the report line names
      // only those that were there.
      files.emplace_back(write.path, write.before);
      if (write.before) there.push_back(write.path.string());
    }
    folder = connect::make_backup(engine, tool.name, files, connect::WHY_CONNECT, *args.setting.clock);
    report.backup = folder;
    // The backup's files wait here and are sealed later together with the record; disconnect()
    // refuses to restore from a copy that is not sealed.
    sealing = backup_files(engine, *folder);
    report.lines.push_back(backed_up_line(there, *folder));
  }
  // 14: the writes, in plan order.
  for (const connect::PlannedWrite& write : plan) {
    if (write.before == write.after) continue;
    fs::create_directories(write.path.parent_path());
    connect::write_outside(write.path, write.after);
    const bool settings = write.record.value("kind", std::string()) == "settings";
    const std::string what = settings ? "hooks" : "block";
    report.lines.push_back(write.before ? "wrote the Pelorin " + what + " into " + write.path.string()
                                        : "created " + write.path.string() + " with the Pelorin " + what);
    report.changed = true;
  }
  // 15: the entry, the record saved and sealed as the person's.
  Json files = Json::array();
  // Unchanged files are recorded too, with restore false, so disconnect() does not put them back
  // from a backup. after_sha256 lets it see whether a file still is as Connect left it.
  for (const connect::PlannedWrite& write : plan) {
    Json item = Json::object();
    item["path"] = write.path.string();
    item["was_there"] = write.before.has_value();
    item["after_sha256"] = sha256_text(write.after);
    item["backup"] = folder ? Json(folder->string()) : Json(nullptr);
    item["restore"] = write.before != write.after;
    for (const auto& [key, value] : write.record.items()) item[key] = value;
    files.push_back(std::move(item));
  }
  Json fresh = Json::object();
  fresh["name"] = tool.name;
  fresh["files"] = std::move(files);
  fresh["connected_at"] = local_text(args.setting.clock->now()).substr(0, 19);
  record["connections"][tool.id] = std::move(fresh);
  // Saved before seal_written(), which reads the record back from disk and seals those bytes.
  connect::save_record(engine, record);
  sealing.push_back(std::string(connect::RECORD));
  report.lines.push_back("connected: " + tool.name);
  if (const auto failed = seal_written(engine, sealing, "Connect recorded " + tool.name)) {
    report.lines.push_back("the connection record was not sealed: " + *failed);
  }
  // 16: the guard, recorded as the person's.
  try {
    // Comes last because the guard is to cover the files as they now stand. A failure leaves the
    // connection in place and is only reported.
    guard::record(engine, tool, args.commands.guard_hooks(), args.setting, {.keep = keep});
    std::string line = "recorded the guard for " + tool.name;
    if (!tool.program) line += "; its program file was not found, so only its files are guarded";
    report.lines.push_back(line);
  } catch (...) {
    const std::exception& e = caught_expected();
    report.lines.push_back("the guard for " + tool.name + " was not recorded: " + e.what());
  }
  return report;
}

}  // namespace desktop::connecting
